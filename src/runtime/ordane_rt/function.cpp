// The function object type and its argument binder.
#include "ordane_rt/runtime.hpp"

// The module start-up below uses pybind11's own (its shared state, its slots).
#include <pybind11/pybind11.h>

#include <structmember.h>

#include <cstdarg>
#include <memory>
#include <utility>

namespace ordane::rt {
namespace {

// The C++ side of one function object: everything the binder needs.
struct FunctionImpl {
  // A copy kept for the binding messages, so renaming __name__ from Python does not change the
  // text of argument errors.
  std::string name;  // used in every binding message, whatever __name__ becomes
  Kind kind = Kind::Positional;
  std::vector<Param> params;
  // Built by make_function with PyUnicode_InternFromString, so keyword lookup can match a name by
  // identity before comparing text.
  std::vector<py::object> param_names;  // interned str, one per parameter
  // make_function rejects a required parameter after a defaulted one, so params[0:required] are
  // exactly the parameters without a default.
  size_t required = 0;                  // parameters without a default come first
  // Set when any parameter has Rule::Float; lets apply_rules skip its conversion loop entirely.
  bool has_conversions = false;
  // Set when any rule has an exact type; lets apply_rules skip the type-test loop.
  bool has_type_tests = false;
  std::string returns;
  Body body;
  // For each name the body declares, the index of that parameter among the bound values; the body
  // receives arg_index.data() on every call.
  std::vector<size_t> arg_index;  // bound-value position of each name the body reads
};

// The vectorcall pointer and the __dict__ slot are located by the offsets that function_members
// publishes. Every PyObject* field is an owned reference or null, and traverse and clear both
// cover all of them.
struct FunctionObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  PyObject* doc;
  // Also None for VarArgs and NoArgs functions, whatever their table holds.
  PyObject* defaults;     // tuple, or None when no parameter has a default
  PyObject* annotations;  // dict of texts
  // Cleared by function_clear; the vectorcall refuses to run while it is null.
  PyObject* globals;      // the defining module's namespace
  PyObject* dict;         // __dict__
  // Null until get_signature builds and caches it.
  PyObject* signature;    // built on first request
  // Owned by this object and deleted in function_dealloc.
  FunctionImpl* impl;
};

// Makes the exception being handled the pending Python error: a Python error
// as itself, any other with its text as `other`.
void set_error_from_exception(PyObject* other) noexcept {
  // Rethrows the exception in flight, so this must be called from inside a catch handler; the
  // handlers go most specific first because error_already_set and builtin_exception also derive
  // from std::exception.
  try {
    throw;
  } catch (py::error_already_set& e) {
    // Puts back the Python error that was captured when the exception was thrown.
    e.restore();
  } catch (py::builtin_exception& e) {
    // pybind11's typed exceptions such as value_error set their own Python type.
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(other, e.what());
  } catch (...) {
    PyErr_SetString(other, "unknown C++ exception");
  }
}

// ---- binding messages (the interpreter's compiled-function wording) ----------

[[noreturn]] void raise_argtuple_invalid(const FunctionImpl& f, Py_ssize_t found) {
  // found is the count given: with 2 required of 3 parameters and 1 given the message is "takes at
  // least 2 positional arguments (1 given)", with 4 given "takes at most 3 positional arguments (4
  // given)".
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
  // Equal bounds mean no parameter has a default, and the wording becomes "exactly" on either
  // side.
  if (num_min == num_max) more_or_less = "exactly";
  raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
               f.name.c_str(), more_or_less, expected, expected == 1 ? "" : "s", found);
}

// Finds a keyword among kwnames: identity first, then string equality.
PyObject* find_keyword(PyObject* kwnames, PyObject* const* kwvalues, PyObject* name) {
  // First pass by identity, second by text equality, so an interned name is found without
  // comparing characters.
  const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (PyTuple_GET_ITEM(kwnames, i) == name) return kwvalues[i];
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, i);
    // A non-str key never matches; check_keywords rejects it later.
    if (PyUnicode_Check(key) && PyUnicode_Compare(key, name) == 0) return kwvalues[i];
    if (PyErr_Occurred()) throw_pending();
  }
  return nullptr;
}

