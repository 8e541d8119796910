// The one C++ layer every extension module of the package is written against.
//
// A module declares its functions as tables (name, parameters with annotation
// text, default and binding rule, return annotation, documentation) plus a
// body.  The runtime turns each declaration into a Python callable that
// behaves like a compiled Python function: interpreter-style binding errors,
// `__defaults__`, `__annotations__`, `__doc__`, `inspect.signature`, and
// module-level names looked up at call time.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ordane::rt {

namespace py = pybind11;

// How an argument is tested or converted while the arguments are bound.
// Conversions (Float) run first, in parameter order; then the exact-type tests
// run in parameter order.
enum class Rule : unsigned char {
  Untested,
  ExactStr,    // exactly str: no subclass, no None
  ExactInt,    // exactly int: bool and numpy integers are refused
  ExactFloat,  // exactly float
  ExactList,   // exactly list
  ExactDict,   // exactly dict: OrderedDict is refused
  OptStr,      // None or exactly str
  OptInt,      // None or exactly int
  OptFloat,    // None or exactly float (an int is refused)
  OptList,     // None or exactly list
  OptDict,     // None or exactly dict
  Float,       // converted with float semantics; the body sees a new float
};

struct Param {
  std::string name;
  std::string annotation;    // text stored in __annotations__; empty: no entry
  Rule rule = Rule::Untested;
  py::object default_value;  // null handle: required
};

// A required parameter / a parameter with a default, for terse tables.
Param required(std::string name, std::string annotation, Rule rule = Rule::Untested);
Param optional(std::string name, std::string annotation, py::object default_value,
               Rule rule = Rule::Untested);

enum class Kind : unsigned char {
  Positional,  // positional-or-keyword parameters
  NoArgs,      // takes nothing
  VarArgs,     // *args only, no keywords; params holds the one *args entry
};

class Call;
using Body = std::function<py::object(Call&)>;

struct FunctionDef {
  std::string name;
  std::vector<Param> params;
  std::string returns;  // return annotation text; empty: none
  std::string doc;      // documentation text; empty: None
  Body body;
  Kind kind = Kind::Positional;
};

// What a function body sees: its bound (and converted) arguments and its
// module's namespace.
class Call {
 public:
  Call(PyObject* globals, std::vector<py::object>* args, py::tuple* varargs)
      : globals_(globals), args_(args), varargs_(varargs) {}

  const py::object& operator[](size_t i) const { return (*args_)[i]; }
  size_t size() const { return args_->size(); }
  // The positional values of a *args function.
  const py::tuple& varargs() const { return *varargs_; }
  // A module-level name read now: the module namespace, then the builtins.
  // Missing: NameError "name '<name>' is not defined".
  py::object global(const char* name) const;
  py::dict globals() const { return py::reinterpret_borrow<py::dict>(globals_); }

 private:
  PyObject* globals_;
  std::vector<py::object>* args_;
  py::tuple* varargs_;
};

// Builds the function object for `def` whose module namespace is `globals`.
py::object make_function(py::dict globals, FunctionDef def);

// True if `obj` is a function object made by make_function.
bool is_function(py::handle obj);

// ---- raising Python exceptions from C++ -------------------------------------
// Each sets the Python error and throws py::error_already_set, so the error
// reaches the caller with its exact type and message.
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);
[[noreturn]] void raise(PyObject* type, const std::string& message);
// A plain Exception whose only argument is `arg` (any object, None included).
[[noreturn]] void raise_with_arg(PyObject* type, py::handle arg);
// TypeError "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)".
[[noreturn]] void raise_arg_type(const char* name, const char* expected, py::handle got);
// Re-throws the pending Python error (after a failed C API call).
[[noreturn]] void throw_pending();

// Unpacks an iterable into exactly `n` values, with the interpreter's messages
// ("not enough values to unpack (expected 2, got 1)", ...).
std::vector<py::object> unpack(py::handle iterable, size_t n);

// obj[key] = value. Holds one more reference to `obj` while assigning: pandas
// counts references to tell a temporary frame from a named one, and a frame
// held only by C++ code looks temporary (a spurious chained-assignment warning).
void set_item(py::handle obj, py::handle key, py::handle value);

// `a == b` as the interpreter evaluates it, reduced to its truth.
bool equals(py::handle a, py::handle b);

// ---- module start-up ---------------------------------------------------------
// Binds a module's namespace in the order the calls are made.
class ModuleBuilder {
 public:
  explicit ModuleBuilder(py::module_ module);

  py::module_& module() { return module_; }
  py::dict globals() const { return globals_; }

  void set_doc(const std::string& doc);
  void set_all(std::initializer_list<const char*> names);
  // import <module> as <as_name> (as_name null: bind under the module's own name)
  py::object import_as(const char* module, const char* as_name = nullptr);
  // from <module> import <names...>
  void from_import(const char* module, std::initializer_list<const char*> names);
  // from <module> import * (honours __all__ when the module has one)
  void from_import_all(const char* module);
  void set(const char* name, py::handle value);
  // Defines a function in this module and binds it under its name.
  py::object def(FunctionDef def);
  // Defines the function without binding it (for wrappers such as functools.cache).
  py::object make(FunctionDef def);

 private:
  py::module_ module_;
  py::dict globals_;
};

}  // namespace ordane::rt
