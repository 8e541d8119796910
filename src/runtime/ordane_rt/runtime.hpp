// The one C++ layer every extension module of the package is written against.
//
// A module declares its functions as tables (name, parameters with annotation
// text, default and binding rule, return annotation, documentation) plus a
// body that takes its arguments by parameter name (see Body).  The runtime turns each declaration into a Python callable that
// behaves like a compiled Python function: interpreter-style binding errors,
// `__defaults__`, `__annotations__`, `__doc__`, `inspect.signature`, and
// module-level names looked up at call time.
#pragma once

// The object model only (handles, calls with keyword arguments, casts): pybind11.h
// itself would make every source compile its function-binding machinery again.
#include <pybind11/cast.h>

#include "ordane_rt/entry.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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

// A parameter's text name as a template argument: rt::Arg<"symbol">.
template <size_t N>
struct Name {
  char text[N];
  consteval Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A body's argument, named by the parameter it carries. It is the bound (and
// converted) value itself, a py::object in every respect. In `a ? b : arg`
// make the other branch a py::object: py::str would convert `arg` with str().
template <Name N>
class Arg : public py::object {
 public:
  static constexpr std::string_view name = N.view();
  explicit Arg(const py::object& value) : py::object(value) {}
};

// A function body: the Call, then the arguments it reads, each named by its
// parameter, in any order and any subset (a *args parameter arrives as its tuple):
//
//   py::object trade_stock(rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"count"> count) {...}
//   mb.def({.name = "trade_stock", .params = {required("symbol", ...), ...}, .body = trade_stock});
//
// The names are looked up in the parameter table when the function is defined:
// a name the table lacks fails the module's import, and a parameter inserted or
// moved in the table can never shift what a body reads.
class Body {
 public:
  Body() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Body>)
  Body(F f);  // NOLINT: any function or lambda of the form above

  explicit operator bool() const { return static_cast<bool>(fn_); }
  // The parameter names the body reads, in the order it takes them.
  const std::vector<std::string_view>& names() const { return names_; }
  // Runs the body; `index` gives the bound-value position of each name.
  py::object operator()(Call& c, const size_t* index) const { return fn_(c, index); }

 private:
  std::vector<std::string_view> names_;
  std::function<py::object(Call&, const size_t*)> fn_;
};

struct FunctionDef {
  std::string name;
  std::vector<Param> params;
  std::string returns;  // return annotation text; empty: none
  std::string doc;      // documentation text; empty: None
  Body body;
  Kind kind = Kind::Positional;
};

// What a function body sees besides its arguments: its module's namespace.
class Call {
 public:
  Call(PyObject* globals, const std::vector<py::object>* args) : globals_(globals), args_(args) {}

  // The i-th bound value, in declaration order. Only for table-driven bodies
  // that looked their positions up by name at start-up; others take rt::Arg.
  const py::object& operator[](size_t i) const { return (*args_)[i]; }
  size_t size() const { return args_->size(); }
  // A module-level name read now: the module namespace, then the builtins.
  // Missing: NameError "name '<name>' is not defined".
  py::object global(const char* name) const;
  py::dict globals() const { return py::reinterpret_borrow<py::dict>(globals_); }

 private:
  PyObject* globals_;
  const std::vector<py::object>* args_;
};

// Builds the function object for `def` whose module namespace is `globals`.
// A table fault (a body reading a name the table lacks, a required parameter
// after a defaulted one) throws std::logic_error, failing the module's import.
// Each call counts toward the interpreter's recursion limit: a body that reaches
// its function again through an argument (a __float__, a frame's `copy`) ends
// in RecursionError instead of overflowing the C stack.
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

// How an unpacking that receives too few values words its ValueError.
enum class Shortfall : unsigned char {
  NotEnough,  // the interpreter's: "not enough values to unpack (expected 2, got 1)"
  NeedMore,   // "need more than 1 value to unpack", "need more than 0 values to unpack"
};
// Unpacks an iterable into exactly `n` values, with the interpreter's messages
// ("too many values to unpack (expected 2)", ...) and the shortfall's wording.
std::vector<py::object> unpack(py::handle iterable, size_t n, Shortfall shortfall = Shortfall::NotEnough);

// obj[key] = value. Holds one more reference to `obj` while assigning: pandas
// counts references to tell a temporary frame from a named one, and a frame
// held only by C++ code looks temporary (a spurious chained-assignment warning).
void set_item(py::handle obj, py::handle key, py::handle value);

