// The indicator-function convention, implemented once.
//
// Every indicator module is one row of a table (indicator.hpp).  A category's
// table source is the registry of its modules: CMake counts its rows, a row's
// place gives its module (`_volume_03` is the third row of volume.cpp).  Each
// table is compiled once, into the engine's library; each module is the one
// stub source (module.cpp), whose entry point (entry.hpp) names its table and
// place, linked with that library.
#pragma once

#include "entry.hpp"
#include "indicator.hpp"
#include "ordane_rt/entry.hpp"
#include "ordane_rt/runtime.hpp"

#include <string>

namespace ordane::ta {

namespace py = pybind11;

// The documentation text of a row's function, assembled in the fixed layout.
std::string function_doc(const Indicator& ind);

// Runs a module's start-up: namespace in order, module text, the function.
void init_module(py::object m, const Indicator& ind);

}  // namespace ordane::ta
