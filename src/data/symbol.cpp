// ordane.data.stock.symbol: the stock and index directories of both markets,
// the market and security-type lookups and the name searches.
//
// Every function stands behind functools.cache, so a directory is fetched at
// most once per process and every caller shares the frame it returns.  The
// functions reach one another only through the memoised module-level names,
// which is what makes them all read the same directory objects.
#include "columns.hpp"
#include "ordane_rt/runtime.hpp"

#include <string>

namespace rt = ordane::rt;
namespace py = pybind11;
using ordane::data::Column;
using ordane::data::ColType;
using ordane::data::kKosdaq;
using ordane::data::kKospi;
using rt::Rule;
using namespace pybind11::literals;

namespace {

// ---- documentation texts ------------------------------------------------------

const std::string kStockColumnsDoc = R"(
        ISIN: ISIN 코드 (string)
        SYMBOL: 단축코드 (예: "005930") (string)
        NAME: 종목명, 공백 제거 (string)
        NAME_EN: 영문 종목명 (string)
        SEC_TYPE: 증권그룹구분코드 (string)
            ST: 주권
            EF: 상장지수펀드(ETF)
            EN: 상장지수증권(ETN)
            FS: 외국주권
            DR: 주식예탁증권
            RT: 부동산투자회사
            IF: 사회간접자본투융자회사
            MF: 투자회사
            SC: 선박투자회사
        ADMIN_ISSUE: 통합시장조치코드 (int64)
            0: 정상
            10: 시가결정중
            20: 투자주의
            21: 투자경고
            22: 투자위험
            30: 불성실공시
            40: 투자유의
            50: 관리종목
            60: 거래정지
            61: 매매거래중단
            70: 정리매매
            80: 단기과열
            89: 공매도금지
            91: 기타
        MARKET: 시장구분, "유가증권" 또는 "코스닥" (string))";

const std::string kSecTypeDoc = R"(
            ST: 주권
            EF: 상장지수펀드(ETF)
            EN: 상장지수증권(ETN)
            FS: 외국주권
            DR: 주식예탁증권
            RT: 부동산투자회사
            IF: 사회간접자본투융자회사
            MF: 투자회사
            SC: 선박투자회사)";

const std::string kIndexColumnsDoc = R"(
        SYMBOL: 지수코드 (string)
        NAME: 지수명, 공백 제거 (string)
        NAME_EN: 영문 지수명 (string))";

std::string stock_doc(const std::string& title, const std::string& paths, const std::string& order,
                      const std::string& example) {
  return "\n    " + title + "\n\n    API 경로: " + paths + "\n\n    :return pd.DataFrame: " + order + kStockColumnsDoc +
         "\n\n    예시:\n        >>> import ordane as od\n        >>> df = od." + example + "()\n    ";
}

std::string index_doc(const std::string& title, const std::string& paths, const std::string& order,
                      const std::string& extra, const std::string& example) {
  return "\n    " + title + "\n\n    API 경로: " + paths + "\n\n    :return pd.DataFrame: " + order + kIndexColumnsDoc +
         extra + "\n\n    예시:\n        >>> import ordane as od\n        >>> df = od." + example + "()\n    ";
}

const std::string kGetStockMarketDoc = R"(
    종목코드의 시장구분 조회

    유가증권시장 종목 목록에 있으면 "유가증권", 없고 코스닥시장 종목 목록에 있으면 "코스닥"을 반환한다.
    두 목록 어디에도 없으면 ValueError 발생.

    :param str symbol: 종목 단축코드 (예: "005930")
    :return str: "유가증권" 또는 "코스닥"

    예시:
        >>> import ordane as od
        >>> od.get_stock_market("005930")
        '유가증권'
    )";

const std::string kGetStockTypeDoc = R"(
    종목코드의 증권그룹구분코드 조회

    전체 종목 목록에서 종목코드가 정확히 한 행일 때 그 SEC_TYPE 값을 반환한다.
    없거나 여러 행이면 ValueError 발생.

    :param str symbol: 종목 단축코드 (예: "005930")
    :return str: 증권그룹구분코드)" + kSecTypeDoc + R"(

    예시:
        >>> import ordane as od
        >>> od.get_stock_type("005930")
        'ST'
    )";