// Index of the parameter named `key` among params[from:], or -1.
Py_ssize_t param_index(const FunctionImpl& f, PyObject* key, size_t from, size_t to) {
  // Searches only [from, to), letting check_keywords test the unfilled parameters and the
  // positionally filled ones separately.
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
  // Runs only after some keyword went unmatched; raises on the first key, in call order, that is
  // not a str, repeats a positional argument or names no parameter.
  const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    if (!PyUnicode_Check(key)) {
      raise_format(PyExc_TypeError, "%.200s() keywords must be strings", f.name.c_str());
    }
    if (param_index(f, key, nargs, f.params.size()) >= 0) continue;
    // A name among the first nargs parameters was already given by position, as in f(1, price=2)
    // for f(price).
    if (param_index(f, key, 0, nargs) >= 0) {
      raise_format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                   f.name.c_str(), key);
    }
    raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f.name.c_str(), key);
  }
}

// Names the expected type in the TypeError and keeps the same cases as expected_type, so a tested
// rule always has a name.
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

// nullptr means the rule has no exact-type test, as for Float, which converts instead.
PyTypeObject* expected_type(Rule rule) {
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

bool allows_none(Rule rule) {
  return rule == Rule::OptStr || rule == Rule::OptInt || rule == Rule::OptFloat ||
         rule == Rule::OptList || rule == Rule::OptDict;
}

// Conversions first (parameter order), then exact-type tests (parameter order).
void apply_rules(const FunctionImpl& f, std::vector<py::object>& values) {
  // Float parameters become exact floats: an exact float is rebuilt by value, and others go
  // through PyFloat_AsDouble and their __float__ or __index__, so 7 becomes 7.0.
  if (f.has_conversions) {
    for (size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].rule != Rule::Float) continue;
      PyObject* v = values[i].ptr();
      if (PyFloat_CheckExact(v)) {
        values[i] = py::reinterpret_steal<py::object>(PyFloat_FromDouble(PyFloat_AS_DOUBLE(v)));
      } else {
        const double d = PyFloat_AsDouble(v);
        // -1.0 is a legitimate value; only a pending error signals failure.
        if (d == -1.0 && PyErr_Occurred()) throw_pending();
        values[i] = py::reinterpret_steal<py::object>(PyFloat_FromDouble(d));
      }
      if (!values[i]) throw_pending();
    }
  }
  if (f.has_type_tests) {
    for (size_t i = 0; i < f.params.size(); ++i) {
      const Rule rule = f.params[i].rule;
      PyTypeObject* type = expected_type(rule);
      if (type == nullptr) continue;
      PyObject* v = values[i].ptr();
      // Exact type only: an instance of a str subclass fails an ExactStr rule, and True fails an
      // ExactInt one.
      if (Py_TYPE(v) == type) continue;
      if (v == Py_None && allows_none(rule)) continue;
      raise_arg_type(f.params[i].name.c_str(), expected_type_name(rule), v);
    }
  }
}

void bind_positional(const FunctionImpl& f, PyObject* const* args, size_t nargs, PyObject* kwnames,
                     std::vector<py::object>& values) {
  const size_t n = f.params.size();
  // Excess positional arguments are rejected before anything is bound.
  if (nargs > n) raise_argtuple_invalid(f, static_cast<Py_ssize_t>(nargs));
  values.resize(n);
  for (size_t i = 0; i < nargs; ++i) values[i] = py::reinterpret_borrow<py::object>(args[i]);

  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nkw == 0) {
    // Without keywords, fewer positionals than required parameters is the only error left to find.
    if (nargs < f.required) raise_argtuple_invalid(f, static_cast<Py_ssize_t>(nargs));
  } else {
    // Parameters after the positional ones are looked up by name in order; a
    // missing required one is reported before any keyword is judged.
    Py_ssize_t left = nkw;
    // Keyword values sit right after the positional ones in args, in kwnames order.
    PyObject* const* kwvalues = args + nargs;
    for (size_t i = nargs; i < n; ++i) {
      // Stops once all keywords are used and only defaulted parameters remain.
      if (i >= f.required && left == 0) break;
      PyObject* v = find_keyword(kwnames, kwvalues, f.param_names[i].ptr());
      if (v != nullptr) {
        values[i] = py::reinterpret_borrow<py::object>(v);
        --left;
      } else if (i < f.required) {
        // i is the number of parameters bound so far, which the message reports as given.
        raise_argtuple_invalid(f, static_cast<Py_ssize_t>(i));
      }
    }
    // Some keyword matched no unfilled parameter; check_keywords looks for which one and why.
    if (left > 0) check_keywords(f, kwnames, nargs);
  }
  for (size_t i = 0; i < n; ++i) {
    // Defaults are the table's own objects, bound by reference on every call.
    if (!values[i]) values[i] = f.params[i].default_value;
  }
  // Runs after defaults so defaults are converted and type-tested too.
  apply_rules(f, values);
}

