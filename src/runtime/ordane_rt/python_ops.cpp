// The small set of Python operations module code calls instead of the raw C
// API: raising, unpacking, item assignment, comparisons, conversions, imports,
// texts; and the way back, a C++ exception made the pending Python error.
#include "ordane_rt/internal.hpp"

#include <cstdarg>
#include <new>

namespace ordane::rt {

// Makes the exception being handled the pending Python error: a Python error
// as itself, any other with its text as `other`.
void internal::set_error_from_exception(PyObject* other) noexcept {
  // Valid only while a C++ exception is being handled: the bare rethrow lets the clauses below
  // sort it by type, and with none active std::terminate is called.
  try {
    throw;
  } catch (py::error_already_set& e) {
    // Puts the Python error saved in the exception back as the pending one, with its original type
    // and traceback.
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    // Must come before std::exception, of which bad_alloc is a subclass; it raises MemoryError
    // without allocating a message.
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(other, e.what());
  } catch (...) {
    PyErr_SetString(other, "unknown C++ exception");
  }
}

// ---- raising -----------------------------------------------------------------

void throw_pending() {
  // Guards a C API failure that set no error, so every error_already_set thrown here carries a
  // pending error.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  throw py::error_already_set();
}

void raise_format(PyObject* type, const char* format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyErr_FormatV(type, format, vargs);
  va_end(vargs);
  throw py::error_already_set();
}

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

void raise_with_arg(PyObject* type, py::handle arg) {
  // Wrapping in a one-tuple keeps a tuple or None argument as the single element of args, since a
  // tuple value would otherwise be spread into args.
  PyErr_SetObject(type, py::make_tuple(py::reinterpret_borrow<py::object>(arg)).ptr());
  throw py::error_already_set();
}

void raise_arg_type(const char* name, const char* expected, py::handle got) {
  raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
               expected, Py_TYPE(got.ptr())->tp_name);
}

std::vector<py::object> unpack(py::handle iterable, size_t n, Shortfall shortfall) {
  PyObject* it = PyObject_GetIter(iterable.ptr());
  if (it == nullptr) {
    // As the interpreter does: only a type that cannot be iterated at all is named;
    // an __iter__ that raises TypeError keeps its own error.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(iterable.ptr())->tp_iter == nullptr &&
        !PySequence_Check(iterable.ptr())) {
      // Drops the interpreter's own TypeError so that only the unpacking wording reaches the
      // caller.
      PyErr_Clear();
      raise_format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(iterable.ptr())->tp_name);
    }
    throw_pending();
  }
  auto iter = py::reinterpret_steal<py::object>(it);
  std::vector<py::object> out;
  out.reserve(n);
  while (out.size() < n) {
    PyObject* item = PyIter_Next(it);
    if (item == nullptr) {
      // PyIter_Next returns null both on exhaustion and on error; only a pending error tells them
      // apart.
      if (PyErr_Occurred()) throw_pending();
      const auto got = static_cast<Py_ssize_t>(out.size());
      if (shortfall == Shortfall::NeedMore) {
        // The %.1s slot adds the plural: 1 value read gives "need more than 1 value to unpack", 0
        // gives "need more than 0 values to unpack".
        raise_format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
      }
      raise_format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)",
                   static_cast<Py_ssize_t>(n), got);
    }
    out.push_back(py::reinterpret_steal<py::object>(item));
  }
  // One extra item is enough to detect a longer iterable; the rest is never read, so an endless
  // iterator still ends here.
  PyObject* extra = PyIter_Next(it);
  if (extra != nullptr) {
    Py_DECREF(extra);
    raise_format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(n));
  }
  // The probe above can itself raise after n values were read; that error wins over returning the
  // values.
  if (PyErr_Occurred()) throw_pending();
  return out;
}

void set_item(py::handle obj, py::handle key, py::handle value) {
  // The extra reference is dropped only when the function returns.
  py::object holder = py::reinterpret_borrow<py::object>(obj);
  if (PyObject_SetItem(holder.ptr(), key.ptr(), value.ptr()) < 0) throw_pending();
}

bool compare(py::handle a, py::handle b, int op) {
  // For Py_EQ this reports identical objects as equal without calling __eq__, so a NaN compared
  // with itself gives true.
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
  if (r < 0) throw_pending();
  return r == 1;
}

bool equals(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }

int64_t as_int64(py::handle obj) {
  const long long v = PyLong_AsLongLong(obj.ptr());
  // -1 is both a valid result and the error marker; only a pending error turns it into a failure.
  if (v == -1 && PyErr_Occurred()) throw_pending();
  return v;
}

double as_double(py::handle obj) {
  const double d = PyFloat_AsDouble(obj.ptr());
  // Same rule as for integers: -1.0 is a failure only when an error is pending.
  if (d == -1.0 && PyErr_Occurred()) throw_pending();
  return d;
}

py::object import(const char* name) {
  PyObject* module = PyImport_ImportModule(name);
  if (module == nullptr) throw_pending();
  return py::reinterpret_steal<py::object>(module);
}

bool truth(py::handle obj) {
  const int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw_pending();
  return r == 1;
}

bool isinstance(py::handle obj, py::handle cls) {
  const int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
  if (r < 0) throw_pending();
  return r == 1;
}

// The type object is static, so a borrowed handle needs no reference count.
py::handle str_type() { return reinterpret_cast<PyObject*>(&PyUnicode_Type); }

py::str concat(std::initializer_list<py::handle> texts) {
  // Starting from an empty str means an empty list returns "" and a lone subclass instance comes
  // back as an exact str. Each step copies the whole accumulated text.
  py::object out = py::str("");
  for (py::handle t : texts) {
    PyObject* joined = PyUnicode_Concat(out.ptr(), t.ptr());
    if (joined == nullptr) throw_pending();
    out = py::reinterpret_steal<py::object>(joined);
  }
  // release followed by steal changes the handle type without touching the reference count.
  return py::reinterpret_steal<py::str>(out.release());
}

}  // namespace ordane::rt
