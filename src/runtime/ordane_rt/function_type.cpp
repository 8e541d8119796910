// The function object type: its life cycle, attributes, inspect.signature
// support and pickling; make_function, which builds one from a FunctionDef;
// and the module-level names its bodies read at call time.
#include "ordane_rt/internal.hpp"

#include <structmember.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace ordane::rt {

using internal::FunctionImpl;
using internal::FunctionObject;

namespace {

// Reports each object reference the function holds to the cycle collector, including its heap
// type, so that cycles through globals, defaults or the instance dict can be found.
int function_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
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

// Breaks reference cycles by dropping every owned reference except the two names, which are
// replaced with a shared empty string so later reads still see text.
int function_clear(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // The names stay texts (repr and pickling read them), as the interpreter's functions do.
  PyObject* empty = PyUnicode_New(0, 0);
  // The empty string gets one extra reference here because both name and qualname take ownership
  // of it.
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

// Tears down in a fixed order: stop GC tracking, drop the Python fields, delete the native impl,
// free the memory, then release the type.
void function_dealloc(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // Untracking first keeps the collector from visiting a half-destroyed object while the fields
  // below are cleared.
  PyObject_GC_UnTrack(self);
  function_clear(self);
  Py_CLEAR(f->name);
  Py_CLEAR(f->qualname);
  {
    // The impl holds Python objects (defaults, names, captured state).
    PyObject *type, *value, *tb;
    // Destructors run by deleting the impl may execute Python code, so any exception already
    // pending is saved and put back afterwards rather than lost or overwritten.
    PyErr_Fetch(&type, &value, &tb);
    delete f->impl;
    PyErr_Restore(type, value, tb);
  }
  f->impl = nullptr;
  // The type is read before the object is freed, because the instance owns a reference to it that
  // must be released last.
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);
}

PyObject* function_repr(PyObject* self) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // %U formats qualname as text, so the result looks like "<function outer.inner at 0x...>".
  return PyUnicode_FromFormat("<function %U at %p>", f->qualname, self);
}

// Attribute accessors ---------------------------------------------------------

PyObject* get_str_field(PyObject* field) { return Py_NewRef(field ? field : Py_None); }

// Rejects deletion (value null) and non-string values with a TypeError, leaving the old value in
// place; on success it swaps in a new reference and releases the old one.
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
int set_doc(PyObject* self, PyObject* v, void*) {
  // Deleting __doc__ stores None instead of leaving the field empty, so any object, not only a
  // string, may be assigned.
  Py_XSETREF(reinterpret_cast<FunctionObject*>(self)->doc, Py_NewRef(v ? v : Py_None));
  return 0;
}
// Despite its name, get_str_field returns any stored object, or None when the field is null; here
// that is a tuple or None.
PyObject* get_defaults(PyObject* self, void*) {
  return get_str_field(reinterpret_cast<FunctionObject*>(self)->defaults);
}
// This function type never stores keyword-only defaults, so the value is always None.
PyObject* get_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }
// As for the interpreter's functions: deleting or setting None leaves an empty
// dict, made on the next read.
PyObject* get_annotations(PyObject* self, void*) {
  auto* f = reinterpret_cast<FunctionObject*>(self);
  if (f->annotations == nullptr) {
    // The dict is created only when it is first read, then cached, so repeated reads return the
    // same dict.
    f->annotations = PyDict_New();
    if (f->annotations == nullptr) return nullptr;
  }
  return Py_NewRef(f->annotations);
}
int set_annotations(PyObject* self, PyObject* v, void*) {
  // Assigning None is treated like deletion, which clears the field until the next read recreates
  // an empty dict.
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
  auto* f = reinterpret_cast<FunctionObject*>(self);
  // A cached Signature is returned at once, so inspect runs only on the first request.
  if (f->signature) return Py_NewRef(f->signature);
  try {
    py::object inspect = import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object empty = parameter.attr("empty");
    py::list params;
    const FunctionImpl& impl = *f->impl;
    // Every parameter gets the same kind: a VarArgs function has a single *args parameter, and
    // otherwise all parameters are positional-or-keyword.
    py::object kind = impl.kind == Kind::VarArgs ? parameter.attr("VAR_POSITIONAL")
                                                 : parameter.attr("POSITIONAL_OR_KEYWORD");
    for (const Param& p : impl.params) {
      // Annotations are kept as source strings and are never evaluated; a missing one maps to
      // Parameter.empty.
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
    // The Python exception is put back as the current error, and returning null passes it to the
    // caller in the usual C API way.
    e.restore();
    return nullptr;
  }
}

// Pickled by reference, as the interpreter pickles its own functions: the
// module and qualified name are looked up again on loading.
PyObject* function_reduce(PyObject* self, PyObject*) {
  // Returning a string from __reduce__ makes pickle store a global reference, which it resolves by
  // looking up that qualified name in the function's __module__.
  return Py_NewRef(reinterpret_cast<FunctionObject*>(self)->qualname);
}

// The table ends with an all-null sentinel entry.
PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// __defaults__, __kwdefaults__, __globals__ and __signature__ have no setter, so assigning to them
// raises AttributeError.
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

// PyType_FromSpec reads the __vectorcalloffset__ and __dictoffset__ members to find the vectorcall
// pointer and the instance dict. __module__ is writable, and a null value reads back as None.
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
    // tp_call is routed through PyVectorcall_Call, so even a classic call goes to the per-instance
    // vectorcall function.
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
    // DISALLOW_INSTANTIATION means Python code cannot create instances; only make_function makes
    // them. IMMUTABLETYPE blocks setting attributes on the type itself.
    PyType_Spec spec = {
        "ordane.function",
        static_cast<int>(sizeof(FunctionObject)),
        0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
            Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
        slots,
    };
    PyObject* t = PyType_FromSpec(&spec);
    if (t == nullptr) throw_pending();
    return reinterpret_cast<PyTypeObject*>(t);  // kept for the life of the process
  }();
  return type;
}

}  // namespace

