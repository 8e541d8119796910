// The indicator-function convention: binding, the bodies of the forms (the
// crossing rule among them), documentation texts and module start-up, driven
// by the rows of the tables.
#include "engine.hpp"

#include "crossing.hpp"

#include <memory>
#include <string_view>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace ordane::ta {
namespace {

namespace rt = ordane::rt;
using namespace pybind11::literals;

// Maps a table's Word to the runtime's argument check; None, Untested and Truth all become
// Untested, so parameters with those words reach the body without a runtime type check.
rt::Rule runtime_rule(Word w) {
  switch (w) {
    case Word::ExactList: return rt::Rule::ExactList;
    case Word::ExactStr: return rt::Rule::ExactStr;
    case Word::ExactInt: return rt::Rule::ExactInt;
    case Word::Float: return rt::Rule::Float;
    case Word::OptFloat: return rt::Rule::OptFloat;
    case Word::OptStr: return rt::Rule::OptStr;
    case Word::None:
    case Word::Untested:
    case Word::Truth: return rt::Rule::Untested;
  }
  // Reached only for a value outside the listed enumerators.
  return rt::Rule::Untested;
}

// Builds the Python default for a parameter; Required yields a null py::object, which init_module
// tests to register the parameter as required instead of optional.
py::object make_default(const Default& d) {
  switch (d.kind) {
    case Default::Kind::Required: return py::object();
    case Default::Kind::Int: return py::int_(d.i);
    case Default::Kind::Float: return py::float_(d.f);
    case Default::Kind::Str: return py::str(d.s);
    case Default::Kind::StrList: {
      py::list l;
      for (const char* s : d.list) l.append(py::str(s));
      return l;
    }
    case Default::Kind::None: return py::none();
    // Bool is stored in the integer field: any nonzero value gives True.
    case Default::Kind::Bool: return py::bool_(d.i != 0);
  }
  return py::none();
}

// The float as the interpreter writes it (100.0, 0.5).
std::string float_text(double v) {
  // Mode 'r' gives the shortest repr-style text, and Py_DTSF_ADD_DOT_0 turns 100 into "100.0"
  // rather than "100"; the returned buffer belongs to the caller, so it is copied and then
  // released with PyMem_Free.
  char* text = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (text == nullptr) rt::throw_pending();
  std::string s(text);
  PyMem_Free(text);
  return s;
}

// The default as the documentation writes it: texts in double quotes.
std::string default_text(const Default& d) {
  // A StrList of "open" and "close" comes out as ["open", "close"]; Required gives an empty
  // string, though function_doc never prints a Required default.
  switch (d.kind) {
    case Default::Kind::Required: return "";
    case Default::Kind::Int: return std::to_string(d.i);
    case Default::Kind::Float: return float_text(d.f);
    case Default::Kind::Str: return std::string("\"") + d.s + "\"";
    case Default::Kind::StrList: {
      std::string out = "[";
      for (size_t i = 0; i < d.list.size(); ++i) {
        if (i) out += ", ";
        out += std::string("\"") + d.list[i] + "\"";
      }
      return out + "]";
    }
    case Default::Kind::None: return "None";
    case Default::Kind::Bool: return d.i ? "True" : "False";
  }
  return "";
}

constexpr const char* kIndent = "    ";

// A blank line gets no indent, so empty lines in the generated doc carry no trailing spaces.
void add_line(std::string& out, const std::string& line, const char* indent = kIndent) {
  if (!line.empty()) out += indent;
  out += line;
  out += '\n';
}

// What a call needs, resolved once at start-up.
struct Plan {
  // Selects which body init_module binds for this row.
  Form form;
  py::str library;          // attribute of `ta`
  size_t inplace = 0;       // index of inplace among the bound values
  // For entries added from `off` the index is a placeholder 0 that call_library never reads,
  // because their pass is Pass::False.
  std::vector<size_t> kw_param;  // bound-value index per keyword, in call order
  // Parallel to kw_param and kwnames: entry k of each describes the same keyword.
  std::vector<Pass> kw_pass;
  py::tuple kwnames;        // the keyword names, in call order (empty: none)
  // The assigning forms.
  std::vector<size_t> inputs;         // bound-value index per positional input
  // True when the input's rule is ExactStr, so the bound value is a column name looked up in the
  // working frame.
  std::vector<bool> input_is_column;  // read from the frame (else passed as bound)
  std::vector<size_t> outputs;        // bound-value index per output name
  py::str name_prefix;                // null: no derived name
  size_t name_param = 0;
};

// frame[key] through the C API; a missing column raises the pending Python error (for a frame,
// KeyError) as a C++ exception.
py::object item(const py::object& frame, PyObject* key) {
  PyObject* r = PyObject_GetItem(frame.ptr(), key);
  if (r == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(r);
}

// Calls the library function with the inputs (already on the stack) and the keywords.
py::object call_library(const Plan& p, rt::Call& c, const py::object& fn, std::vector<py::object>& stack) {
  // nargs is taken before the keyword values are pushed, so only the inputs count as positional.
  const size_t nargs = stack.size();
  for (size_t k = 0; k < p.kw_param.size(); ++k) {
    // An `off` keyword always receives False, without reading any bound value.
    if (p.kw_pass[k] == Pass::False) {
      stack.push_back(py::bool_(false));
      continue;
    }
    const py::object& v = c[p.kw_param[k]];
    if (p.kw_pass[k] == Pass::AsFloat) {
      // Converts with float(), so a bound 2 reaches the library as 2.0; a value float() rejects
      // raises its pending error.
      PyObject* f = PyNumber_Float(v.ptr());
      if (f == nullptr) rt::throw_pending();
      stack.push_back(py::reinterpret_steal<py::object>(f));
    } else {
      stack.push_back(v);
    }
  }
  // One spare slot ahead of the arguments lets PY_VECTORCALL_ARGUMENTS_OFFSET allow the callee to
  // use raw[0] temporarily; raw borrows from stack, which must stay alive until the call returns.
  std::vector<PyObject*> raw(stack.size() + 1);
  for (size_t i = 0; i < stack.size(); ++i) raw[i + 1] = stack[i].ptr();
  // With no keywords kwnames must be null, not an empty tuple.
  PyObject* kwnames = p.kw_param.empty() ? nullptr : p.kwnames.ptr();
  PyObject* out = PyObject_Vectorcall(fn.ptr(), raw.data() + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
  if (out == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(out);
}

// The concatenating forms: the library's result beside the working frame.
py::object call_and_join(const Plan& p, rt::Call& c, const py::object& fn, const py::object& work,
                         std::vector<py::object>& stack) {
  py::object df_out = call_library(p, c, fn, stack);
  py::list pair(2);
  pair[0] = work;
  pair[1] = df_out;
  // Joins column-wise with the working frame first, so the library's columns follow the existing
  // ones; concat returns a new frame, so even with inplace the caller's frame gains no columns.
  return c.global("pd").attr("concat")(pair, "axis"_a = 1);
}

py::object working_frame(const Plan& p, rt::Call& c) {
  // With inplace truthy the caller's frame itself is used and later writes reach it; otherwise
  // copy() isolates the caller.
  if (rt::truth(c[p.inplace])) return c[0];
  return c[0].attr("copy")();
}

py::object multi_column_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  // The list may be changed by a frame's item lookup: re-read its length each step.
  PyObject* columns = c[1].ptr();
  std::vector<py::object> stack;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(columns); ++i) {
    // The borrowed key is turned into an owned reference before the lookup, so it stays valid even
    // if the lookup alters the list.
    py::object key = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(columns, i));
    stack.push_back(item(work, key.ptr()));
  }
  // The library function is looked up on each call, not cached in the plan.
  py::object fn = c.global("ta").attr(p.library);
  return call_and_join(p, c, fn, work, stack);
}

py::object single_column_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  py::object fn = c.global("ta").attr(p.library);
  std::vector<py::object> stack;
  stack.push_back(item(work, c[1].ptr()));
  return call_and_join(p, c, fn, work, stack);
}

