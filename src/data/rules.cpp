#include "rules.hpp"

#include "codes.hpp"

#include <pybind11/numpy.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace ordane::data {

namespace {

using namespace pybind11::literals;

// Columns are pandas series or numpy arrays.
std::string dtype_name(py::handle column) { return py::str(column.attr("dtype")).cast<std::string>(); }

py::array values_of(py::handle column) { return rt::import("numpy").attr("asarray")(column); }

// A column's numpy values when its dtype is exactly `name`.
py::object numpy_values(py::handle column, const char* name) {
  if (dtype_name(column) != name) return {};
  return values_of(column);
}

// Midnight of each DATE value in nanoseconds: from YYYYMMDD integers or texts
// (the parser's reading of them), or the day of datetime64[ns] values (the
// rule formats those "%Y%m%d"). False when a value is none of these.
bool day_values(py::handle date, std::vector<int64_t>& days) {
  const std::string type = dtype_name(date);
  py::array values = values_of(date);
  const py::ssize_t n = values.size();
  days.resize(n);
  if (type == "int64" || type == "datetime64[ns]") {
    const int64_t* v = static_cast<const int64_t*>(values.data());
    for (py::ssize_t i = 0; i < n; ++i) {
      if (type == "int64") {
        if (!codes::date_ns(v[i], days[i])) return false;
      } else {
        if (v[i] == INT64_MIN) return false;  // NaT
        days[i] = ordane::days::floor_day(v[i]) * codes::kNsPerDay;
      }
    }
    return true;
  }
  if (type != "object") return false;
  PyObject* const* v = static_cast<PyObject* const*>(values.data());
  for (py::ssize_t i = 0; i < n; ++i) {
    if (!PyUnicode_CheckExact(v[i])) return false;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(v[i], &size);
    int64_t code = 0;
    if (text == nullptr) {
      PyErr_Clear();
      return false;
    }
    if (!codes::date_text({text, static_cast<size_t>(size)}, code) || !codes::date_ns(code, days[i])) return false;
  }
  return true;
}

py::object as_datetimes(const std::vector<int64_t>& ns) {
  py::array_t<int64_t> out(static_cast<py::ssize_t>(ns.size()));
  std::copy(ns.begin(), ns.end(), out.mutable_data());
  return out.attr("view")("M8[ns]");
}

}  // namespace

py::object native_dates(py::handle column) {
  std::vector<int64_t> days;
  if (!day_values(column, days) || dtype_name(column) == "datetime64[ns]") return {};
  return as_datetimes(days);
}

py::object native_datetimes(py::handle date, py::handle codes_column) {
  py::object codes_values = numpy_values(codes_column, "int64");
  if (!codes_values) return {};
  py::array codes_array = codes_values;
  const py::ssize_t n = codes_array.size();
  std::vector<int64_t> ns(n, codes::kNs19000101);
  if (!date.is_none() && !day_values(date, ns)) return {};
  const int64_t* c = static_cast<const int64_t*>(codes_array.data());
  for (py::ssize_t i = 0; i < n; ++i) {
    int64_t seconds = 0;
    if (!codes::time_seconds(c[i], seconds)) return {};
    ns[i] += seconds * codes::kNsPerSecond;
  }
  return as_datetimes(ns);
}

py::object native_times(py::handle datetimes) {
  py::object values = numpy_values(datetimes, "datetime64[ns]");
  if (!values) return {};
  py::array array = values;
  const py::ssize_t n = array.size();
  const int64_t* v = static_cast<const int64_t*>(array.data());
  py::object make_time = rt::import("datetime").attr("time");
  // A trading day has a few thousand distinct times: each is made once.
  std::unordered_map<int64_t, py::object> made;
  py::array out = rt::import("numpy").attr("empty")(n, "dtype"_a = "O");
  PyObject** o = static_cast<PyObject**>(out.mutable_data());
  for (py::ssize_t i = 0; i < n; ++i) {
    if (v[i] == INT64_MIN || v[i] % codes::kNsPerSecond != 0) return {};  // NaT, or a fraction of a second
    int64_t second = v[i] / codes::kNsPerSecond % codes::kSecondsPerDay;
    if (second < 0) second += codes::kSecondsPerDay;  // before 1970 (% keeps the sign)
    py::object& t = made[second];
    if (!t) t = make_time(second / 3'600, second / 60 % 60, second % 60);
    Py_XSETREF(o[i], t.inc_ref().ptr());
  }
  return out;
}

}  // namespace ordane::data
