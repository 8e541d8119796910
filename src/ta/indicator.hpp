// An indicator as a row of a table: its function name, its form, its
// parameters with their binding rule and library keyword, and the texts its
// documentation text is assembled from.  Plain data, so the table sources stay
// light; the engine (engine.hpp) gives the rows their behaviour.
#pragma once

#include <string>
#include <vector>

namespace ordane::ta {

// How the inputs are selected and the result is joined.
enum class Form : unsigned char {
  MultiColumn,   // `columns`: one positional series per name, result concatenated beside the frame
  SingleColumn,  // `column`: the one positional series; library looked up before the frame is indexed
  ResultColumn,  // `column`, as SingleColumn; the result is assigned into the frame under its own name
  OutColumn,     // `Assign::inputs`; the result is assigned into the frame under a caller-given name
  Crossing,      // two signals crossing, by the system's own rule: no library call
};

// The assigning forms (OutColumn, Crossing): where the inputs come from and
// which parameters name the columns written.  Neither is passed as a keyword.
struct Assign {
  // Parameters passed positionally, in order: a "str" parameter names a column
  // of the frame, any other passes its bound value.  With one input the library
  // is looked up before the frame is indexed, as in the single-column form.
  std::vector<const char*> inputs;
  std::vector<const char*> outputs;  // the output-name parameters, in writing order
  // When the (one) output name is None: this prefix and the digits of `name_param`.
  const char* name_prefix = nullptr;
  const char* name_param = nullptr;
};

// Module-level names beyond the usual `__all__`, `pd`, `ta`.
struct Namespace {
  bool all = true;  // binds `__all__`
  bool ta = true;   // imports pandas_ta as `ta`
};

// The binding-rule words of the member tables.
enum class Word : unsigned char {
  None,       // df: never tested
  ExactList,  // "list[str]"
  ExactStr,   // "str"
  ExactInt,   // "int"
  Float,      // "float": converted while binding; the library gets a new float
  OptFloat,   // "Optional[float]": None or exactly float
  OptStr,     // "Optional[str]": None or exactly str
  Untested,   // indicator flags and choices, passed on as given
  Truth,      // inplace: its truth is taken once, at the start of the body
};

// A default value as the module holds it.
struct Default {
  enum class Kind : unsigned char { Required, Int, Float, Str, StrList, None, Bool };
  Kind kind = Kind::Required;
  long long i = 0;
  double f = 0.0;
  const char* s = nullptr;
  std::vector<const char*> list;
};

inline Default required() { return {}; }
inline Default dint(long long v) { return {Default::Kind::Int, v, 0.0, nullptr, {}}; }
inline Default dfloat(double v) { return {Default::Kind::Float, 0, v, nullptr, {}}; }
inline Default dstr(const char* v) { return {Default::Kind::Str, 0, 0.0, v, {}}; }
inline Default dlist(std::vector<const char*> v) { return {Default::Kind::StrList, 0, 0.0, nullptr, std::move(v)}; }
inline Default dnone() { return {Default::Kind::None, 0, 0.0, nullptr, {}}; }
inline Default dbool(bool v) { return {Default::Kind::Bool, v ? 1 : 0, 0.0, nullptr, {}}; }

// What a `:param` line of the documentation says beyond the annotation and name.
struct ParamDoc {
  const char* desc = nullptr;  // the description (ends with a period); null: none
  const char* type = nullptr;  // the type as the line writes it; null: the annotation
  bool show_default = true;    // false: the line ends after the description
  bool final_period = true;    // false: no period after the default
};

// How a bound value travels to the library.
enum class Pass : unsigned char {
  AsBound,  // the very object bound (a converted float for the rule float)
  AsFloat,  // a float of the bound value: for library parameters that ignore ints
  False,    // always False (an `off` keyword, carrying no parameter)
};

struct Param {
  const char* name;
  const char* annotation;
  Default dflt;
  Word rule;
  ParamDoc doc = {};
  // The library keyword it is passed under: null, its own name (df, the input
  // selector and inplace are never passed).
  const char* keyword = nullptr;
  Pass pass = Pass::AsBound;
};

// A further keyword carrying a parameter's value under another name, for
// library versions that read the value under that name only.
struct Keyword {
  const char* keyword;
  const char* param;
};

// The example at the end of a documentation text: either the daily price
// frame of `symbol` from `start` to `end` through the package root, the call
// and what it shows; or, with `start` null, only the frame of `symbol` loaded
// after a star import of the indicators.
struct Example {
  const char* symbol;  // stock code of the daily price frame
  const char* start;
  const char* end;
  const char* call;    // arguments of the indicator call; null: "(df)"
  const char* show;    // the line that shows the result columns (after ">>> ")
  const char* output;  // printed output, lines separated by line feeds; null: none
};

struct Doc {
  const char* title;
  std::vector<const char*> description;  // lines; "" is an empty line
  std::vector<const char*> results;      // result-column meanings ("- NAME: ...")
  Example example;
  const char* module_doc = nullptr;      // module text before the two line feeds; null: "<name> 지표"
};

// The two generations of module texts.
enum class Texts : unsigned char {
  Trend,    // trend and volatility
  Doctest,  // later groups: `__test__` holds the documentation text; their own `column` and `inplace` lines
};

// A row.  Its module is `_<prefix>_<NN>`, NN its place in its category's table.
// The library function is `ta.<function>`; it receives the input series
// positionally, then each indicator parameter under its keyword, in parameter
// order (or `keyword_order`), then the `also` keywords, then the `off` ones.
// The assigning forms pass their inputs positionally instead (`assign`).
struct Indicator {
  const char* function;  // "adx"
  Form form;
  Texts texts = Texts::Trend;
  std::vector<Param> params;               // df first, inplace last
  std::vector<Keyword> also = {};
  std::vector<const char*> keyword_order = {};  // parameter names, when the call's order differs
  std::vector<const char*> off = {};             // further keywords passed as False, last
  std::vector<const char*> typing_imports = {};  // names the module imports from typing
  Doc doc = {};
  Assign assign = {};
  Namespace names = {};
};

}  // namespace ordane::ta