// Result-column form: the library's series goes into the frame under its own name.
py::object result_column_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  py::object fn = c.global("ta").attr(p.library);
  std::vector<py::object> stack;
  stack.push_back(item(work, c[1].ptr()));
  py::object df_out = call_library(p, c, fn, stack);
  // The column is named after the returned series' own name attribute.
  rt::set_item(work, df_out.attr("name"), df_out);
  return work;
}

void read_inputs(const Plan& p, rt::Call& c, const py::object& work, std::vector<py::object>& stack) {
  for (size_t i = 0; i < p.inputs.size(); ++i) {
    const py::object& v = c[p.inputs[i]];
    // Non-column inputs, such as a numeric level, are passed to the library exactly as bound.
    stack.push_back(p.input_is_column[i] ? item(work, v.ptr()) : v);
  }
}

// Out-column form: the library's result goes into the frame under the caller's name.
py::object out_column_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  py::object out = c[p.outputs[0]];
  // When the caller left the output name as None and name_prefix tests true, the name becomes
  // name_prefix followed by str() of the bound name parameter: a prefix P with a bound 14 gives
  // "P14".
  if (out.is_none() && p.name_prefix) out = rt::concat({p.name_prefix, py::str(c[p.name_param])});
  std::vector<py::object> stack;
  py::object fn;
  // The order of lookups decides which error surfaces first: with one input a missing library
  // function is reported before a missing column, with several inputs a missing column is reported
  // first.
  if (p.inputs.size() == 1) {
    fn = c.global("ta").attr(p.library);
    read_inputs(p, c, work, stack);
  } else {
    read_inputs(p, c, work, stack);
    fn = c.global("ta").attr(p.library);
  }
  py::object df_out = call_library(p, c, fn, stack);
  rt::set_item(work, out, df_out);
  return work;
}