// Entry for every call, direct vectorcall or through tp_call's PyVectorcall_Call: binds by kind,
// runs the body with a Call over the globals and bound values, and turns any exception into a
// pending Python error and nullptr.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
  auto* fo = reinterpret_cast<FunctionObject*>(self);
  const FunctionImpl& f = *fo->impl;
  const size_t nargs = PyVectorcall_NARGS(nargsf);
  const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  if (fo->globals == nullptr) {
    // Only a function already torn down by the garbage collector lacks its namespace.
    PyErr_Format(PyExc_SystemError, "%s() called after its namespace was cleared", f.name.c_str());
    return nullptr;
  }
  // A body may reach this function again through its arguments (a __float__
  // or a frame's method that calls it): the interpreter's own depth check turns
  // that into RecursionError before the C stack runs out.
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  // The guard's destructor runs on every path out, balancing Py_EnterRecursiveCall even when
  // binding throws.
  struct Leave {
    ~Leave() { Py_LeaveRecursiveCall(); }
  } leave;
  try {
    std::vector<py::object> values;
    switch (f.kind) {
      case Kind::NoArgs:
        // Keywords are reported before any positional count.
        if (nkw > 0) raise_format(PyExc_TypeError, "%.200s() takes no keyword arguments", f.name.c_str());
        if (nargs != 0) {
          raise_format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", f.name.c_str(),
                       static_cast<Py_ssize_t>(nargs));
        }
        break;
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
          // VarArgs binds one value: a new tuple holding every positional argument.
          py::tuple varargs(nargs);
          for (size_t i = 0; i < nargs; ++i) varargs[i] = py::reinterpret_borrow<py::object>(args[i]);
          values.push_back(std::move(varargs));
        }
        break;
      case Kind::Positional:
        bind_positional(f, args, nargs, kwnames, values);
        break;
    }
    // Call points at values, so it is valid only for this body call.
    Call call(fo->globals, &values);
    py::object result = f.body(call, f.arg_index.data());
    // An empty result from the body becomes None.
    if (!result) return Py_NewRef(Py_None);
    return result.release().ptr();
  } catch (...) {
    // Python errors pass through as themselves, and other C++ exceptions become RuntimeError
    // carrying what().
    set_error_from_exception(PyExc_RuntimeError);
  }
  return nullptr;
}

// ---- the type ----------------------------------------------------------------

int function_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // Visits each owned object field that function_clear can drop, so the collector can find cycles
  // through them.
  Py_VISIT(Py_TYPE(self));  // instances of a heap type own a reference to it
  Py_VISIT(f->name);
  Py_VISIT(f->qualname);
  Py_VISIT(f->module);
  Py_VISIT(f->doc);
  Py_VISIT(f->defaults);
  Py_VISIT(f->annotations);
  Py_VISIT(f->globals);
  Py_VISIT(f->dict);
  Py_VISIT(f->signature);
  return 0;
}

// Breaks reference cycles for the collector; afterwards the object keeps text names and its impl
// but no globals, so a later call raises SystemError.
int function_clear(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // The names stay texts (repr and pickling read them), as the interpreter's functions do.
  PyObject* empty = PyUnicode_New(0, 0);
  Py_XSETREF(f->name, Py_XNewRef(empty));
  Py_XSETREF(f->qualname, empty);
  Py_CLEAR(f->module);
  Py_CLEAR(f->doc);
  Py_CLEAR(f->defaults);
  Py_CLEAR(f->annotations);
  Py_CLEAR(f->globals);
  Py_CLEAR(f->dict);
  Py_CLEAR(f->signature);
  return 0;
}