const std::string kSearchStockDoc = R"(
    종목명 검색

    전체 종목 목록(symbol_stock)에서 종목명(NAME)이 모든 키워드를 포함하는 종목을 반환한다.
    키워드는 정규표현식으로 해석되며 대소문자를 구분한다. 종목명에는 공백이 없으므로 키워드도 붙여 쓴다.
    키워드가 없으면 전체 종목 목록을 반환한다.

    :param str keyword_list: 검색 키워드 (여러 개 가능, 순서 무관)
    :return pd.DataFrame: 검색된 종목 목록 (symbol_stock 과 같은 컬럼)

    예시:
        >>> import ordane as od
        >>> df = od.symbol_search_stock("삼성")
        >>> df = od.symbol_search_stock("한국", "금융")
    )";

const std::string kSearchIndexDoc = R"(
    지수명 검색

    전체 지수 목록(symbol_index)에서 지수명(NAME)이 모든 키워드를 포함하는 지수를 반환한다.
    키워드는 정규표현식으로 해석되며 대소문자를 구분한다. 지수명에는 공백이 없으므로 키워드도 붙여 쓴다.
    키워드가 없으면 전체 지수 목록을 반환한다.

    :param str keyword_list: 검색 키워드 (여러 개 가능, 순서 무관)
    :return pd.DataFrame: 검색된 지수 목록 (symbol_index 와 같은 컬럼)

    예시:
        >>> import ordane as od
        >>> df = od.symbol_search_index("코스피")
        >>> df = od.symbol_search_index("200", "IT")
    )";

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
  py::str head("symbol=\"");
  py::str tail("\" : 알 수 없는 종목코드입니다");
  py::object message = head.attr("__add__")(symbol).attr("__add__")(tail);
  rt::raise_with_arg(PyExc_ValueError, message);
}

// Membership among the column's values by equality, never by index label; a
// missing value equals nothing.
bool column_has(const py::object& column, const py::object& value) {
  return py::bool_(column.attr("__eq__")(value).attr("any")());
}

// ---- directories ------------------------------------------------------------------

py::object stock_directory(rt::Call& c, const char* path, const char* market) {
  py::list info = ordane::data::column_info({
      {"F16012", "ISIN", ColType::String},
      {"F16013", "SYMBOL", ColType::String},
      {"F16002", "NAME", ColType::String},
      {"F16004", "NAME_EN", ColType::String},
      {"F34501", "SEC_TYPE", ColType::String},
      {"F18070", "ADMIN_ISSUE", ColType::Int64},
      {"", "MARKET", ColType::String},
  });
  py::object df = c.global("call_api")(path, "column_info"_a = info, "sort_key"_a = "ISIN");
  set_column(df, "MARKET", py::str(market));
  set_column(df, "MARKET", df["MARKET"].attr("astype")("string"));
  set_column(df, "NAME", remove_blanks(df["NAME"]));
  return df;
}