// A new reference from the C API, or its pending error raised.
py::object owned(PyObject* r) {
  if (r == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(r);
}

// Up-crossing: strictly above now, at or below on the row before (by position).
py::object crosses_up(const py::object& a, const py::object& b) {
  // A first row always yields False: its shifted values are NaN and NaN <= NaN is False. With a =
  // [1, 3] and b = [2, 2], row 1 is 3 > 2 now and 1 <= 2 before, so it is an up-crossing.
  py::object current = owned(PyObject_RichCompare(a.ptr(), b.ptr(), Py_GT));
  py::object a1 = a.attr("shift")(1);
  py::object b1 = b.attr("shift")(1);
  py::object previous = owned(PyObject_RichCompare(a1.ptr(), b1.ptr(), Py_LE));
  return owned(PyNumber_And(current.ptr(), previous.ptr()));
}

// Crossing form: `cross` (two columns) and `cross_value` (a column and a level).
// Both results are computed before either is written, so a signal that cannot
// be negated fails with the caller's frame untouched.
py::object crossing_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  py::object a = item(work, c[p.inputs[0]].ptr());
  py::object b;
  if (p.input_is_column[1]) {
    b = item(work, c[p.inputs[1]].ptr());
  } else {
    // A level, such as 70, is spread into a series on a's index so the comparisons align row for
    // row.
    b = c.global("pd").attr("Series")(c[p.inputs[1]], "index"_a = a.attr("index"));
  }
  py::object up, down;
  // The native path is tried first; when it returns nullopt the pandas comparisons below produce
  // the same columns.
  if (auto flags = native_crossing(a, b)) {
    std::tie(up, down) = std::move(*flags);
  } else {
    up = crosses_up(a, b);
    // Negating both signals reverses their order, so a down-crossing is an up-crossing of -a over
    // -b; for a = [3, 1], b = [2, 2] the negations are [-3, -1] and [-2, -2], giving down at row
    // 1.
    py::object neg_a = owned(PyNumber_Negative(a.ptr()));
    py::object neg_b = owned(PyNumber_Negative(b.ptr()));
    down = crosses_up(neg_a, neg_b);
  }
  rt::set_item(work, c[p.outputs[0]], up);
  rt::set_item(work, c[p.outputs[1]], down);
  return work;
}