void function_dealloc(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // Untracked first so the collector never visits a half-torn object.
  PyObject_GC_UnTrack(self);
  function_clear(self);
  // function_clear left them as empty texts; here they are dropped for good.
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  {
    // The impl holds Python objects (defaults, names, captured state).
    PyObject *type, *value, *tb;
    // Destructors run while deleting the impl may execute Python code that could clobber an error
    // pending during deallocation, so it is saved and put back.
    PyErr_Fetch(&type, &value, &tb);
    delete f->impl;
    PyErr_Restore(type, value, tb);
  }
  f->impl = nullptr;
  // The type is read before the memory is freed and released last, dropping the reference the
  // instance held.
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);
}

PyObject* function_repr(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // Uses the qualified name, so setting __qualname__ changes the repr.
  return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
}

// Attribute accessors ---------------------------------------------------------

PyObject* get_str_field(PyObject* field) { return Py_NewRef(field ? field : Py_None); }

// Deleting (value null) is refused like setting a non-str, so __name__ and __qualname__ stay
// texts.
int set_str_field(PyObject** field, PyObject* value, const char* what) {
  if (value == nullptr || !PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
    return -1;
  }
  Py_XSETREF(*field, Py_NewRef(value));
  return 0;
}

PyObject* get_name(PyObject* self, void*) { return get_str_field(reinterpret_cast<FunctionObject*>(self)->name); }
int set_name(PyObject* self, PyObject* v, void*) {
  return set_str_field(&reinterpret_cast<FunctionObject*>(self)->name, v, "__name__");
}
PyObject* get_qualname(PyObject* self, void*) {
  return get_str_field(reinterpret_cast<FunctionObject*>(self)->qualname);
}
int set_qualname(PyObject* self, PyObject* v, void*) {
  return set_str_field(&reinterpret_cast<FunctionObject*>(self)->qualname, v, "__qualname__");
}
PyObject* get_doc(PyObject* self, void*) { return get_str_field(reinterpret_cast<FunctionObject*>(self)->doc); }
// Any object is accepted, and deleting __doc__ stores None.
int set_doc(PyObject* self, PyObject* v, void*) {
  Py_XSETREF(reinterpret_cast<FunctionObject*>(self)->doc, Py_NewRef(v ? v : Py_None));
  return 0;
}
PyObject* get_defaults(PyObject* self, void*) {
  // Returns the stored tuple or None; the attribute is read-only from Python.
  return get_str_field(reinterpret_cast<FunctionObject*>(self)->defaults);
}
// No parameter is keyword-only, so there are never keyword defaults.
PyObject* get_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }
// As for the interpreter's functions: deleting or setting None leaves an empty
// dict, made on the next read.
PyObject* get_annotations(PyObject* self, void*) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // A null field means deleted or set to None; a fresh empty dict is made and kept.
  if (f->annotations == nullptr) {
    f->annotations = PyDict_New();
    if (f->annotations == nullptr) return nullptr;
  }
  return Py_NewRef(f->annotations);
}
int set_annotations(PyObject* self, PyObject* v, void*) {
  if (v == Py_None) v = nullptr;
  if (v != nullptr && !PyDict_Check(v)) {
    PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
    return -1;
  }
  Py_XSETREF(reinterpret_cast<FunctionObject*>(self)->annotations, Py_XNewRef(v));
  return 0;
}
PyObject* get_globals(PyObject* self, void*) {
  return get_str_field(reinterpret_cast<FunctionObject*>(self)->globals);
}