py::object index_directory(rt::Call& c, const char* path) {
  py::list info = ordane::data::column_info({
      {"F16013", "SYMBOL", ColType::String},
      {"F16002", "NAME", ColType::String},
      {"F16004", "NAME_EN", ColType::String},
  });
  // No sort key: the service's order of indices is kept.
  py::object df = c.global("call_api")(path, "column_info"_a = info);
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

py::object get_stock_market(rt::Call& c) {
  const py::object& symbol = c[0];
  py::object kospi = c.global("symbol_kospi_stock")();
  if (column_has(kospi["SYMBOL"], symbol)) return py::str(kKospi);
  // The KOSDAQ directory is fetched only once a code is missing from KOSPI.
  py::object kosdaq = c.global("symbol_kosdaq_stock")();
  if (column_has(kosdaq["SYMBOL"], symbol)) return py::str(kKosdaq);
  raise_unlisted(symbol);
}

py::object get_stock_type(rt::Call& c) {
  const py::object& symbol = c[0];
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
    py::object text = PyUnicode_Check(keyword.ptr()) ? py::reinterpret_borrow<py::object>(keyword) : py::str(keyword);
    // The keyword is a regular expression on purpose; ".*" lets it match anywhere.
    py::object pattern = py::str(".*").attr("__add__")(text).attr("__add__")(py::str(".*"));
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
  auto directory = [](const char* name, std::string doc, rt::Body body) {
    return rt::FunctionDef{.name = name,
                           .params = {},
                           .returns = "pd.DataFrame",
                           .doc = std::move(doc),
                           .body = std::move(body),
                           .kind = rt::Kind::NoArgs};
  };

  def_cached(directory("symbol_kospi_stock",
                       stock_doc("유가증권시장 종목 목록 조회", "/stock/m001/code_info", "유가증권시장 종목 목록 (ISIN 순)",
                                 "symbol_kospi_stock"),
                       [](rt::Call& c) { return stock_directory(c, "/stock/m001/code_info", kKospi); }));
  def_cached(directory("symbol_kosdaq_stock",
                       stock_doc("코스닥시장 종목 목록 조회", "/stock/m003/code_info", "코스닥시장 종목 목록 (ISIN 순)",
                                 "symbol_kosdaq_stock"),
                       [](rt::Call& c) { return stock_directory(c, "/stock/m003/code_info", kKosdaq); }));
  def_cached(directory("symbol_stock",
                       stock_doc("전체(유가증권, 코스닥) 종목 목록 조회", "/stock/m001/code_info, /stock/m003/code_info",
                                 "전체 종목 목록 (ISIN 순)", "symbol_stock"),
                       symbol_stock));
  def_cached(directory("symbol_kospi_index",
                       index_doc("유가증권시장 지수 목록 조회", "/stock/m002/code_info", "유가증권시장 지수 목록 (서비스 순서)",
                                 "\n        MARKET: \"유가증권\" (symbol_index 호출 후 추가됨)", "symbol_kospi_index"),
                       [](rt::Call& c) { return index_directory(c, "/stock/m002/code_info"); }));
  def_cached(directory("symbol_kosdaq_index",
                       index_doc("코스닥시장 지수 목록 조회", "/stock/m004/code_info", "코스닥시장 지수 목록 (서비스 순서)",
                                 "\n        MARKET: \"코스닥\" (symbol_index 호출 후 추가됨)", "symbol_kosdaq_index"),
                       [](rt::Call& c) { return index_directory(c, "/stock/m004/code_info"); }));
  def_cached(directory("symbol_index",
                       index_doc("전체(유가증권, 코스닥) 지수 목록 조회", "/stock/m002/code_info, /stock/m004/code_info",
                                 "전체 지수 목록 (유가증권 지수 다음 코스닥 지수)",
                                 "\n        MARKET: 시장구분, \"유가증권\" 또는 \"코스닥\" (object)", "symbol_index"),
                       symbol_index));
  def_cached({.name = "get_stock_market",
              .params = {rt::required("symbol", "str", Rule::ExactStr)},
              .returns = "str",
              .doc = kGetStockMarketDoc,
              .body = get_stock_market});
  def_cached({.name = "get_stock_type",
              .params = {rt::required("symbol", "str", Rule::ExactStr)},
              .returns = "str",
              .doc = kGetStockTypeDoc,
              .body = get_stock_type});
  def_cached({.name = "symbol_search_stock",
              .params = {rt::required("keyword_list", "str")},
              .returns = "pd.DataFrame",
              .doc = kSearchStockDoc,
              .body = [](rt::Call& c, rt::Arg<"keyword_list"> keywords) {
                return search_names(c, "symbol_stock", keywords);
              },
              .kind = rt::Kind::VarArgs});
  def_cached({.name = "symbol_search_index",
              .params = {rt::required("keyword_list", "str")},
              .returns = "pd.DataFrame",
              .doc = kSearchIndexDoc,
              .body = [](rt::Call& c, rt::Arg<"keyword_list"> keywords) {
                return search_names(c, "symbol_index", keywords);
              },
              .kind = rt::Kind::VarArgs});
}
