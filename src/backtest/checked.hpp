// Integers as the backtest checks them: 64-bit arithmetic that reports an
// overflow instead of wrapping (each caller decides what an overflow means),
// and the exact-int tests that Python code would make.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <cstdint>
#include <optional>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;

// ---- 64-bit arithmetic: nullopt when the result does not fit ---------------------

inline std::optional<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> checked_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
inline std::optional<int64_t> checked_abs(int64_t a) { return a < 0 ? checked_sub(0, a) : a; }

// A whole double (already truncated or rounded) as int64, when it lies in range.
inline std::optional<int64_t> whole_to_int64(double whole) {
  if (!(whole >= -9.2233720368547758e18 && whole < 9.2233720368547758e18)) return std::nullopt;
  return static_cast<int64_t>(whole);
}

// A Python int as int64, when it fits (another type fails as int conversion does).
inline std::optional<int64_t> fitting_int64(py::handle value) {
  int overflow = 0;
  const long long r = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0) return std::nullopt;
  if (r == -1 && PyErr_Occurred()) rt::throw_pending();
  return r;
}

// ---- exact ints, refused as Python code refuses them ---------------------------------

// An argument of an `int` parameter (Rule::ExactInt) where the module's own
// function runs natively instead of being called: binding's own TypeError.
inline void require_int_argument(const char* parameter, py::handle value) {
  if (!PyLong_CheckExact(value.ptr())) rt::raise_arg_type(parameter, "int", value);
}

// A value kept where an int (or None) is declared: TypeError "Expected int, got <type>".
inline void require_int_or_none(py::handle value) {
  if (!value.is_none() && !PyLong_CheckExact(value.ptr())) {
    rt::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(value.ptr())->tp_name);
  }
}

}  // namespace ordane::backtest
