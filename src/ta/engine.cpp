// The indicator-function convention: binding, the two bodies, documentation
// texts and module start-up, driven by the rows of the tables.
#include "engine.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace ordane::ta {
namespace {

namespace rt = ordane::rt;
using namespace pybind11::literals;

rt::Rule runtime_rule(Word w) {
  switch (w) {
    case Word::ExactList: return rt::Rule::ExactList;
    case Word::ExactStr: return rt::Rule::ExactStr;
    case Word::ExactInt: return rt::Rule::ExactInt;
    case Word::Float: return rt::Rule::Float;
    case Word::OptFloat: return rt::Rule::OptFloat;
    case Word::None:
    case Word::Untested:
    case Word::Truth: return rt::Rule::Untested;
  }
  return rt::Rule::Untested;
}

py::object make_default(const Default& d) {
  switch (d.kind) {
    case Default::Kind::Required: return py::object();
    case Default::Kind::Int: return py::int_(d.i);
    case Default::Kind::Float: return py::float_(d.f);
    case Default::Kind::Str: return py::str(d.s);
    case Default::Kind::StrList: {
      py::list l;
      for (const char* s : d.list) l.append(py::str(s));
      return std::move(l);
    }
    case Default::Kind::None: return py::none();
    case Default::Kind::Bool: return py::bool_(d.i != 0);
  }
  return py::none();
}

// The float as the interpreter writes it (100.0, 0.5).
std::string float_text(double v) {
  char* text = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (text == nullptr) rt::throw_pending();
  std::string s(text);
  PyMem_Free(text);
  return s;
}

// The default as the documentation writes it: texts in double quotes.
std::string default_text(const Default& d) {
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

void add_line(std::string& out, const std::string& line, const char* indent = kIndent) {
  if (!line.empty()) out += indent;
  out += line;
  out += '\n';
}

// What a call needs, resolved once at start-up.
struct Plan {
  Form form;
  py::str library;          // attribute of `ta`
  size_t inplace = 0;       // index of inplace among the bound values
  std::vector<size_t> kw_param;  // bound-value index per keyword, in call order
  std::vector<Pass> kw_pass;
  py::tuple kwnames;        // the keyword names, in call order (empty: none)
};

py::object item(const py::object& frame, PyObject* key) {
  PyObject* r = PyObject_GetItem(frame.ptr(), key);
  if (r == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(r);
}

// Calls the library function with the inputs and the keywords, then joins.
py::object call_and_join(const Plan& p, rt::Call& c, const py::object& fn, const py::object& work,
                         std::vector<py::object>& stack) {
  const size_t nargs = stack.size();
  for (size_t k = 0; k < p.kw_param.size(); ++k) {
    const py::object& v = c[p.kw_param[k]];
    if (p.kw_pass[k] == Pass::AsFloat) {
      PyObject* f = PyNumber_Float(v.ptr());
      if (f == nullptr) rt::throw_pending();
      stack.push_back(py::reinterpret_steal<py::object>(f));
    } else {
      stack.push_back(v);
    }
  }
  std::vector<PyObject*> raw(stack.size() + 1);
  for (size_t i = 0; i < stack.size(); ++i) raw[i + 1] = stack[i].ptr();
  PyObject* kwnames = p.kw_param.empty() ? nullptr : p.kwnames.ptr();
  PyObject* out = PyObject_Vectorcall(fn.ptr(), raw.data() + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
  if (out == nullptr) rt::throw_pending();
  py::object df_out = py::reinterpret_steal<py::object>(out);

  py::list pair(2);
  pair[0] = work;
  pair[1] = df_out;
  return c.global("pd").attr("concat")(pair, "axis"_a = 1);
}

py::object working_frame(const Plan& p, rt::Call& c) {
  if (rt::truth(c[p.inplace])) return c[0];
  return c[0].attr("copy")();
}

py::object multi_column_body(const Plan& p, rt::Call& c) {
  py::object work = working_frame(p, c);
  // The list may be changed by a frame's item lookup: re-read its length each step.
  PyObject* columns = c[1].ptr();
  std::vector<py::object> stack;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(columns); ++i) {
    py::object key = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(columns, i));
    stack.push_back(item(work, key.ptr()));
  }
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

size_t param_index(const Indicator& ind, const char* name) {
  for (size_t i = 0; i < ind.params.size(); ++i) {
    if (std::string_view(ind.params[i].name) == name) return i;
  }
  throw std::logic_error(std::string("indicator ") + ind.function + ": no parameter " + name);
}

std::shared_ptr<const Plan> make_plan(const Indicator& ind) {
  auto p = std::make_shared<Plan>();
  p->form = ind.form;
  p->library = py::str(ind.library);
  p->inplace = param_index(ind, "inplace");
  py::tuple names(ind.keywords.size());
  for (size_t k = 0; k < ind.keywords.size(); ++k) {
    p->kw_param.push_back(param_index(ind, ind.keywords[k].param));
    p->kw_pass.push_back(ind.keywords[k].pass);
    names[k] = py::reinterpret_steal<py::str>(PyUnicode_InternFromString(ind.keywords[k].keyword));
  }
  p->kwnames = std::move(names);
  return p;
}

std::string module_doc(const Indicator& ind) {
  std::string head = ind.doc.module_doc ? ind.doc.module_doc : std::string(ind.function) + " 지표";
  return head + "\n\n";
}

}  // namespace

std::string function_doc(const Indicator& ind) {
  const Doc& d = ind.doc;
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
      add_line(out, ":param bool inplace: True이면 복사본을 만들지 않고 입력 데이터프레임에서 직접 읽어 복사 비용을 줄입니다.");
      add_line(out, "입력 데이터프레임은 어느 경우에도 바뀌지 않고 결과는 새 데이터프레임으로 반환됩니다. 디폴트 False.",
               "      ");
      continue;
    }
    std::string line = std::string(":param ") + (p.doc.type ? p.doc.type : p.annotation) + " " + name + ": ";
    const char* desc = p.doc.desc;
    if (name == "columns" && desc == nullptr) desc = "입력 컬럼들의 이름 문자열 리스트.";
    if (name == "column" && desc == nullptr) desc = "입력 컬럼의 이름 문자열.";
    if (desc != nullptr) line += desc;
    if (p.doc.show_default) {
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
  add_line(out, ">>> import ordane as od");
  add_line(out, std::string(">>> df = od.daily_stock(\"") + e.symbol + "\", \"" + e.start + "\", \"" + e.end + "\")");
  add_line(out, std::string(">>> df2 = od.") + ind.function + (e.call ? e.call : "(df)"));
  add_line(out, std::string(">>> ") + e.show);
  if (e.output != nullptr) {
    std::string_view rest(e.output);
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      add_line(out, std::string(rest.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  out += kIndent;
  return out;
}

const Indicator* find_indicator(std::string_view module) {
  for (auto table : {trend_indicators(), volatility_indicators()}) {
    for (const Indicator& ind : table) {
      if (module == ind.module) return &ind;
    }
  }
  return nullptr;
}

void init_module(py::module_ m, const char* module) {
  const Indicator* found = find_indicator(module);
  if (found == nullptr) throw std::logic_error(std::string("no indicator row for module ") + module);
  const Indicator& ind = *found;

  rt::ModuleBuilder mb(m);
  mb.set_doc(module_doc(ind));
  mb.set_all({ind.function});
  for (const char* name : ind.typing_imports) mb.from_import("typing", {name});
  mb.import_as("pandas", "pd");
  mb.import_as("pandas_ta", "ta");

  rt::FunctionDef def;
  def.name = ind.function;
  def.returns = "pd.DataFrame";
  def.doc = function_doc(ind);
  for (const Param& p : ind.params) {
    py::object dflt = make_default(p.dflt);
    if (dflt) {
      def.params.push_back(rt::optional(p.name, p.annotation, dflt, runtime_rule(p.rule)));
    } else {
      def.params.push_back(rt::required(p.name, p.annotation, runtime_rule(p.rule)));
    }
  }
  std::shared_ptr<const Plan> plan = make_plan(ind);
  if (ind.form == Form::MultiColumn) {
    def.body = [plan](rt::Call& c) { return multi_column_body(*plan, c); };
  } else {
    def.body = [plan](rt::Call& c) { return single_column_body(*plan, c); };
  }
  mb.def(std::move(def));
}

}  // namespace ordane::ta