// inspect.signature support: a Signature built from the parameter table.
PyObject* get_signature(PyObject* self, void*) {
  // Built once and cached in f->signature. Every parameter gets the same kind,
  // positional-or-keyword or var-positional, and annotations stay the table's text, so ticksize
  // shows (price: 'Union[int, float]', up: 'bool' = True) -> 'int'.
  auto* f = reinterpret_cast<FunctionObject*>(self);
  if (f->signature) return Py_NewRef(f->signature);
  try {
    py::object inspect = import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object empty = parameter.attr("empty");
    py::list params;
    const FunctionImpl& impl = *f->impl;
    py::object kind = impl.kind == Kind::VarArgs ? parameter.attr("VAR_POSITIONAL")
                                                 : parameter.attr("POSITIONAL_OR_KEYWORD");
    for (const Param& p : impl.params) {
      // Parameter.empty stands for a missing annotation or default.
      py::object annotation = p.annotation.empty() ? empty : py::str(p.annotation);
      py::object dflt = p.default_value ? p.default_value : empty;
      params.append(parameter(p.name, kind, py::arg("default") = dflt, py::arg("annotation") = annotation));
    }
    py::object ret = empty;
    if (!impl.returns.empty()) ret = py::str(impl.returns);
    py::object sig = inspect.attr("Signature")(params, py::arg("return_annotation") = ret);
    // Building ran Python code, which may have asked for the signature too.
    if (f->signature == nullptr) f->signature = sig.release().ptr();
    return Py_NewRef(f->signature);
  } catch (py::error_already_set& e) {
    // Only Python errors are caught here; they become the getter's pending error.
    e.restore();
    return nullptr;
  }
}

// Pickled by reference, as the interpreter pickles its own functions: the
// module and qualified name are looked up again on loading.
PyObject* function_reduce(PyObject* self, PyObject*) {
  // A str from __reduce__ tells pickle to store a reference by name, looked up in __module__ when
  // loading.
  return Py_NewRef(reinterpret_cast<FunctionObject*>(self)->qualname);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec reads __vectorcalloffset__ and __dictoffset__ to set the type's vectorcall and
// __dict__ offsets; __module__ is a plain writable object member.
PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject* function_type() {
  // One type per extension module (the runtime is linked into each); created on
  // first use.
  static PyTypeObject* type = [] {
    // tp_call is PyVectorcall_Call, so calls with an args tuple and kwargs dict also reach
    // function_vectorcall.
    PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
        {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
        {Py_tp_getset, function_getset},
        {Py_tp_methods, function_methods},
        {Py_tp_members, function_members},
        {0, nullptr},
    };
    // DISALLOW_INSTANTIATION leaves make_function as the only way to create instances;
    // IMMUTABLETYPE forbids setting attributes on the type.
    PyType_Spec spec = {
        "ordane.function",
        static_cast<int>(sizeof(FunctionObject)),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
            Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
        slots,
    };
    PyObject* t = PyType_FromSpec(&spec);
    // If this throws, the static is left uninitialised and the next call tries again.
    if (t == nullptr) throw_pending();
    return reinterpret_cast<PyTypeObject*>(t);  // kept for the life of the process
  }();
  return type;
}

}  // namespace

Param required(std::string name, std::string annotation, Rule rule) {
  return Param{std::move(name), std::move(annotation), rule, py::object()};
}

Param optional(std::string name, std::string annotation, py::object default_value, Rule rule) {
  return Param{std::move(name), std::move(annotation), rule, std::move(default_value)};
}

// Looks in the module namespace, then in builtins, and raises NameError otherwise; the result is a
// new owned reference.
py::object Call::global(const char* name) const {
  py::str key(name);
  PyObject* v = PyDict_GetItemWithError(globals_, key.ptr());
  // A null result without an error means absent; a lookup error is raised below.
  if (v == nullptr && !PyErr_Occurred()) {
    static PyObject* builtins = PyImport_ImportModule("builtins");  // kept for the process
    if (builtins == nullptr) throw_pending();
    v = PyDict_GetItemWithError(PyModule_GetDict(builtins), key.ptr());
  }
  if (v == nullptr) {
    if (PyErr_Occurred()) throw_pending();
    raise_format(PyExc_NameError, "name '%U' is not defined", key.ptr());
  }
  return py::reinterpret_borrow<py::object>(v);
}

