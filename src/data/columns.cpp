/*
 * Implements the shared data-module helpers: market lookup and its ValueError texts, service
 * paths, the Python type values of ColumnInfo triples, ColumnTable's lists, the call_api request
 * and the documentation layout. Markets, error texts and type words are found by linear scans of
 * constant tables, so table order decides which entry matches first. A ColumnTable builds its
 * triples once, at construction. fresh() then hands each caller a new list, reusing shared triples
 * by identity and rebuilding the others.
 */
#include "columns.hpp"

#include <stdexcept>
#include <string_view>

namespace ordane::data {

// ---- markets ---------------------------------------------------------------------------

const Market* find_market(py::handle value) {
  for (const Market& m : kMarkets) {
    // Each name is compared by value as a new str, in kMarkets order, so the first market whose
    // name equals `value` wins.
    if (rt::equals(value, py::str(m.name))) return &m;
  }
  return nullptr;
}

void raise_market_error(py::handle value, MarketError error) {
  for (const MarketErrorText& e : kMarketErrors) {
    if (e.error != error) continue;
    if (!e.quotes_value) rt::raise_with_arg(PyExc_ValueError, py::str(e.text));
    const std::string tail = std::string("\" : ") + e.text;
    rt::raise_with_arg(PyExc_ValueError, rt::concat({py::str("market=\""), py::str(value), py::str(tail)}));
  }
  // Reached only when kMarketErrors has no row for `error`, that is, when the enum and the table
  // are out of step.
  throw std::logic_error("market error without a text");
}

py::str service_path(const Market& market, Segment segment, const char* endpoint) {
  // For example, the 코스닥 market, Segment::Index and endpoint "foo" give "/stock/m004/foo".
  return py::str(std::string(segment == Segment::Stock ? market.stock : market.index) + endpoint);
}

py::str market_path(py::handle value, Segment segment, const char* endpoint, MarketError error) {
  const Market* market = find_market(value);
  // raise_market_error is [[noreturn]], so `market` is non-null on the next line.
  if (market == nullptr) raise_market_error(value, error);
  return service_path(*market, segment, endpoint);
}

std::string paths_doc(Segment segment, const char* endpoint) {
  std::string out;
  for (const Market& m : kMarkets) {
    // The separator goes only between entries, so a single market gives no trailing comma.
    if (!out.empty()) out += ", ";
    out += std::string(segment == Segment::Stock ? m.stock : m.index) + endpoint + " (" + m.name + ")";
  }
  return out;
}

// ---- column tables ------------------------------------------------------------------------

namespace {

// The five type words of ColumnInfo: per kind, its documentation word and where
// its Python value lives ("" module: the word itself, as text).
struct TypeWord {
  ColumnKind kind;
  const char* word;
  const char* python;  // the word in TypeStyle::Python
  const char* module;
  const char* attr;
};
// type_word scans this table in order. Date and DateTime share their words. Text's empty module
// makes column_type return the text "string" rather than a module attribute.
constexpr TypeWord kTypeWords[] = {
    {ColumnKind::Text, "string", "str", "", ""},
    {ColumnKind::Int64, "int64", "np.int64", "numpy", "int64"},
    {ColumnKind::Float64, "float64", "np.float64", "numpy", "float64"},
    {ColumnKind::Date, "datetime", "datetime", "datetime", "datetime"},
    {ColumnKind::DateTime, "datetime", "datetime", "datetime", "datetime"},
    {ColumnKind::Time, "time", "time", "datetime", "time"},
};

const TypeWord& type_word(ColumnKind kind) {
  for (const TypeWord& w : kTypeWords) {
    if (w.kind == kind) return w;
  }
  // ColumnKind::Bool has no row, so column_type and column_doc throw here for a Bool row.
  throw std::logic_error("a column kind without a ColumnInfo type word");
}

}  // namespace

void RowSet::add(std::string service, std::string output, ColumnKind kind, std::string meaning) {
  // Each text is moved into the deque before its c_str() is taken, so rows_ holds pointers only
  // into texts this set owns.
  const char* s = texts_.emplace_back(std::move(service)).c_str();
  const char* o = texts_.emplace_back(std::move(output)).c_str();
  const char* m = texts_.emplace_back(std::move(meaning)).c_str();
  rows_.push_back({s, o, kind, m});
}

void add_investor_rows(RowSet& set, InvestorPart part) {
  for (const InvestorBlock& block : kInvestorBlocks) {
    const bool net = std::string_view(block.side) == "NET";
    // NetOnly skips the BUY and SELL blocks, leaving the two NET blocks of 14 types each: 28 rows.
    if (part == InvestorPart::NetOnly && !net) continue;
    for (const InvestorType& type : kInvestorTypes) {
      if (net && std::string_view(type.name) == "ALL") continue;  // no net figure for all investors together
      // For example, block F06508/VOLUME/NET with type 08/INS gives service "F06508_08", output
      // "VOLUME_NET_INS" and meaning "순매수 거래량 기관 합계".
      set.add(std::string(block.family) + "_" + type.code,
              std::string(block.measure) + "_" + block.side + "_" + type.name, ColumnKind::Int64,
              std::string(block.label) + " " + type.label);
    }
  }
}

py::object column_type(ColumnKind kind) {
  const TypeWord& w = type_word(kind);
  if (*w.module == '\0') return py::str(w.word);
  // The module is imported through rt::import on each call, and the attribute is read from it.
  return rt::import(w.module).attr(w.attr);
}

py::tuple column_entry(const Row& row) {
  return py::make_tuple(py::str(row.service), py::str(row.output), column_type(row.kind));
}

// Each row's triple is compared by value with every shared handle. On a match the triple is
// replaced by the shared object itself, so fresh() returns that very object. The int64 flag lets
// fresh(numpy) swap in a type at call time.
ColumnTable::ColumnTable(std::span<const Row> rows, std::initializer_list<py::handle> shared) {
  for (const Row& row : rows) {
    py::tuple entry = column_entry(row);
    bool is_shared = false;
    for (py::handle s : shared) {
      if (rt::equals(s, entry)) {
        entry = py::reinterpret_borrow<py::tuple>(s);
        is_shared = true;
        break;
      }
    }
    entries_.push_back({entry, is_shared, row.kind == ColumnKind::Int64});
  }
}

py::list ColumnTable::fresh() const { return fresh(py::handle()); }

py::list ColumnTable::fresh(py::handle numpy) const {
  // With a null handle `int64` stays null, so every unshared entry keeps its stored type object.
  py::object int64 = numpy ? py::object(numpy.attr("int64")) : py::object();
  py::list out(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    py::object item = e.triple;
    // A shared entry goes out as the same object. Any other entry becomes a new tuple with the
    // same service and output objects and, for an int64 row when numpy is given, numpy.int64 as
    // read now.
    if (!e.shared) {
      item = py::make_tuple(e.triple[0], e.triple[1], int64 && e.int64 ? int64 : py::object(e.triple[2]));
    }
    // PyList_SET_ITEM steals the reference, so the item is released rather than kept. The list was
    // created with entries_.size() empty slots, and this loop fills each one.
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
  }
  return out;
}

py::object request(rt::Call& c, py::handle path, py::handle payload, const ColumnTable& table, const char* sort_key) {
  // call_api is read from the module namespace on every request, so rebinding it there changes
  // what every data function calls.
  py::object call_api = c.global("call_api");
  py::dict keywords;
  keywords["column_info"] = table.fresh();
  if (sort_key != nullptr) keywords["sort_key"] = sort_key;
  // With a null payload, call_api receives no positional payload and its own default applies.
  if (!payload) return call_api(path, **keywords);
  return call_api(path, payload, **keywords);
}

// ---- documentation ------------------------------------------------------------------------

std::string column_doc(std::span<const Row> rows, TypeStyle style) {
  std::string out;
  for (const Row& row : rows) {
    // Throws for a kind with no type word, such as Bool.
    const TypeWord& w = type_word(row.kind);
    out += std::string("        ") + row.output + ": " + row.meaning + " (" +
           (style == TypeStyle::Python ? w.python : w.word) + ")\n";
  }
  return out;
}

const char* const kChgTypeCodes =
    "    CHG_TYPE 코드: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락,\n"
    "        6 기세상한, 7 기세상승, 8 기세하한, 9 기세하락\n";

const char* const kSecTypeCodes =
    "    SEC_TYPE 코드: ST 주권, EF 상장지수펀드(ETF), EN 상장지수증권(ETN), FS 외국주권,\n"
    "        DR 주식예탁증권, RT 부동산투자회사, IF 사회간접자본투융자회사, MF 투자회사, SC 선박투자회사\n";

std::string function_doc(const FunctionDoc& doc) {
  // The sections come in a fixed order: title, optional paths, optional notes, params, return
  // line, optional column list, optional code tables, optional examples.
  std::string out = "\n    " + doc.title + "\n\n";
  if (!doc.paths.empty()) out += "    API 경로: " + doc.paths + "\n\n";
  if (!doc.notes.empty()) out += doc.notes + "\n";
  out += doc.params;
  out += "    :return " + doc.returns + "\n";
  if (!doc.rows.empty()) out += "\n    결과 컬럼:\n" + column_doc(doc.rows, doc.types);
  if (!doc.codes.empty()) out += "\n" + doc.codes;
  if (!doc.examples.empty()) {
    out += "\n    예시:\n        >>> import ordane as od\n";
    for (const std::string& example : doc.examples) {
      // The code line, then its result lines.
      std::string_view rest = example;
      std::string_view prompt = "        >>> ";
      while (true) {
        const size_t end = rest.find('\n');
        out += std::string(prompt) + std::string(rest.substr(0, end)) + "\n";
        // When no line feed is left, find returns npos and substr(0, npos) has already written the
        // whole rest, so the loop ends after the last line.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
        prompt = "        ";
      }
    }
  }
  // The text ends in four spaces, the same way the raw-string docstrings of these modules end
  // before their closing delimiter.
  return out + "    ";
}

}  // namespace ordane::data
