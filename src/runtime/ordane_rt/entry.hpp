// A module's entry point (PyInit_<name>) without pybind11's headers.
//
// Including pybind11 costs a few CPU-seconds per source at -O3, and the
// indicator stub is compiled once per indicator module: it declares its entry
// point with this header alone, and the runtime (compiled once) does the rest.
// ORDANE_MODULE (runtime.hpp) is built on the same entry point.
#pragma once

#include <Python.h>

namespace ordane::rt {

// A module's definition and its slots, kept by its own entry point.
struct ModuleDef {
  PyModuleDef def;
  PyModuleDef_Slot slots[6];
};

// PyInit_<name>'s work, as pybind11 3's multi-phase start-up does it: the
// interpreter version check, pybind11's shared state, then a definition whose
// exec slot is `exec` (which runs the module's start-up; see exec_module).
PyObject* module_def_init(ModuleDef& storage, const char* name, int (*exec)(PyObject*)) noexcept;

}  // namespace ordane::rt

#define ORDANE_RT_CONCAT_(a, b) a##b
#define ORDANE_RT_CONCAT(a, b) ORDANE_RT_CONCAT_(a, b)
#define ORDANE_RT_STRINGIFY_(x) #x
#define ORDANE_RT_STRINGIFY(x) ORDANE_RT_STRINGIFY_(x)

// Defines PyInit_<name> for a module whose start-up is `exec`.
#define ORDANE_MODULE_ENTRY(name, exec)                                                  \
  PyMODINIT_FUNC ORDANE_RT_CONCAT(PyInit_, name)() {                                     \
    static ::ordane::rt::ModuleDef storage;                                              \
    return ::ordane::rt::module_def_init(storage, ORDANE_RT_STRINGIFY(name), exec);      \
  }