// ---- everyday Python operations ---------------------------------------------
// Module code calls these instead of the raw C API: each runs the object's own
// Python hooks and lets their errors reach the caller.

// `a == b` as the interpreter evaluates it, reduced to its truth.
bool equals(py::handle a, py::handle b);
// `a <op> b` (op: Py_LT, Py_LE, Py_EQ, Py_NE, Py_GT, Py_GE), reduced the same way.
bool compare(py::handle a, py::handle b, int op);
// int(obj) as a 64-bit integer and float(obj) as a double, with the interpreter's
// conversion errors (OverflowError, TypeError) raised as they are.
int64_t as_int64(py::handle obj);
double as_double(py::handle obj);
// import <name>: the module, as the import statement finds it (sys.modules first).
py::object import(const char* name);
// bool(obj): __bool__ / __len__ run; a failure (a frame's ambiguous truth) raises.
bool truth(py::handle obj);
// isinstance(obj, cls): __instancecheck__ (ABCs such as numbers.Real) included.
bool isinstance(py::handle obj, py::handle cls);
// The str type itself, e.g. for `series.astype(str)`.
py::handle str_type();
// a + b + ... of texts (str subclasses welcome), the result an exact str; any
// text passes unchanged, lone surrogates and NUL characters included.
py::str concat(std::initializer_list<py::handle> texts);

// ---- module start-up ---------------------------------------------------------
// Every extension module starts with ORDANE_MODULE(name, m) { ... }, used as
// PYBIND11_MODULE is. The difference: an error during start-up reaches the
// importer as itself (a ModuleNotFoundError naming pandas_ta stays one), where
// pybind11 would replace it with "ImportError: initialization failed". It
// follows pybind11 3's multi-phase start-up, hence the pinned major version.
#define ORDANE_MODULE(name, variable)                                                    \
  static void ORDANE_RT_CONCAT(ordane_init_, name)(::pybind11::object&);                \
  static int ORDANE_RT_CONCAT(ordane_exec_, name)(PyObject * module) {                   \
    return ::ordane::rt::exec_module(module, &ORDANE_RT_CONCAT(ordane_init_, name));     \
  }                                                                                      \
  ORDANE_MODULE_ENTRY(name, &ORDANE_RT_CONCAT(ordane_exec_, name))                       \
  void ORDANE_RT_CONCAT(ordane_init_, name)(::pybind11::object & variable)

// Runs `init` on a new module (once per interpreter); errors pass through unchanged.
int exec_module(PyObject* module, void (*init)(py::object&)) noexcept;

// Binds a module's namespace in the order the calls are made.
class ModuleBuilder {
 public:
  explicit ModuleBuilder(py::object module);

  py::object& module() { return module_; }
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
  py::object module_;
  py::dict globals_;
};

// ---- Body's template constructor (mechanics only) ----------------------------
namespace detail {

template <class T>
struct is_arg : std::false_type {};
template <Name N>
struct is_arg<Arg<N>> : std::true_type {};

template <class Sig>
struct body_signature;
template <class R, class... A>
struct body_signature<R (*)(Call&, A...)> {
  using args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct body_signature<R(Call&, A...)> : body_signature<R (*)(Call&, A...)> {};
template <class C, class R, class... A>
struct body_signature<R (C::*)(Call&, A...) const> : body_signature<R (*)(Call&, A...)> {};
template <class C, class R, class... A>
struct body_signature<R (C::*)(Call&, A...)> : body_signature<R (*)(Call&, A...)> {};

template <class F>
auto signature_of() {
  if constexpr (std::is_class_v<F>) {
    return body_signature<decltype(&F::operator())>{};
  } else {
    return body_signature<std::remove_pointer_t<F>>{};
  }
}

}  // namespace detail

template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Body>)
Body::Body(F f) {
  using Args = typename decltype(detail::signature_of<F>())::args;
  [&]<class... A>(std::type_identity<std::tuple<A...>>) {
    static_assert((detail::is_arg<A>::value && ...), "a body takes (rt::Call&, rt::Arg<\"name\">...)");
    names_ = {A::name...};
    fn_ = [f = std::move(f)](Call& c, const size_t* index) mutable -> py::object {
      return [&]<size_t... I>(std::index_sequence<I...>) {
        return py::object(f(c, A(c[index[I]])...));
      }(std::index_sequence_for<A...>{});
    };
  }(std::type_identity<Args>{});
}

}  // namespace ordane::rt
