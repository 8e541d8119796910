// Binding a call's arguments to a function's parameter table: the
// interpreter's messages, keyword lookup, the rules, and the vectorcall entry
// that runs the body.
#include "ordane_rt/internal.hpp"

#include <utility>
#include <vector>

namespace ordane::rt {

using internal::FunctionImpl;
using internal::FunctionObject;

namespace {

// ---- binding messages (the interpreter's compiled-function wording) ----------

[[noreturn]] void raise_argtuple_invalid(const FunctionImpl& f, Py_ssize_t found) {
  // The minimum is the count of parameters without a default and the maximum is the whole table:
  // with one required of two parameters, 0 given reads "takes at least 1 positional argument (0
  // given)" and 3 given reads "takes at most 2 positional arguments (3 given)".
  const auto num_min = static_cast<Py_ssize_t>(f.required);
  const auto num_max = static_cast<Py_ssize_t>(f.params.size());
  Py_ssize_t expected;
  const char* more_or_less;
  if (found < num_min) {
    expected = num_min;
    more_or_less = "at least";
  } else {
    expected = num_max;
    more_or_less = "at most";
  }
  // When no parameter has a default both bounds agree, so the wording becomes "exactly" whichever
  // side was exceeded.
  if (num_min == num_max) more_or_less = "exactly";
  raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               f.name.c_str(), more_or_less, expected, expected == 1 ? "" : "s", found);
}

// Finds a keyword among kwnames: identity first, then string equality.
PyObject* find_keyword(PyObject* kwnames, PyObject* const* kwvalues, PyObject* name) {
  // The identity pass is cheap and matches a keyword that is the very interned object held in
  // param_names; the text comparison runs only on a miss.
  const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyTuple_GET_ITEM(kwnames, i) == name) return kwvalues[i];
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, i);
    // A key that is not a str never matches here; check_keywords reports it once some keyword is
    // left unmatched.
    if (PyUnicode_Check(key) && PyUnicode_Compare(key, name) == 0) return kwvalues[i];
    if (PyErr_Occurred()) throw_pending();
  }
  return nullptr;
}

// Index of the parameter named `key` among params[from:], or -1.
Py_ssize_t param_index(const FunctionImpl& f, PyObject* key, size_t from, size_t to) {
  // Same two passes as find_keyword, limited to the half-open range [from, to).
  for (size_t i = from; i < to; ++i) {
    PyObject* name = f.param_names[i].ptr();
    if (name == key) return static_cast<Py_ssize_t>(i);
  }
  for (size_t i = from; i < to; ++i) {
    const int cmp = PyUnicode_Compare(f.param_names[i].ptr(), key);
    if (cmp == 0) return static_cast<Py_ssize_t>(i);
    if (PyErr_Occurred()) throw_pending();
  }
  return -1;
}

// Every keyword must name a parameter not already filled by position.
void check_keywords(const FunctionImpl& f, PyObject* kwnames, size_t nargs) {
  // Called only when some keyword went unmatched; it walks the keywords in call order and raises
  // on the first that is not a str, that names a positionally filled parameter, or that names
  // none.
  const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      raise_format(PyExc_TypeError, "%.200s() keywords must be strings", f.name.c_str());
    }
    // A keyword for a parameter past the positional ones is allowed, so the search moves on to the
    // next key.
    if (param_index(f, key, nargs, f.params.size()) >= 0) continue;
    if (param_index(f, key, 0, nargs) >= 0) {
      raise_format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                   f.name.c_str(), key);
    }
    raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f.name.c_str(), key);
  }
}

// Gives the type name for the TypeError message and covers the same rules as expected_type, so
// every tested rule has a name to report.
const char* expected_type_name(Rule rule) {
  switch (rule) {
    case Rule::ExactStr:
    case Rule::OptStr: return PyUnicode_Type.tp_name;
    case Rule::ExactInt:
    case Rule::OptInt: return PyLong_Type.tp_name;
    case Rule::ExactFloat:
    case Rule::OptFloat: return PyFloat_Type.tp_name;
    case Rule::ExactList:
    case Rule::OptList: return PyList_Type.tp_name;
    case Rule::ExactDict:
    case Rule::OptDict: return PyDict_Type.tp_name;
    default: return nullptr;
  }
}

}  // namespace

