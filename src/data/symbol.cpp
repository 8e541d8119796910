// ordane.data.stock.symbol: the stock and index directories of both markets,
// the market and security-type lookups and the name searches.
//
// Every function stands behind functools.cache, so a directory is fetched at
// most once per process and every caller shares the frame it returns.  The
// functions reach one another only through the memoised module-level names,
// which is what makes them all read the same directory objects.
#include "columns.hpp"

#include <string>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace ordane::data;
using rt::Arg;
using rt::Rule;
using namespace pybind11::literals;

namespace {

// ---- column tables and documentation ---------------------------------------------------

const std::vector<Row> kStockRows = {
    {"F16012", "ISIN", ColumnKind::Text, "ISIN 코드"},
    {"F16013", "SYMBOL", ColumnKind::Text, "단축코드 (예: \"005930\")"},
    {"F16002", "NAME", ColumnKind::Text, "종목명, 공백 제거"},
    {"F16004", "NAME_EN", ColumnKind::Text, "영문 종목명"},
    {"F34501", "SEC_TYPE", ColumnKind::Text, "증권그룹구분코드"},
    {"F18070", "ADMIN_ISSUE", ColumnKind::Int64, "통합시장조치코드"},
    {"", "MARKET", ColumnKind::Text, "시장구분, \"유가증권\" 또는 \"코스닥\""},
};

const std::vector<Row> kIndexRows = {
    {"F16013", "SYMBOL", ColumnKind::Text, "지수코드"},
    {"F16002", "NAME", ColumnKind::Text, "지수명, 공백 제거"},
    {"F16004", "NAME_EN", ColumnKind::Text, "영문 지수명"},
};

const char* const kAdminIssueCodes =
    "    ADMIN_ISSUE 코드: 0 정상, 10 시가결정중, 20 투자주의, 21 투자경고, 22 투자위험,\n"
    "        30 불성실공시, 40 투자유의, 50 관리종목, 60 거래정지, 61 매매거래중단, 70 정리매매,\n"
    "        80 단기과열, 89 공매도금지, 91 기타\n";

// A directory's documentation: its column list, code tables and example
// filled in around the title, paths and result of `doc`.
FunctionDoc stock_directory_doc(const std::string& function, FunctionDoc doc) {
  doc.rows = kStockRows;
  doc.codes = std::string(kSecTypeCodes) + kAdminIssueCodes;
  doc.examples = {"df = od." + function + "()"};
  return doc;
}

// `market_note`: what the MARKET column holds.
FunctionDoc index_directory_doc(const std::string& function, const std::string& market_note, FunctionDoc doc) {
  doc.rows = kIndexRows;
  doc.codes = "    MARKET: " + market_note + "\n";
  doc.examples = {"df = od." + function + "()"};
  return doc;
}

// ---- helpers ------------------------------------------------------------------------

// Names are compared without blanks; only U+0020 is dropped, literally.
py::object remove_blanks(py::object names) {
  return names.attr("str").attr("replace")(" ", "", "regex"_a = false);
}

// pandas takes a frame whose only holder is the caller of __setitem__ for a
// temporary of a chained assignment and warns; a frame held only by C++ looks
// like one, so a second reference is held for the assignment.
void set_column(const py::object& df, const char* name, const py::object& value) {
  rt::set_item(df, py::str(name), value);
}

py::object concat_rows(rt::Call& c, py::object first, py::object second) {
  py::list frames;
  frames.append(std::move(first));
  frames.append(std::move(second));
  return c.global("pd").attr("concat")(frames);
}

[[noreturn]] void raise_unlisted(const py::object& symbol) {
  rt::raise_with_arg(PyExc_ValueError,
                     rt::concat({py::str("symbol=\""), symbol, py::str("\" : 알 수 없는 종목코드입니다")}));
}

// Membership among the column's values by equality, never by index label; a
// missing value equals nothing.
bool column_has(const py::object& column, const py::object& value) {
  return rt::truth(column.attr("__eq__")(value).attr("any")());
}

// symbol_kospi_stock, symbol_kosdaq_index, ...
std::string directory_name(const Market& market, const char* kind) {
  return std::string("symbol_") + market.key + "_" + kind;
}

// ---- directories ------------------------------------------------------------------

py::object stock_directory(rt::Call& c, const ColumnTable& table, const Market& market) {
  py::object df = request(c, service_path(market, Segment::Stock, "code_info"), py::handle(), table, "ISIN");
  set_column(df, "MARKET", py::str(market.name));
  set_column(df, "MARKET", df["MARKET"].attr("astype")("string"));
  set_column(df, "NAME", remove_blanks(df["NAME"]));
  return df;
}

py::object index_directory(rt::Call& c, const ColumnTable& table, const Market& market) {
  // No sort key: the service's order of indices is kept.
  py::object df = request(c, service_path(market, Segment::Index, "code_info"), py::handle(), table);
  set_column(df, "NAME", remove_blanks(df["NAME"]));
  return df;
}

py::object symbol_stock(rt::Call& c) {
  py::object kospi = c.global("symbol_kospi_stock")();
  py::object kosdaq = c.global("symbol_kosdaq_stock")();
  py::object df = concat_rows(c, kospi, kosdaq);
  // Stable, so a code listed in both markets keeps its KOSPI row first.
  df = df.attr("sort_values")("ISIN", "kind"_a = "stable", "na_position"_a = "last").attr("reset_index")("drop"_a = true);
  set_column(df, "NAME", remove_blanks(df["NAME"]));
  return df;
}

py::object symbol_index(rt::Call& c) {
  // MARKET goes into the memoised directories themselves, not into copies.
  py::object kospi = c.global("symbol_kospi_index")();
  set_column(kospi, "MARKET", py::str(kKospi));
  py::object kosdaq = c.global("symbol_kosdaq_index")();
  set_column(kosdaq, "MARKET", py::str(kKosdaq));
  py::object df = concat_rows(c, kospi, kosdaq).attr("reset_index")("drop"_a = true);
  py::list columns;
  for (const char* name : {"SYMBOL", "NAME", "NAME_EN", "MARKET"}) columns.append(py::str(name));
  return df[columns];
}

// ---- lookups and searches ---------------------------------------------------------

py::object get_stock_market(rt::Call& c, Arg<"symbol"> symbol) {
  py::object kospi = c.global("symbol_kospi_stock")();
  if (column_has(kospi["SYMBOL"], symbol)) return py::str(kKospi);
  // The KOSDAQ directory is fetched only once a code is missing from KOSPI.
  py::object kosdaq = c.global("symbol_kosdaq_stock")();
  if (column_has(kosdaq["SYMBOL"], symbol)) return py::str(kKosdaq);
  raise_unlisted(symbol);
}

py::object get_stock_type(rt::Call& c, Arg<"symbol"> symbol) {
  py::object df = c.global("symbol_stock")();
  py::object rows = df[df["SYMBOL"].attr("__eq__")(symbol)];
  // A code listed in both markets is ambiguous here and counts as unknown.
  if (py::len(rows) != 1) raise_unlisted(symbol);
  py::object value = rows["SEC_TYPE"].attr("iloc")[py::int_(0)];
  if (!PyUnicode_CheckExact(value.ptr())) {
    rt::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "str", Py_TYPE(value.ptr())->tp_name);
  }
  return value;
}