// Table faults throw std::logic_error, which exec_module turns into ImportError, so a bad
// definition fails the import rather than a later call.
py::object make_function(py::dict globals, FunctionDef def) {
  auto impl = std::make_unique<FunctionImpl>();
  impl->name = def.name;
  impl->kind = def.kind;
  impl->returns = def.returns;
  impl->body = std::move(def.body);
  impl->params = std::move(def.params);
  if (!impl->body) throw std::logic_error(impl->name + "() has no body");
  if (impl->kind == Kind::NoArgs && !impl->params.empty()) {
    throw std::logic_error(impl->name + "() takes no arguments but declares parameters");
  }
  if (impl->kind == Kind::VarArgs && impl->params.size() != 1) {
    throw std::logic_error(impl->name + "() must declare exactly its *args parameter");
  }
  // Each name the body reads is found in the table now, never at call time.
  for (std::string_view name : impl->body.names()) {
    // Example: params (price, up) and body names price, up give arg_index [0, 1]; a name absent
    // from the table stops creation.
    size_t i = 0;
    while (i < impl->params.size() && impl->params[i].name != name) ++i;
    if (i == impl->params.size()) {
      throw std::logic_error(impl->name + "(): the body reads '" + std::string(name) + "', which is no parameter");
    }
    impl->arg_index.push_back(i);
  }

  py::tuple defaults;
  std::vector<py::object> default_values;
  // Tracks whether a default has been seen, so (a, b=1) gives required 1 and (a=1, b) is refused.
  bool seen_default = false;
  for (const Param& p : impl->params) {
    // Interned so keyword names at call sites can match by identity.
    impl->param_names.push_back(
        py::reinterpret_steal<py::object>(PyUnicode_InternFromString(p.name.c_str())));
    if (p.default_value) {
      seen_default = true;
      default_values.push_back(p.default_value);
    } else {
      if (seen_default) throw std::logic_error("required parameter after one with a default: " + p.name);
      ++impl->required;
    }
    if (p.rule == Rule::Float) impl->has_conversions = true;
    if (expected_type(p.rule) != nullptr) impl->has_type_tests = true;
  }

  py::dict annotations;
  for (const Param& p : impl->params) {
    if (!p.annotation.empty()) annotations[py::str(p.name)] = py::str(p.annotation);
  }
  // The return annotation is stored under "return", as for Python functions.
  if (!def.returns.empty()) annotations["return"] = py::str(def.returns);

  PyTypeObject* type = function_type();
  // Allocation adds a reference to the heap type, which function_dealloc releases; every field is
  // set before PyObject_GC_Track so traverse never reads garbage.
  auto* f = PyObject_GC_New(FunctionObject, type);
  if (f == nullptr) throw_pending();
  f->vectorcall = function_vectorcall;
  f->name = py::str(def.name).release().ptr();
  // qualname starts as the same str object as name.
  f->qualname = Py_NewRef(f->name);
  // __module__ comes from the namespace's __name__, or None when it has none.
  py::object module_name = globals.contains("__name__") ? py::object(globals["__name__"]) : py::none();
  f->module = module_name.release().ptr();
  f->doc = def.doc.empty() ? Py_NewRef(Py_None) : py::str(def.doc).release().ptr();
  // A defaults tuple is built only for Positional functions that have defaults; otherwise None.
  if (default_values.empty() || impl->kind != Kind::Positional) {
    f->defaults = Py_NewRef(Py_None);
  } else {
    py::tuple t(default_values.size());
    for (size_t i = 0; i < default_values.size(); ++i) t[i] = default_values[i];
    f->defaults = t.release().ptr();
  }
  f->annotations = annotations.release().ptr();
  f->globals = Py_NewRef(globals.ptr());
  f->dict = nullptr;
  f->signature = nullptr;
  f->impl = impl.release();
  PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

// Compares against this extension module's own function type, so a function made by another
// extension module does not count.
bool is_function(py::handle obj) { return Py_TYPE(obj.ptr()) == function_type(); }

// ---- raising -----------------------------------------------------------------

void throw_pending() {
  // Makes sure a Python error is set so error_already_set has one to capture.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  throw py::error_already_set();
}

void raise_format(PyObject* type, const char* format, ...) {
  va_list vargs;
  va_start(vargs, format);
  PyErr_FormatV(type, format, vargs);
  va_end(vargs);
  // PyErr_FormatV sets the error; the throw carries it to the nearest handler.
  throw py::error_already_set();
}

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

void raise_with_arg(PyObject* type, py::handle arg) {
  // The argument is wrapped in a one-item tuple so it becomes the exception's single argument even
  // when it is itself a tuple: (1, 2) gives args ((1, 2),), not (1, 2).
  PyErr_SetObject(type, py::make_tuple(py::reinterpret_borrow<py::object>(arg)).ptr());
  throw py::error_already_set();
}

void raise_arg_type(const char* name, const char* expected, py::handle got) {
  raise_format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
               expected, Py_TYPE(got.ptr())->tp_name);
}

