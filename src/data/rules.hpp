// The date, date-time and time rules of format_columns done by arithmetic on a
// frame's columns. Each returns the new column's values, or a null object when
// the column is not one it reads exactly as the pandas rule does; the caller
// then runs the pandas rule, which gives the specified result or error.
#pragma once

#include "ordane_rt/runtime.hpp"

namespace ordane::data {

namespace py = pybind11;

// DATE rule: YYYYMMDD integers or texts to datetime64[ns] (a numpy array).
py::object native_dates(py::handle column);

// DATETIME rule: the time codes joined with `date` (a DATE column of dates,
// integer codes or texts), or with 1900-01-01 when `date` is None.
py::object native_datetimes(py::handle date, py::handle codes);

// TIME rule: the time of day of datetime64[ns] values (an object array).
py::object native_times(py::handle datetimes);

}  // namespace ordane::data