// Looks the name up in the function's globals first and then in the builtins module's dict, the
// same order Python uses for a global name.
py::object Call::global(const char* name) const {
  py::str key(name);
  // A null result with no error set means only that the key is absent; a null result with an error
  // set means the lookup itself failed, and that error is raised.
  PyObject* v = PyDict_GetItemWithError(globals_, key.ptr());
  if (v == nullptr && !PyErr_Occurred()) {
    // The builtins module is imported once and its reference is never released.
    static PyObject* builtins = PyImport_ImportModule("builtins");  // kept for the process
    if (builtins == nullptr) throw_pending();
    v = PyDict_GetItemWithError(PyModule_GetDict(builtins), key.ptr());
  }
  if (v == nullptr) {
    if (PyErr_Occurred()) throw_pending();
    raise_format(PyExc_NameError, "name '%U' is not defined", key.ptr());
  }
  // The dict hands back a borrowed reference, so it is borrowed here, which adds a new reference
  // for the caller.
  return py::reinterpret_borrow<py::object>(v);
}

// Checks the definition's shape, resolves the names the body reads to parameter positions,
// collects defaults and annotations, and only then allocates and fills the function object.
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
    // Example: with parameters (x, y) and a body that reads y then x, arg_index becomes [1, 0]. A
    // name that matches no parameter throws.
    size_t i = 0;
    while (i < impl->params.size() && impl->params[i].name != name) ++i;
    if (i == impl->params.size()) {
      throw std::logic_error(impl->name + "(): the body reads '" + std::string(name) + "', which is no parameter");
    }
    impl->arg_index.push_back(i);
  }

  // This tuple is unused; the defaults are gathered in default_values instead.
  py::tuple defaults;
  std::vector<py::object> default_values;
  bool seen_default = false;
  // Parameter names are interned as strings so that keyword matching can compare them quickly.
  for (const Param& p : impl->params) {
    impl->param_names.push_back(
        py::reinterpret_steal<py::object>(PyUnicode_InternFromString(p.name.c_str())));
    if (p.default_value) {
      seen_default = true;
      default_values.push_back(p.default_value);
    } else {
      // Defaults must come last. For (a, b=1, c=2), required is 1 and the defaults are (1, 2); the
      // order (a=1, b) throws.
      if (seen_default) throw std::logic_error("required parameter after one with a default: " + p.name);
      ++impl->required;
    }
    // These flags let the call path skip conversion and type checking when no parameter needs
    // them.
    if (p.rule == Rule::Float) impl->has_conversions = true;
    if (internal::expected_type(p.rule) != nullptr) impl->has_type_tests = true;
  }

  // A parameter with no annotation is left out; the return annotation goes under the "return" key,
  // as Python does.
  py::dict annotations;
  for (const Param& p : impl->params) {
    if (!p.annotation.empty()) annotations[py::str(p.name)] = py::str(p.annotation);
  }
  if (!def.returns.empty()) annotations["return"] = py::str(def.returns);

  PyTypeObject* type = function_type();
  // For a heap type, GC_New also takes the reference to the type that function_dealloc later
  // releases.
  auto* f = PyObject_GC_New(FunctionObject, type);
  if (f == nullptr) throw_pending();
  f->vectorcall = internal::function_vectorcall;
  f->name = py::str(def.name).release().ptr();
  // Qualname starts out the same as the name; nested qualified names must be set later through
  // __qualname__.
  f->qualname = Py_NewRef(f->name);
  // A globals dict with no __name__ gives the function a __module__ of None.
  py::object module_name = globals.contains("__name__") ? py::object(globals["__name__"]) : py::none();
  f->module = module_name.release().ptr();
  f->doc = def.doc.empty() ? Py_NewRef(Py_None) : py::str(def.doc).release().ptr();
  // Only Positional functions expose their defaults; NoArgs and VarArgs functions report None.
  if (default_values.empty() || impl->kind != Kind::Positional) {
    f->defaults = Py_NewRef(Py_None);
  } else {
    py::tuple t(default_values.size());
    for (size_t i = 0; i < default_values.size(); ++i) t[i] = default_values[i];
    f->defaults = t.release().ptr();
  }
  f->annotations = annotations.release().ptr();
  f->globals = Py_NewRef(globals.ptr());
  // The instance dict is created on demand by the generic dict accessors.
  f->dict = nullptr;
  f->signature = nullptr;
  f->impl = impl.release();
  // Tracking starts only once every field holds a valid value or null, so traverse never sees
  // uninitialised memory.
  PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(f));
}

// This is an exact type test: it compares against the function type and may create that type on
// its first call.
bool is_function(py::handle obj) { return Py_TYPE(obj.ptr()) == function_type(); }

}  // namespace ordane::rt