PyTypeObject* internal::expected_type(Rule rule) {
  switch (rule) {
    case Rule::ExactStr:
    case Rule::OptStr: return &PyUnicode_Type;
    case Rule::ExactInt:
    case Rule::OptInt: return &PyLong_Type;
    case Rule::ExactFloat:
    case Rule::OptFloat: return &PyFloat_Type;
    case Rule::ExactList:
    case Rule::OptList: return &PyList_Type;
    case Rule::ExactDict:
    case Rule::OptDict: return &PyDict_Type;
    default: return nullptr;
  }
}

namespace {

bool allows_none(Rule rule) {
  return rule == Rule::OptStr || rule == Rule::OptInt || rule == Rule::OptFloat ||
         rule == Rule::OptList || rule == Rule::OptDict;
}

// Conversions first (parameter order), then exact-type tests (parameter order).
void apply_rules(const FunctionImpl& f, std::vector<py::object>& values) {
  // Each Float parameter becomes a new exact float: an exact float is copied by value, and
  // anything else goes through PyFloat_AsDouble and its __float__ or __index__, so 3 becomes 3.0.
  if (f.has_conversions) {
    for (size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].rule != Rule::Float) continue;
      PyObject* v = values[i].ptr();
      if (PyFloat_CheckExact(v)) {
        values[i] = py::reinterpret_steal<py::object>(PyFloat_FromDouble(PyFloat_AS_DOUBLE(v)));
      } else {
        const double d = PyFloat_AsDouble(v);
        // -1.0 is also a real value, so only a pending error marks failure.
        if (d == -1.0 && PyErr_Occurred()) throw_pending();
        values[i] = py::reinterpret_steal<py::object>(PyFloat_FromDouble(d));
      }
      if (!values[i]) throw_pending();
    }
  }
  if (f.has_type_tests) {
    for (size_t i = 0; i < f.params.size(); ++i) {
      const Rule rule = f.params[i].rule;
      PyTypeObject* type = internal::expected_type(rule);
      if (type == nullptr) continue;
      PyObject* v = values[i].ptr();
      // The test is on the exact type, so subclasses fail: True is rejected for an ExactInt
      // parameter although bool derives from int.
      if (Py_TYPE(v) == type) continue;
      if (v == Py_None && allows_none(rule)) continue;
      raise_arg_type(f.params[i].name.c_str(), expected_type_name(rule), v);
    }
  }
}

void bind_positional(const FunctionImpl& f, PyObject* const* args, size_t nargs, PyObject* kwnames,
                     std::vector<py::object>& values) {
  const size_t n = f.params.size();
  // Too many positional arguments is reported before anything is bound or looked up.
  if (nargs > n) raise_argtuple_invalid(f, static_cast<Py_ssize_t>(nargs));
  values.resize(n);
  // The vector takes its own references, since args are only borrowed for the call.
  for (size_t i = 0; i < nargs; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);

  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nkw == 0) {
    if (nargs < f.required) raise_argtuple_invalid(f, static_cast<Py_ssize_t>(nargs));
  } else {
    // Parameters after the positional ones are looked up by name in order; a
    // missing required one is reported before any keyword is judged.
    Py_ssize_t left = nkw;
    // In the vectorcall layout the keyword values follow the positional ones in args, in kwnames
    // order.
    PyObject* const* kwvalues = args + nargs;
    for (size_t i = nargs; i < n; ++i) {
      // Once every keyword is used and no required parameter remains, the rest can only take
      // defaults, so the scan stops.
      if (i >= f.required && left == 0) break;
      PyObject* v = find_keyword(kwnames, kwvalues, f.param_names[i].ptr());
      if (v != nullptr) {
        values[i] = py::reinterpret_borrow<py::object>(v);
        --left;
      } else if (i < f.required) {
        // The index equals the number of parameters filled so far: with two required and only the
        // second passed by keyword, the message says 0 given.
        raise_argtuple_invalid(f, static_cast<Py_ssize_t>(i));
      }
    }
    // Leftover keywords matched no unfilled parameter; check_keywords looks for which one and why.
    if (left > 0) check_keywords(f, kwnames, nargs);
  }
  for (size_t i = 0; i < n; ++i) {
    if (!values[i]) values[i] = f.params[i].default_value;
  }
  // Rules run after defaults, so a default value is converted and type-tested like a passed one.
  apply_rules(f, values);
}

}  // namespace

