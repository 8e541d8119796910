// The runtime's own shared internals: a function object's layout and C++ side,
// the binder's entry point, and the bridge from C++ exceptions to Python errors.
// Only the runtime's sources include this; modules see runtime.hpp alone.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <string>
#include <vector>

namespace ordane::rt::internal {

// The C++ side of one function object: everything the binder needs.
struct FunctionImpl {
  std::string name;  // used in every binding message, whatever __name__ becomes
  Kind kind = Kind::Positional;
  std::vector<Param> params;
  std::vector<py::object> param_names;  // interned str, one per parameter
  size_t required = 0;                  // parameters without a default come first
  bool has_conversions = false;
  bool has_type_tests = false;
  std::string returns;
  Body body;
  std::vector<size_t> arg_index;  // bound-value position of each name the body reads
};

struct FunctionObject {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  PyObject* name;
  PyObject* qualname;
  PyObject* module;
  PyObject* doc;
  PyObject* defaults;     // tuple, or None when no parameter has a default
  PyObject* annotations;  // dict of texts
  PyObject* globals;      // the defining module's namespace
  PyObject* dict;         // __dict__
  PyObject* signature;    // built on first request
  FunctionImpl* impl;
};

// The type's vectorcall entry: binds the arguments, then runs the body (binding.cpp).
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames);

// The exact type a rule tests for; null for rules without a type test (binding.cpp).
PyTypeObject* expected_type(Rule rule);

// Makes the exception being handled the pending Python error: a Python error
// as itself, any other with its text as `other` (python_ops.cpp).
void set_error_from_exception(PyObject* other) noexcept;

}  // namespace ordane::rt::internal