// Takes exactly n items: fewer raises ValueError with the count got, more raises after reading one
// extra item. With n 2 and [1], NeedMore says "need more than 1 value to unpack", the other
// wording "not enough values to unpack (expected 2, got 1)".
std::vector<py::object> unpack(py::handle iterable, size_t n, Shortfall shortfall) {
  PyObject* it = PyObject_GetIter(iterable.ptr());
  if (it == nullptr) {
    // As the interpreter does: only a type that cannot be iterated at all is named;
    // an __iter__ that raises TypeError keeps its own error.
    if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(iterable.ptr())->tp_iter == nullptr &&
        !PySequence_Check(iterable.ptr())) {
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
      if (PyErr_Occurred()) throw_pending();
      const auto got = static_cast<Py_ssize_t>(out.size());
      if (shortfall == Shortfall::NeedMore) {
        raise_format(PyExc_ValueError, "need more than %zd value%.1s to unpack", got, got == 1 ? "" : "s");
      }
      raise_format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)",
                   static_cast<Py_ssize_t>(n), got);
    }
    out.push_back(py::reinterpret_steal<py::object>(item));
  }
  // Exactly one item past n is read, so an endless iterator still ends here.
  PyObject* extra = PyIter_Next(it);
  if (extra != nullptr) {
    Py_DECREF(extra);
    raise_format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(n));
  }
  // A null from PyIter_Next can mean an error as well as exhaustion.
  if (PyErr_Occurred()) throw_pending();
  return out;
}

void set_item(py::handle obj, py::handle key, py::handle value) {
  // Holds its own reference to obj for the duration of the call.
  py::object holder = py::reinterpret_borrow<py::object>(obj);
  if (PyObject_SetItem(holder.ptr(), key.ptr(), value.ptr()) < 0) throw_pending();
}

bool compare(py::handle a, py::handle b, int op) {
  // PyObject_RichCompareBool returns -1 on error, 1 for true, 0 for false, and counts identical
  // objects as equal for Py_EQ.
  const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
  if (r < 0) throw_pending();
  return r == 1;
}

bool equals(py::handle a, py::handle b) { return compare(a, b, Py_EQ); }

int64_t as_int64(py::handle obj) {
  // -1 is a valid value, so only a pending error, such as OverflowError past 64 bits, marks
  // failure.
  const long long v = PyLong_AsLongLong(obj.ptr());
  if (v == -1 && PyErr_Occurred()) throw_pending();
  return v;
}