py::object search_names(rt::Call& c, const char* directory, const py::object& keyword_list) {
  py::object df = c.global(directory)();
  for (py::handle keyword : keyword_list) {
    // The keyword is a regular expression on purpose; ".*" lets it match anywhere.
    py::object pattern = rt::concat({py::str(".*"), py::str(keyword), py::str(".*")});
    py::object mask = df["NAME"].attr("str").attr("match")(pattern);
    df = df[mask].attr("reset_index")("drop"_a = true);
  }
  return df;
}

}  // namespace

ORDANE_MODULE(symbol, m) {
  rt::ModuleBuilder mb(m);
  mb.set("__module_order__", py::int_(1));
  mb.set_all({"symbol_stock", "symbol_kospi_stock", "symbol_kosdaq_stock", "get_stock_market", "get_stock_type",
              "symbol_search_stock", "symbol_index", "symbol_kospi_index", "symbol_kosdaq_index",
              "symbol_search_index"});
  mb.from_import("functools", {"cache"});
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.from_import("ordane.data._core_", {"call_api"});

  // Each name is bound to the memoised function only; the plain one stays
  // reachable as __wrapped__.
  auto def_cached = [&mb](rt::FunctionDef def) {
    std::string name = def.name;
    py::object memoised = mb.globals()["cache"](mb.make(std::move(def)));
    mb.set(name.c_str(), memoised);
  };
  auto directory = [&def_cached](std::string name, const FunctionDoc& doc, rt::Body body) {
    def_cached({.name = std::move(name),
                .params = {},
                .returns = "pd.DataFrame",
                .doc = function_doc(doc),
                .body = std::move(body),
                .kind = rt::Kind::NoArgs});
  };
  auto stock_table = std::make_shared<const ColumnTable>(kStockRows);
  auto index_table = std::make_shared<const ColumnTable>(kIndexRows);

  for (const Market& market : kMarkets) {
    const std::string name = directory_name(market, "stock");
    const std::string market_name = market.name;
    directory(name,
              stock_directory_doc(name, {.title = market_name + "시장 종목 목록 조회",
                                         .paths = std::string(market.stock) + "code_info",
                                         .returns = "pd.DataFrame: " + market_name + "시장 종목 목록 (ISIN 순)"}),
              [stock_table, &market](rt::Call& c) { return stock_directory(c, *stock_table, market); });
  }
  directory("symbol_stock",
            stock_directory_doc("symbol_stock", {.title = "전체(유가증권, 코스닥) 종목 목록 조회",
                                                 .paths = paths_doc(Segment::Stock, "code_info"),
                                                 .returns = "pd.DataFrame: 전체 종목 목록 (ISIN 순)"}),
            symbol_stock);
  for (const Market& market : kMarkets) {
    const std::string name = directory_name(market, "index");
    const std::string market_name = market.name;
    directory(name,
              index_directory_doc(name, "\"" + market_name + "\" (symbol_index 호출 후 추가됨)",
                                  {.title = market_name + "시장 지수 목록 조회",
                                   .paths = std::string(market.index) + "code_info",
                                   .returns = "pd.DataFrame: " + market_name + "시장 지수 목록 (서비스 순서)"}),
              [index_table, &market](rt::Call& c) { return index_directory(c, *index_table, market); });
  }
  directory("symbol_index",
            index_directory_doc("symbol_index", "시장구분, \"유가증권\" 또는 \"코스닥\" (object)",
                                {.title = "전체(유가증권, 코스닥) 지수 목록 조회",
                                 .paths = paths_doc(Segment::Index, "code_info"),
                                 .returns = "pd.DataFrame: 전체 지수 목록 (유가증권 지수 다음 코스닥 지수)"}),
            symbol_index);
  const char* const symbol_param = "    :param str symbol: 종목 단축코드 (예: \"005930\")\n";
  def_cached({.name = "get_stock_market",
              .params = {rt::required("symbol", "str", Rule::ExactStr)},
              .returns = "str",
              .doc = function_doc(
                  {.title = "종목코드의 시장구분 조회",
                   .notes = "    유가증권시장 종목 목록에 있으면 \"유가증권\", 없고 코스닥시장 종목 목록에 있으면 "
                            "\"코스닥\"을 반환한다.\n"
                            "    두 목록 어디에도 없으면 ValueError 발생.\n",
                   .params = symbol_param,
                   .returns = "str: \"유가증권\" 또는 \"코스닥\"",
                   .examples = {"od.get_stock_market(\"005930\")\n'유가증권'"}}),
              .body = get_stock_market});
  def_cached({.name = "get_stock_type",
              .params = {rt::required("symbol", "str", Rule::ExactStr)},
              .returns = "str",
              .doc = function_doc({.title = "종목코드의 증권그룹구분코드 조회",
                                   .notes = "    전체 종목 목록에서 종목코드가 정확히 한 행일 때 그 SEC_TYPE 값을 반환한다.\n"
                                            "    없거나 여러 행이면 ValueError 발생.\n",
                                   .params = symbol_param,
                                   .returns = "str: 증권그룹구분코드",
                                   .codes = kSecTypeCodes,
                                   .examples = {"od.get_stock_type(\"005930\")\n'ST'"}}),
              .body = get_stock_type});
  // The name searches of the two directories.
  struct Search {
    const char* name;
    const char* directory;
    FunctionDoc doc;
  };
  const std::string keyword_param = "    :param str keyword_list: 검색 키워드 (여러 개 가능, 순서 무관)\n";
  const Search searches[] = {
      {.name = "symbol_search_stock",
       .directory = "symbol_stock",
       .doc = {.title = "종목명 검색",
               .notes = "    전체 종목 목록(symbol_stock)에서 종목명(NAME)이 모든 키워드를 포함하는 종목을 반환한다.\n"
                        "    키워드는 정규표현식으로 해석되며 대소문자를 구분한다. 종목명에는 공백이 없으므로 키워드도 붙여 쓴다.\n"
                        "    키워드가 없으면 전체 종목 목록을 반환한다.\n",
               .params = keyword_param,
               .returns = "pd.DataFrame: 검색된 종목 목록 (symbol_stock 과 같은 컬럼)",
               .examples = {"df = od.symbol_search_stock(\"삼성\")", "df = od.symbol_search_stock(\"한국\", \"금융\")"}}},
      {.name = "symbol_search_index",
       .directory = "symbol_index",
       .doc = {.title = "지수명 검색",
               .notes = "    전체 지수 목록(symbol_index)에서 지수명(NAME)이 모든 키워드를 포함하는 지수를 반환한다.\n"
                        "    키워드는 정규표현식으로 해석되며 대소문자를 구분한다. 지수명에는 공백이 없으므로 키워드도 붙여 쓴다.\n"
                        "    키워드가 없으면 전체 지수 목록을 반환한다.\n",
               .params = keyword_param,
               .returns = "pd.DataFrame: 검색된 지수 목록 (symbol_index 와 같은 컬럼)",
               .examples = {"df = od.symbol_search_index(\"코스피\")", "df = od.symbol_search_index(\"200\", \"IT\")"}}},
  };
  for (const Search& s : searches) {
    def_cached({.name = s.name,
                .params = {rt::required("keyword_list", "str")},
                .returns = "pd.DataFrame",
                .doc = function_doc(s.doc),
                .body = [directory = s.directory](rt::Call& c, Arg<"keyword_list"> keywords) {
                  return search_names(c, directory, keywords);
                },
                .kind = rt::Kind::VarArgs});
  }
}
