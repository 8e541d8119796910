// The start-up of the indicator module being built, as the stub (module.cpp)
// sees it: no pybind11 header, since the stub is compiled once per module.
#pragma once

#include "ordane_rt/entry.hpp"

namespace ordane::ta {

// The exec slot of the module being built: its start-up from its row (module_row()).
int exec_row_module(PyObject* module);

}  // namespace ordane::ta