// Linear search by name; a name the row does not declare is a table error, thrown as logic_error
// during module start-up.
size_t param_index(const Indicator& ind, const char* name) {
  for (size_t i = 0; i < ind.params.size(); ++i) {
    if (std::string_view(ind.params[i].name) == name) return i;
  }
  throw std::logic_error(std::string("indicator ") + ind.function + ": no parameter " + name);
}

// Passed to the library under a keyword: all but the frame, the inputs, the
// output names and inplace.
bool is_indicator_parameter(const Indicator& ind, const Param& p) {
  const std::string_view name = p.name;
  // The frame, input-column and inplace parameters are handled by the bodies themselves, not
  // forwarded.
  if (name == "df" || name == "columns" || name == "column" || name == "inplace") return false;
  for (const auto* names : {&ind.assign.inputs, &ind.assign.outputs}) {
    for (const char* n : *names) {
      if (name == n) return false;
    }
  }
  return true;
}

std::shared_ptr<const Plan> make_plan(const Indicator& ind) {
  auto p = std::make_shared<Plan>();
  p->form = ind.form;
  p->library = py::str(ind.function);
  p->inplace = param_index(ind, "inplace");
  std::vector<const char*> names;
  auto add = [&](const char* keyword, size_t param, Pass pass) {
    names.push_back(keyword);
    p->kw_param.push_back(param);
    p->kw_pass.push_back(pass);
  };
  auto add_param = [&](size_t i) {
    const Param& prm = ind.params[i];
    add(prm.keyword ? prm.keyword : prm.name, i, prm.pass);
  };
  // Without an explicit keyword_order, keywords follow parameter order filtered by
  // is_indicator_parameter; with one, exactly the listed names are passed in that order,
  // unfiltered.
  if (ind.keyword_order.empty()) {
    for (size_t i = 0; i < ind.params.size(); ++i) {
      if (is_indicator_parameter(ind, ind.params[i])) add_param(i);
    }
  } else {
    for (const char* name : ind.keyword_order) add_param(param_index(ind, name));
  }
  // `also` passes another parameter's bound value a second time under an extra keyword name.
  for (const Keyword& k : ind.also) add(k.keyword, param_index(ind, k.param), Pass::AsBound);
  for (const char* k : ind.off) add(k, 0, Pass::False);
  py::tuple kwnames(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    // Keyword names are interned once here and reused by every call.
    kwnames[k] = py::reinterpret_steal<py::str>(PyUnicode_InternFromString(names[k]));
  }
  p->kwnames = std::move(kwnames);
  for (const char* name : ind.assign.inputs) {
    const size_t i = param_index(ind, name);
    p->inputs.push_back(i);
    p->input_is_column.push_back(ind.params[i].rule == Word::ExactStr);
  }
  for (const char* name : ind.assign.outputs) p->outputs.push_back(param_index(ind, name));
  if (ind.assign.name_prefix != nullptr) {
    p->name_prefix = py::str(ind.assign.name_prefix);
    p->name_param = param_index(ind, ind.assign.name_param);
  }
  // Both assigning forms need at least one input and one output; the crossing form needs exactly
  // two of each, or the row is rejected at start-up.
  const bool assigning = ind.form == Form::OutColumn || ind.form == Form::Crossing;
  if (assigning && (p->inputs.empty() || p->outputs.empty())) {
    throw std::logic_error(std::string("indicator ") + ind.function + ": inputs and outputs required");
  }
  if (ind.form == Form::Crossing && (p->inputs.size() != 2 || p->outputs.size() != 2)) {
    throw std::logic_error(std::string("indicator ") + ind.function + ": two signals and two outputs required");
  }
  return p;
}