double as_double(py::handle obj) {
  const double d = PyFloat_AsDouble(obj.ptr());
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

py::handle str_type() { return reinterpret_cast<PyObject*>(&PyUnicode_Type); }

// Each piece must be a str, else PyUnicode_Concat raises TypeError; an empty list gives the empty
// string.
py::str concat(std::initializer_list<py::handle> texts) {
  py::object out = py::str("");
  for (py::handle t : texts) {
    PyObject* joined = PyUnicode_Concat(out.ptr(), t.ptr());
    if (joined == nullptr) throw_pending();
    out = py::reinterpret_steal<py::object>(joined);
  }
  return py::reinterpret_steal<py::str>(out.release());
}

// ---- module start-up ---------------------------------------------------------

PyObject* module_def_init(ModuleDef& storage, const char* name, int (*exec)(PyObject*)) noexcept {
  // pybind11's check of the compiled against the running interpreter version, which returns early
  // on a mismatch.
  PYBIND11_CHECK_PYTHON_VERSION
  try {
    py::detail::ensure_internals();
    // storage is static per entry point, so the definition is filled once; PyModuleDef_Init hands
    // it to the interpreter, which then runs the exec slot.
    if (storage.def.m_name == nullptr) {  // the first start-up in this process
      const auto slots = py::detail::init_slots(exec);
      // Fails the build if init_slots returns more slots than ModuleDef reserves.
      static_assert(std::tuple_size_v<decltype(slots)> <= std::size(ModuleDef{}.slots));
      std::copy(slots.begin(), slots.end(), storage.slots);
      storage.def = {PyModuleDef_HEAD_INIT, name, nullptr, 0, nullptr, storage.slots, nullptr, nullptr, nullptr};
    }
    return PyModuleDef_Init(&storage.def);
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return nullptr;
}

int exec_module(PyObject* module, void (*init)(py::object&)) noexcept {
  // init runs only for a name not yet cached, and the module is cached only after init returns, so
  // a failing init leaves nothing cached.
  try {
    // As pybind11's own start-up: a module already made in this interpreter is reused whole.
    py::detail::ensure_internals();
    auto m = py::reinterpret_borrow<py::object>(module);
    if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
      init(m);
      py::detail::cache_completed_module(m);
    }
    return 0;
  } catch (...) {
    // A fault in a module's own tables: the import fails with the reason.
    set_error_from_exception(PyExc_ImportError);
  }
  return -1;
}

// globals_ is the module's own dict, so set writes straight into the namespace without attribute
// hooks.
ModuleBuilder::ModuleBuilder(py::object module)
    : module_(std::move(module)), globals_(py::reinterpret_borrow<py::dict>(PyModule_GetDict(module_.ptr()))) {}

void ModuleBuilder::set_doc(const std::string& doc) { module_.attr("__doc__") = py::str(doc); }

void ModuleBuilder::set_all(std::initializer_list<const char*> names) {
  py::list all;
  for (const char* n : names) all.append(py::str(n));
  set("__all__", all);
}

// With as_name the leaf module is bound under that name; without it, import_as("a.b") binds a, yet
// returns a.b to the caller.
py::object ModuleBuilder::import_as(const char* module, const char* as_name) {
  py::object m = import(module);
  if (as_name != nullptr) {
    set(as_name, m);
    return m;
  }
  // `import a.b` binds the top-level package `a`.
  std::string top(module);
  const auto dot = top.find('.');
  if (dot == std::string::npos) {
    set(module, m);
    return m;
  }
  top.resize(dot);
  py::object t = import(top.c_str());
  set(top.c_str(), t);
  return m;
}

void ModuleBuilder::from_import(const char* module, std::initializer_list<const char*> names) {
  // Each name is bound in order; a missing one is retried as a submodule, and a name still missing
  // raises ImportError.
  py::object m = import(module);
  for (const char* n : names) {
    if (!py::hasattr(m, n)) {
      // As the import statement does: the name may be a submodule not yet loaded.
      std::string sub = std::string(module) + "." + n;
      try {
        import(sub.c_str());
      } catch (py::error_already_set& e) {
        // Only ImportError is absorbed; any other failure while importing the submodule
        // propagates.
        if (!e.matches(PyExc_ImportError)) throw;
      }
      if (!py::hasattr(m, n)) {
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", n, module);
        throw py::error_already_set();
      }
    }
    set(n, m.attr(n));
  }
}

void ModuleBuilder::from_import_all(const char* module) {
  py::object m = import(module);
  py::dict ns = m.attr("__dict__");
  // With __all__ exactly those names are bound; without it, every name not starting with an
  // underscore.
  if (py::hasattr(m, "__all__")) {
    for (py::handle n : m.attr("__all__")) set(py::str(n).cast<std::string>().c_str(), m.attr(n));
    return;
  }
  for (auto item : ns) {
    std::string key = py::str(item.first);
    if (!key.empty() && key[0] == '_') continue;
    set(key.c_str(), item.second);
  }
}

void ModuleBuilder::set(const char* name, py::handle value) {
  // Writes the module dict directly, with the C string turned into a str key.
  if (PyDict_SetItemString(globals_.ptr(), name, value.ptr()) < 0) throw_pending();
}

py::object ModuleBuilder::make(FunctionDef def) { return make_function(globals_, std::move(def)); }

py::object ModuleBuilder::def(FunctionDef def) {
  // The name is copied first because def is moved into make.
  std::string name = def.name;
  py::object f = make(std::move(def));
  set(name.c_str(), f);
  return f;
}

}  // namespace ordane::rt
