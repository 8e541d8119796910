// Module start-up (the entry point's work, exec_module) and ModuleBuilder,
// which binds a module's namespace.
#include "ordane_rt/internal.hpp"

// Start-up uses pybind11's own machinery (its shared state, its slots, its
// cache of modules made): the one runtime source that includes pybind11.h.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace ordane::rt {

PyObject* module_def_init(ModuleDef& storage, const char* name, int (*exec)(PyObject*)) noexcept {
  PYBIND11_CHECK_PYTHON_VERSION
  try {
    py::detail::ensure_internals();
    if (storage.def.m_name == nullptr) {  // the first start-up in this process
      const auto slots = py::detail::init_slots(exec);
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
    internal::set_error_from_exception(PyExc_ImportError);
  }
  return -1;
}

ModuleBuilder::ModuleBuilder(py::object module)
    : module_(std::move(module)), globals_(py::reinterpret_borrow<py::dict>(PyModule_GetDict(module_.ptr()))) {}

void ModuleBuilder::set_doc(const std::string& doc) { module_.attr("__doc__") = py::str(doc); }

void ModuleBuilder::set_all(std::initializer_list<const char*> names) {
  py::list all;
  for (const char* n : names) all.append(py::str(n));
  set("__all__", all);
}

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
  py::object m = import(module);
  for (const char* n : names) {
    if (!py::hasattr(m, n)) {
      // As the import statement does: the name may be a submodule not yet loaded.
      std::string sub = std::string(module) + "." + n;
      try {
        import(sub.c_str());
      } catch (py::error_already_set& e) {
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
  if (PyDict_SetItemString(globals_.ptr(), name, value.ptr()) < 0) throw_pending();
}

py::object ModuleBuilder::make(FunctionDef def) { return make_function(globals_, std::move(def)); }

py::object ModuleBuilder::def(FunctionDef def) {
  std::string name = def.name;
  py::object f = make(std::move(def));
  set(name.c_str(), f);
  return f;
}

}  // namespace ordane::rt