PyObject* internal::function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* fo = reinterpret_cast<FunctionObject*>(self);
  const FunctionImpl& f = *fo->impl;
  const size_t nargs = PyVectorcall_NARGS(nargsf);
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  // function_clear drops the globals, and a body's Call needs them for name lookups.
  if (fo->globals == nullptr) {
    // Only a function already torn down by the garbage collector lacks its namespace.
    PyErr_Format(PyExc_SystemError, "%s() called after its namespace was cleared", f.name.c_str());
    return nullptr;
  }
  // A body may reach this function again through its arguments (a __float__
  // or a frame's method that calls it): the interpreter's own depth check turns
  // that into RecursionError before the C stack runs out.
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  // The guard's destructor balances Py_EnterRecursiveCall on every exit from this function,
  // returns and exceptions alike.
  struct Leave {
    ~Leave() { Py_LeaveRecursiveCall(); }
  } leave;
  try {
    std::vector<py::object> values;
    switch (f.kind) {
      case Kind::NoArgs:
        if (nkw > 0) raise_format(PyExc_TypeError, "%.200s() takes no keyword arguments", f.name.c_str());
        if (nargs != 0) {
          raise_format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", f.name.c_str(),
                       static_cast<Py_ssize_t>(nargs));
        }
        break;
      // The whole positional tuple becomes the single bound value of the one parameter
      // make_function requires for VarArgs.
      case Kind::VarArgs:
        if (nkw > 0) {
          // A name that is not text (possible only through the C API) cannot be quoted.
          for (Py_ssize_t k = 0; k < nkw; ++k) {
            if (!PyUnicode_Check(PyTuple_GET_ITEM(kwnames, k))) {
              raise_format(PyExc_TypeError, "%.200s() keywords must be strings", f.name.c_str());
            }
          }
          raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f.name.c_str(),
                       PyTuple_GET_ITEM(kwnames, 0));
        }
        {
          py::tuple varargs(nargs);
          for (size_t i = 0; i < nargs; ++i) varargs[i] = py::reinterpret_borrow<py::object>(args[i]);
          values.push_back(std::move(varargs));
        }
        break;
      case Kind::Positional:
        bind_positional(f, args, nargs, kwnames, values);
        break;
    }
    // The body reads bound values through arg_index, whose entries were resolved against the table
    // when the function was made.
    Call call(fo->globals, &values);
    py::object result = f.body(call, f.arg_index.data());
    // A body returning an empty object yields None, as a Python function without a return does.
    if (!result) return Py_NewRef(Py_None);
    return result.release().ptr();
  } catch (...) {
    // Any exception becomes the pending Python error and the call returns nullptr; C++ errors
    // without a Python type become RuntimeError.
    internal::set_error_from_exception(PyExc_RuntimeError);
  }
  return nullptr;
}

// An empty default object marks a parameter as required; make_function counts these and requires
// them to come first.
Param required(std::string name, std::string annotation, Rule rule) {
  return Param{std::move(name), std::move(annotation), rule, py::object()};
}

Param optional(std::string name, std::string annotation, py::object default_value, Rule rule) {
  return Param{std::move(name), std::move(annotation), rule, std::move(default_value)};
}

}  // namespace ordane::rt