// The forms that write into the working frame (and so, with inplace, the caller's).
bool assigns(Form f) { return f == Form::ResultColumn || f == Form::OutColumn || f == Form::Crossing; }

std::string module_doc(const Indicator& ind) {
  // Without a module text, the head is the function name followed by a fixed suffix word.
  std::string head = ind.doc.module_doc ? ind.doc.module_doc : std::string(ind.function) + " 지표";
  return head + "\n\n";
}

}  // namespace

std::string function_doc(const Indicator& ind) {
  const Doc& d = ind.doc;
  // Doctest rows get their own inplace and column wording, independent of the form.
  const bool doctest = ind.texts == Texts::Doctest;
  std::string out = "\n";
  add_line(out, d.title);
  add_line(out, "");
  if (!d.description.empty()) {
    for (const char* line : d.description) add_line(out, line);
    add_line(out, "");
  }
  for (const Param& p : ind.params) {
    const std::string name = p.name;
    if (name == "df") {
      add_line(out, ":param pd.DataFrame df: 가격 데이터를 포함한 pandas 데이터프레임");
      continue;
    }
    if (name == "inplace") {
      if (doctest) {
        add_line(out, ":param bool inplace: inplace=True 이면 계산 결과를 입력 데이터프레임에 추가.");
        add_line(out, "inplace=False 이면 입력 데이터프레임을 복사한 데이터프레임에 계산 결과를 추가. 디폴트는 False.",
                 "      ");
      } else if (assigns(ind.form)) {
        add_line(out, ":param bool inplace: True이면 입력 데이터프레임에 직접 결과 컬럼을 쓰고 그 데이터프레임을 반환합니다.");
        add_line(out, "False이면 복사본에 써서 반환하고 입력 데이터프레임은 바뀌지 않습니다. 디폴트 False.", "      ");
      } else {
        add_line(out, ":param bool inplace: True이면 복사본을 만들지 않고 입력 데이터프레임에서 직접 읽어 복사 비용을 줄입니다.");
        add_line(out, "입력 데이터프레임은 어느 경우에도 바뀌지 않고 결과는 새 데이터프레임으로 반환됩니다. 디폴트 False.",
                 "      ");
      }
      continue;
    }
    std::string line = std::string(":param ") + (p.doc.type ? p.doc.type : p.annotation) + " " + name + ": ";
    const char* desc = p.doc.desc;
    if (name == "columns" && desc == nullptr) desc = "입력 컬럼들의 이름 문자열 리스트.";
    if (name == "column" && desc == nullptr) desc = doctest ? "주가 컬럼의 이름 문자열." : "입력 컬럼의 이름 문자열.";
    if (desc != nullptr) line += desc;
    // A default is shown only when the row asks for it and one exists: a Float 2.0 adds the
    // default word and "2.0", with a period when final_period is set.
    if (p.doc.show_default && p.dflt.kind != Default::Kind::Required) {
      if (desc != nullptr) line += " ";
      line += "디폴트 " + default_text(p.dflt);
      if (p.doc.final_period) line += ".";
    }
    add_line(out, line);
  }
  add_line(out, ":return pd.DataFrame: 계산된 데이터 컬럼이 포함된 pandas 데이터프레임");
  if (!d.results.empty()) {
    add_line(out, "");
    for (const char* r : d.results) add_line(out, r, "      ");
  }
  add_line(out, "");
  add_line(out, "");
  add_line(out, "##### 예제 코드");
  add_line(out, "");
  const Example& e = d.example;
  // Rows without a start date show the star-import example; rows with one show the `od` form with
  // a date range and call text, defaulting to "(df)".
  if (e.start == nullptr) {
    add_line(out, ">>> from ordane.data import daily_stock");
    add_line(out, ">>> from ordane.analysis.stock.ta import *");
    add_line(out, std::string(">>> df = daily_stock(\"") + e.symbol + "\")");
  } else {
    add_line(out, ">>> import ordane as od");
    add_line(out, std::string(">>> df = od.daily_stock(\"") + e.symbol + "\", \"" + e.start + "\", \"" + e.end + "\")");
    add_line(out, std::string(">>> df2 = od.") + ind.function + (e.call ? e.call : "(df)"));
    add_line(out, std::string(">>> ") + e.show);
  }
  if (e.output != nullptr) {
    // Splits the output on newlines and indents each line; "a\nb" gives two lines, and the last
    // piece without a newline ends the loop through npos.
    std::string_view rest(e.output);
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      add_line(out, std::string(rest.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  // A final indent so the closing quote of the docstring lines up with its text.
  out += kIndent;
  return out;
}

void init_module(py::object m, const Indicator& ind) {
  rt::ModuleBuilder mb(m);
  mb.set_doc(module_doc(ind));
  // The namespace is built in this order before the function is defined; the bodies look up "pd"
  // and "ta" among these globals at call time.
  if (ind.names.all) mb.set_all({ind.function});
  for (const char* name : ind.typing_imports) mb.from_import("typing", {name});
  mb.import_as("pandas", "pd");
  if (ind.names.ta) mb.import_as("pandas_ta", "ta");

  rt::FunctionDef def;
  def.name = ind.function;
  def.returns = "pd.DataFrame";
  def.doc = function_doc(ind);
  for (const Param& p : ind.params) {
    py::object dflt = make_default(p.dflt);
    // A null default marks the parameter as required.
    if (dflt) {
      def.params.push_back(rt::optional(p.name, p.annotation, dflt, runtime_rule(p.rule)));
    } else {
      def.params.push_back(rt::required(p.name, p.annotation, runtime_rule(p.rule)));
    }
  }
  // One plan is shared by every copy of the bound lambda and lives as long as the function.
  std::shared_ptr<const Plan> plan = make_plan(ind);
  switch (ind.form) {
    case Form::MultiColumn: def.body = [plan](rt::Call& c) { return multi_column_body(*plan, c); }; break;
    case Form::SingleColumn: def.body = [plan](rt::Call& c) { return single_column_body(*plan, c); }; break;
    case Form::ResultColumn: def.body = [plan](rt::Call& c) { return result_column_body(*plan, c); }; break;
    case Form::OutColumn: def.body = [plan](rt::Call& c) { return out_column_body(*plan, c); }; break;
    case Form::Crossing: def.body = [plan](rt::Call& c) { return crossing_body(*plan, c); }; break;
  }
  py::object fn = mb.def(std::move(def));
  if (ind.texts == Texts::Doctest) {
    py::dict test;
    // Registers the docstring in __test__ under the function name with a fixed line suffix, so
    // doctest collects it under that key.
    test[py::str(std::string(ind.function) + " (line 11)")] = fn.attr("__doc__");
    mb.set("__test__", test);
  }
}

namespace {

// The row of the module this engine copy is linked into, set by its PyInit.
TableRow g_table = nullptr;
// Place counts from 1, as TableRow's contract states.
int g_place = 0;

// Reads the row through the globals that init_row_module sets; the table builds it on first
// request.
int exec_row_module(PyObject* module) {
  return rt::exec_module(module, [](py::object& m) { init_module(m, g_table(g_place)); });
}

}  // namespace

PyObject* init_row_module(const char* name, TableRow table, int place) noexcept {
  // The globals are set before module_def_init so that exec_row_module finds this module's row
  // whenever it runs.
  g_table = table;
  g_place = place;
  // Static because the module definition must outlive this call; the interpreter keeps referring
  // to it.
  static rt::ModuleDef storage;
  return rt::module_def_init(storage, name, &exec_row_module);
}

}  // namespace ordane::ta
