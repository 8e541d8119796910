// The native road from a reply body to call_api's result frame: the JSON is
// parsed once, straight into the typed columns a column-information list asks
// for, the date and time rules run by arithmetic, the sort is one argsort and
// one gather, and the frame is built once from the finished arrays.
//
// It handles only what it can shape exactly as the pandas steps do. For
// anything else (a reply that is not the success envelope, an unusual list, a
// null in an integer column, a code the date rules would read differently)
// it declines, and call_api takes the pandas way, which then gives the
// specified result or error.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <string_view>

namespace ordane::data {

namespace py = pybind11;

// What the native road needs to know about the call besides the body.
struct ShapeRequest {
  py::handle column_info;  // exactly a list
  py::handle sort_key;
  py::handle ascending;
  py::handle pd;  // the pandas module
};

// The result frame, or a null object when the reply or the request is unusual.
py::object shape_reply(std::string_view body, const ShapeRequest& request);

}  // namespace ordane::data
