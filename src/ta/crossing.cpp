/*
 * Finds the rows where one pandas Series crosses above another and where it crosses below, reading
 * the raw numpy buffers instead of calling pandas. Values opens a Series' values as a
 * one-dimensional 8-byte int64 or float64 buffer. native_crossing opens both Series and allocates
 * two numpy bool arrays. It runs the templated crossing loop once on the plain values for the
 * upward result and once on negated values for the downward one, picking one of four
 * instantiations by element type. A Series it cannot read this way, or a length mismatch, gives
 * nullopt with no Python error pending.
 */
#include "crossing.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ordane::ta {
namespace {

namespace py = pybind11;

// A read-only view of a Series' numpy values.
class Values {
 public:
  Values() = default;
  // Not copyable, because a copy would release the same buffer twice.
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    if (held_) PyBuffer_Release(&view_);
  }

  // False (no Python error pending) when the values are not int64 or float64.
  bool open(py::handle series, py::handle series_type) {
    // An exact type test: a Series subclass is rejected and left to the caller.
    if (Py_TYPE(series.ptr()) != reinterpret_cast<PyTypeObject*>(series_type.ptr())) return false;
    values_ = py::reinterpret_steal<py::object>(PyObject_GetAttrString(series.ptr(), "values"));
    if (!values_) {
      PyErr_Clear();
      return false;
    }
    // PyBUF_RECORDS_RO requests strides and a format string, read-only.
    if (PyObject_GetBuffer(values_.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
      PyErr_Clear();  // an extension array or a type numpy cannot export
      return false;
    }
    // Set before the format checks, so the destructor also releases a buffer those checks reject.
    held_ = true;
    if (view_.ndim != 1 || view_.itemsize != 8 || view_.format == nullptr) return false;
    std::string_view f(view_.format);
    // Only native and little-endian markers are stripped; a '>' prefix stays and fails the
    // comparisons below.
    if (!f.empty() && (f[0] == '<' || f[0] == '=' || f[0] == '@')) f.remove_prefix(1);
    if (f == "d") {
      is_int_ = false;
    } else if (f == "l" || f == "q") {
      is_int_ = true;
    } else {
      return false;
    }
    return true;
  }

  Py_ssize_t size() const { return view_.shape[0]; }
  bool is_int() const { return is_int_; }

  template <bool Int>
  auto at(Py_ssize_t i, bool negate) const {
    // Going through strides accepts non-contiguous views, and memcpy avoids unaligned reads.
    const char* p = static_cast<const char*>(view_.buf) + i * view_.strides[0];
    if constexpr (Int) {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      // Negating through unsigned arithmetic wraps instead of overflowing; INT64_MIN negates to
      // itself.
      return negate ? static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v)) : v;
    } else {
      double v;
      std::memcpy(&v, p, 8);
      return negate ? -v : v;
    }
  }

 private:
  py::object values_;
  Py_buffer view_{};
  bool held_ = false;
  bool is_int_ = false;
};

bool* bool_data(py::object& array) {
  Py_buffer view;
  if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  bool* data = static_cast<bool*>(view.buf);
  // The pointer stays usable only while `array` is alive.
  PyBuffer_Release(&view);  // the array keeps the memory
  return data;
}

// One direction: `negate` selects the negated signals.
template <bool IntA, bool IntB>
void crossing(const Values& a, const Values& b, bool negate, bool* out) {
  const Py_ssize_t n = a.size();
  if (n > 0) out[0] = false;  // the shifted row before the first is missing
  for (Py_ssize_t i = 1; i < n; ++i) {
    const auto ai = a.template at<IntA>(i, negate);
    const auto bi = b.template at<IntB>(i, negate);
    bool current;
    if constexpr (IntA && IntB) {
      // Two integer series compare exactly in int64, without double rounding above 2^53.
      current = ai > bi;
    } else {
      current = static_cast<double>(ai) > static_cast<double>(bi);
    }
    const double ap = static_cast<double>(a.template at<IntA>(i - 1, negate));
    const double bp = static_cast<double>(b.template at<IntB>(i - 1, negate));
    // True when a is above b now and was at or below it one row earlier. Example: a = [1, 3], b =
    // [2, 2] gives [false, true]. A NaN on either row gives false.
    out[i] = current && ap <= bp;
  }
}

template <bool IntA, bool IntB>
void both(const Values& a, const Values& b, bool* up, bool* down) {
  crossing<IntA, IntB>(a, b, false, up);
  // Negating both sides turns "a drops below b" into "-a rises above -b", so one loop serves both
  // directions.
  crossing<IntA, IntB>(a, b, true, down);
}

}  // namespace

std::optional<std::pair<py::object, py::object>> native_crossing(py::handle a, py::handle b) {
  // Kept for the life of the process: never released at interpreter exit.
  static py::handle series_type = py::object(rt::import("pandas").attr("Series")).release();
  // Imported on the first call and cached for every later call.
  static py::handle empty = py::object(rt::import("numpy").attr("empty")).release();
  Values va, vb;
  // Short-circuits: vb is not opened when va fails.
  if (!va.open(a, series_type) || !vb.open(b, series_type) || va.size() != vb.size()) return std::nullopt;
  // numpy.empty leaves the memory uninitialised; crossing writes every element, and n = 0 gives
  // empty arrays.
  py::object up = empty(va.size(), "bool");
  py::object down = empty(va.size(), "bool");
  bool* u = bool_data(up);
  bool* d = bool_data(down);
  if (va.is_int()) {
    // Picks one of four instantiations, so the element type is fixed at compile time inside the
    // loop.
    vb.is_int() ? both<true, true>(va, vb, u, d) : both<true, false>(va, vb, u, d);
  } else {
    vb.is_int() ? both<false, true>(va, vb, u, d) : both<false, false>(va, vb, u, d);
  }
  return std::make_pair(std::move(up), std::move(down));
}

}  // namespace ordane::ta
