// ordane.data.stock.daily: daily series of one stock (prices, block trades,
// short selling, lending, margin balances) and of one sector index (prices,
// net trading by investor type).
//
// Every per-stock series is a public dispatcher (market lookup -> service path)
// over a private request builder that makes the one service request; both are
// generated from the same few lines per series below.
#include "columns.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rt = ordane::rt;
namespace py = pybind11;
using ordane::data::Column;
using ordane::data::ColType;
using rt::Rule;
using namespace pybind11::literals;

namespace {

constexpr const char* kDateFormat = "%Y%m%d";
constexpr const char* kKospiStockSegment = "/stock/m001/";
constexpr const char* kKosdaqStockSegment = "/stock/m003/";
constexpr const char* kKospiIndexSegment = "/stock/m002/";
constexpr const char* kKosdaqIndexSegment = "/stock/m004/";
constexpr const char* kInvestorMarketMessage = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함";

// One row of a column table: the ColumnInfo triple and its meaning for the documentation.
struct Row {
  Column column;
  const char* meaning;
};

const char* type_word(ColType type) {
  switch (type) {
    case ColType::String: return "string";
    case ColType::Int64: return "int64";
    case ColType::Float64: return "float64";
    case ColType::DateTime: return "datetime";
    case ColType::Time: return "time";
  }
  return "";
}

// A column-information list kept as prototype triples. Each call gets a new
// list of new triples, except the module's shared text-typed entries, which
// are handed out by identity (they are built once, at start-up).
class ColumnTable {
 public:
  ColumnTable(const std::vector<Row>& rows, const std::vector<py::object>& shared) {
    for (const Row& row : rows) {
      py::tuple entry = ordane::data::column_entry(row.column);
      bool is_shared = false;
      for (const py::object& s : shared) {
        if (rt::equals(s, entry)) {
          entry = py::reinterpret_borrow<py::tuple>(s);
          is_shared = true;
          break;
        }
      }
      entries_.push_back({entry, is_shared});
    }
  }

  py::list fresh() const {
    py::list out(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      const auto& [entry, is_shared] = entries_[i];
      py::object item = is_shared ? py::object(entry) : py::make_tuple(entry[0], entry[1], entry[2]);
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return out;
  }

 private:
  std::vector<std::pair<py::tuple, bool>> entries_;
};

// The documentation lines of a column table: "    NAME: meaning (type)".
std::string column_doc(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) {
    out += "        ";
    out += row.column.output;
    out += ": ";
    out += row.meaning;
    out += " (";
    out += type_word(row.column.type);
    out += ")\n";
  }
  return out;
}

// ---- column tables ------------------------------------------------------------

const Row kDate{{"F12506", "DATE", ColType::DateTime}, "일자"};
const Row kSymbolStock{{"F16013", "SYMBOL", ColType::String}, "종목 단축코드"};
const Row kSymbolIndex{{"F16013", "SYMBOL", ColType::String}, "업종 코드"};
const Column kExEvent{"F16073", "EX_EVENT", ColType::String};
const Column kChgTypeNotadj{"F30703", "CHG_TYPE_NOTADJ", ColType::String};

const std::vector<Row> kDailyStockRows = {
    kDate,
    kSymbolStock,
    {{"F15009", "OPEN", ColType::Int64}, "시가, 수정주가"},
    {{"F15010", "HIGH", ColType::Int64}, "고가, 수정주가"},
    {{"F15011", "LOW", ColType::Int64}, "저가, 수정주가"},
    {{"F15001", "CLOSE", ColType::Int64}, "종가, 수정주가"},
    {{"F15015", "VOLUME", ColType::Int64}, "거래량"},
    {{"F15023", "AMOUNT", ColType::Int64}, "거래대금"},
    {{"F15472", "CHG", ColType::Int64}, "대비, 수정주가"},
    {{"F15004", "CHG_PCT", ColType::Float64}, "등락률, 수정주가"},
    {{"F15006", "CHG_TYPE", ColType::Int64}, "등락구분 코드, 수정주가"},
    {kExEvent, "권리락/배당락 구분 코드"},
    {{"F30704", "OPEN_NOTADJ", ColType::Int64}, "시가, 실제주가"},
    {{"F30705", "HIGH_NOTADJ", ColType::Int64}, "고가, 실제주가"},
    {{"F30706", "LOW_NOTADJ", ColType::Int64}, "저가, 실제주가"},
    {{"F30700", "CLOSE_NOTADJ", ColType::Int64}, "종가, 실제주가"},
    {{"F30701", "CHG_NOTADJ", ColType::Int64}, "대비, 실제주가"},
    {{"F30702", "CHG_PCT_NOTADJ", ColType::Float64}, "등락률, 실제주가"},
    {kChgTypeNotadj, "등락구분 코드, 실제주가"},
    {{"F15028", "MARKETCAP", ColType::Int64}, "시가총액"},
    {{"F16143", "SHARES", ColType::Int64}, "상장주식수"},
};

const std::vector<Row> kBlockRows = {
    kDate,
    kSymbolStock,
    {{"F15001", "CLOSE", ColType::Int64}, "종가"},
    {{"F30712", "POSTHOUR_PRICE", ColType::Int64}, "시간외 단일가 가격"},
    {{"F15015", "VOLUME", ColType::Int64}, "당일 총 거래량"},
    {{"F33371", "PREHOUR_SUM", ColType::Int64}, "장전 시간외 거래량 합계"},
    {{"F33372", "REGULAR_SUM", ColType::Int64}, "정규장 거래량 합계"},
    {{"F33373", "POSTHOUR_SUM", ColType::Int64}, "장후 시간외 거래량 합계"},
    {{"F30600", "PREHOUR_CLOSING", ColType::Int64}, "장전 시간외 종가 거래량 (08:30~08:40)"},
    {{"F15292", "REGULAR", ColType::Int64}, "정규장 거래량 (09:00~15:30)"},
    {{"F15041", "POSTHOUR_CLOSING", ColType::Int64}, "장후 시간외 종가 거래량 (15:40~16:00)"},
    {{"F30718", "POSTHOUR_SINGLE", ColType::Int64}, "시간외 단일가 거래량 (16:00~18:00)"},
    {{"F30601", "PREHOUR_BLOCK", ColType::Int64}, "장전 시간외 대량매매 거래량 (08:00~09:00)"},
    {{"F30696", "REGULAR_BLOCK", ColType::Int64}, "장중 대량매매 거래량 (09:00~15:30)"},
    {{"F15085", "POSTHOUR_BLOCK", ColType::Int64}, "장후 시간외 대량매매 거래량 (15:40~18:00)"},
};

const std::vector<Row> kShortRows = {
    kDate,
    kSymbolStock,
    {{"F15015", "VOLUME", ColType::Int64}, "거래량"},
    {{"F15023", "AMOUNT", ColType::Int64}, "거래대금"},
    {{"F33094", "SHORT_VOLUME", ColType::Int64}, "공매도 거래량"},
    {{"F33095", "SHORT_AMOUNT", ColType::Int64}, "공매도 거래대금"},
    {{"F19296", "SHORT_VOLUME_ACC", ColType::Int64}, "공매도 잔고수량"},
    {{"F19297", "SHORT_AMOUNT_ACC", ColType::Int64}, "공매도 잔고금액"},
    {{"F19298", "SHORT_RATIO", ColType::Float64}, "공매도 잔고비중"},
    {{"F33291", "SHORT_AVG_PRICE", ColType::Int64}, "공매도 단순평균가격"},
};

const std::vector<Row> kLendRows = {
    kDate,
    kSymbolStock,
    {{"F34929", "LEND_VOLUME_NEW", ColType::Int64}, "대차 체결수량"},
    {{"F34930", "LEND_VOLUME_REPAY", ColType::Int64}, "대차 상환수량"},
    {{"F14214", "LEND_VOLUME_CHG", ColType::Int64}, "대차잔고 수량 전일대비"},
    {{"F31813", "LEND_VOLUME_PREV", ColType::Int64}, "전일 대차잔고 수량"},
    {{"F14212", "LEND_VOLUME_ACC", ColType::Int64}, "대차잔고 수량"},
    {{"F14216", "LEND_RATIO", ColType::Int64}, "대차잔고 비율"},
    {{"F14213", "LEND_AMOUNT_ACC", ColType::Int64}, "대차잔고 금액"},
    {{"F14215", "LEND_AMOUNT_CHG", ColType::Int64}, "대차잔고 금액 전일대비"},
};

const std::vector<Row> kMarginRows = {
    kDate,
    kSymbolStock,
    {{"F34529", "MARGIN_VOLUME_NEW", ColType::Int64}, "전일 신용융자 신규수량"},
    {{"F34530", "MARGIN_AMOUNT_NEW", ColType::Int64}, "전일 신용융자 신규금액"},
    {{"F34531", "MARGIN_VOLUME_REPAY", ColType::Int64}, "전일 신용융자 상환수량"},
    {{"F34532", "MARGIN_AMOUNT_REPAY", ColType::Int64}, "전일 신용융자 상환금액"},
    {{"F14218", "MARGIN_VOLUME", ColType::Int64}, "신용융자 잔고수량 전일대비"},
    {{"F14219", "MARGIN_AMOUNT", ColType::Int64}, "신용융자 잔고금액 전일대비"},
    {{"F14090", "MARGIN_VOLUME_ACC", ColType::Int64}, "신용융자 잔고수량"},
    {{"F14076", "MARGIN_AMOUNT_ACC", ColType::Int64}, "신용융자 잔고금액"},
    {{"F34533", "MARGIN_VOLUME_RATIO", ColType::Float64}, "전일 신용융자 공여율"},
    {{"F34534", "MARGIN_RATIO", ColType::Float64}, "전일 신용융자 잔고율"},
    {{"F34523", "MARGIN_SHORT_VOLUME_NEW", ColType::Int64}, "전일 신용대주 신규수량"},
    {{"F34524", "MARGIN_SHORT_AMOUNT_NEW", ColType::Int64}, "전일 신용대주 신규금액"},
    {{"F34525", "MARGIN_SHORT_VOLUME_REPAY", ColType::Int64}, "전일 신용대주 상환수량"},
    {{"F34526", "MARGIN_SHORT_AMOUNT_REPAY", ColType::Int64}, "전일 신용대주 상환금액"},
    {{"F14221", "MARGIN_SHORT_VOLUME", ColType::Int64}, "신용대주 잔고수량 전일대비"},
    {{"F14222", "MARGIN_SHORT_AMOUNT", ColType::Int64}, "신용대주 잔고금액 전일대비"},
    {{"F14081", "MARGIN_SHORT_VOLUME_ACC", ColType::Int64}, "신용대주 잔고수량"},
    {{"F14077", "MARGIN_SHORT_AMOUNT_ACC", ColType::Int64}, "신용대주 잔고금액"},
    {{"F34527", "MARGIN_SHORT_VOLUME_RATIO", ColType::Float64}, "전일 신용대주 공여율"},
    {{"F34528", "MARGIN_SHORT_RATIO", ColType::Float64}, "전일 신용대주 잔고율"},
};

const std::vector<Row> kIndexRows = {
    kDate,
    kSymbolIndex,
    {{"F15009", "OPEN", ColType::Float64}, "시가 지수"},
    {{"F15010", "HIGH", ColType::Float64}, "고가 지수"},
    {{"F15011", "LOW", ColType::Float64}, "저가 지수"},
    {{"F15001", "CLOSE", ColType::Float64}, "현재(종가) 지수"},
    {{"F15015", "VOLUME", ColType::Int64}, "거래량"},
    {{"F15023", "AMOUNT", ColType::Int64}, "거래대금"},
    {{"F15472", "CHG", ColType::Float64}, "대비"},
    {{"F15004", "CHG_PCT", ColType::Float64}, "등락률"},
    {{"F15006", "CHG_TYPE", ColType::Int64}, "등락구분 코드"},
    {{"F15028", "MARKETCAP", ColType::Int64}, "시가총액"},
    {{"F16143", "SHARES", ColType::Int64}, "상장주식수"},
    {{"F06023", "FOREIGN_RATIO", ColType::Float64}, "당일 외국인 보유비율"},
    {{"F30812", "FLOAT_MARKETCAP", ColType::Int64}, "유동 시가총액"},
    {{"F18417", "FLOAT_SHARES", ColType::Int64}, "유동주식수"},
    {{"F33094", "SHORT_VOLUME", ColType::Int64}, "공매도 거래량"},
    {{"F33095", "SHORT_AMOUNT", ColType::Int64}, "공매도 거래대금"},
};

// Investor-type service fields: a family code and a type code joined by "_".
struct InvestorFamily {
  const char* code;
  const char* measure;  // VOLUME or AMOUNT
  const char* side;     // BUY, SELL or NET
  const char* meaning;
};
struct InvestorType {
  const char* code;
  const char* name;
  const char* meaning;
};

const InvestorFamily kInvestorFamilies[] = {
    {"F06507", "VOLUME", "BUY", "매수량"},    {"F06505", "VOLUME", "SELL", "매도량"},
    {"F06508", "VOLUME", "NET", "순매수량"},  {"F06510", "AMOUNT", "BUY", "매수대금"},
    {"F06509", "AMOUNT", "SELL", "매도대금"}, {"F06511", "AMOUNT", "NET", "순매수대금"},
};

const InvestorType kInvestorTypes[] = {
    {"12", "ALL", "전체"},           {"08", "INS", "기관계"},          {"10", "IND", "개인"},
    {"11", "FOR", "외국인계"},       {"09", "ETC", "기타법인"},        {"01", "INS_SEC", "기관: 금융투자"},
    {"02", "INS_INS", "기관: 보험"}, {"03", "INS_ASM", "기관: 투신"},  {"04", "INS_BNK", "기관: 은행"},
    {"05", "INS_OTH", "기관: 기타금융"}, {"06", "INS_PNS", "기관: 연기금"}, {"13", "INS_PEF", "기관: 사모펀드"},
    {"07", "INS_ETC", "기관: 미분류"}, {"14", "FOR_REG", "등록외국인"}, {"15", "FOR_ETC", "기타외국인"},
};

// Keeps the texts that the generated investor rows point to.
struct InvestorNetRows {
  std::vector<std::string> texts;
  std::vector<Row> rows;

  InvestorNetRows() {
    rows = {kDate, kSymbolIndex};
    std::vector<std::pair<const InvestorFamily*, const InvestorType*>> picked;
    for (const InvestorFamily& family : kInvestorFamilies) {
      if (std::string(family.side) != "NET") continue;
      for (const InvestorType& type : kInvestorTypes) {
        if (std::string(type.name) == "ALL") continue;  // no net figure for all investors together
        picked.emplace_back(&family, &type);
      }
    }
    // Reserve first so that the c_str() pointers stay put.
    texts.reserve(picked.size() * 3);
    for (const auto& [family, type] : picked) {
      texts.push_back(std::string(family->code) + "_" + type->code);
      const char* service = texts.back().c_str();
      texts.push_back(std::string(family->measure) + "_" + family->side + "_" + type->name);
      const char* output = texts.back().c_str();
      texts.push_back(std::string(family->meaning) + ", " + type->meaning);
      rows.push_back({{service, output, ColType::Int64}, texts.back().c_str()});
    }
  }
};

// ---- documentation ------------------------------------------------------------

const char* const kChgTypeCodes =
    "    CHG_TYPE 코드: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락,\n"
    "        6 기세상한, 7 기세상승, 8 기세하한, 9 기세하락\n";
const char* const kExEventCodes =
    "    EX_EVENT 코드: \"00\" 해당없음, \"01\" 권리락, \"02\" 배당락, \"03\" 분배락,\n"
    "        \"04\" 권배락, \"05\" 중간배당락, \"06\" 권리중간배당락, \"07\" 권리분기배당락, \"99\" 기타\n";
const char* const kDateParams =
    "    :param DATE_IN start_date: 조회 시작일 (예: \"20230102\", \"2023-01-02\"). None이면 종료일 1년 전\n"
    "    :param DATE_IN end_date: 조회 종료일. None이면 오늘\n";

std::string stock_doc(const char* title, const char* endpoint, const char* function,
                      const std::vector<Row>& rows, const char* extra = "") {
  std::string doc = "\n    ";
  doc += title;
  doc += "\n\n    API 경로: ";
  doc += kKospiStockSegment;
  doc += endpoint;
  doc += " (유가증권), ";
  doc += kKosdaqStockSegment;
  doc += endpoint;
  doc += " (코스닥)\n\n    :param str symbol: 종목 단축코드 (예: \"005930\")\n";
  doc += kDateParams;
  doc += "    :return pd.DataFrame: 일자(DATE) 오름차순 데이터프레임\n\n    결과 컬럼:\n";
  doc += column_doc(rows);
  doc += extra;
  doc += "\n    예제:\n        >>> import ordane as od\n        >>> df = od.";
  doc += function;
  doc += "(\"005930\", \"2023-01-01\", \"2023-01-31\")\n    ";
  return doc;
}

// One line: the builders are documented through their public function.
std::string builder_doc(const char* public_name) {
  return std::string(public_name) + "의 요청 함수. url: 종목의 시장에 따라 정해지는 API 경로, 나머지 인수와 결과는 " +
         public_name + " 참고";
}

std::string index_doc(const char* title, const char* paths, const char* market_param, const char* example) {
  std::string doc = "\n    ";
  doc += title;
  doc += "\n\n    API 경로: ";
  doc += paths;
  doc += "\n\n";
  doc += market_param;
  doc += "    :param str symbol: 업종 코드 (예: \"1\")\n";
  doc += kDateParams;
  doc += "    :return pd.DataFrame: 일자(DATE) 오름차순 데이터프레임\n\n    결과 컬럼:\n";
  doc += column_doc(kIndexRows);
  doc += "\n";
  doc += kChgTypeCodes;
  doc += "\n    예제:\n        >>> import ordane as od\n        >>> df = ";
  doc += example;
  doc += "\n    ";
  return doc;
}

// ---- the request ----------------------------------------------------------------

// jcode, sdate, edate: the dates come from the package's date utility, read now.
py::dict date_payload(rt::Call& c, const py::object& symbol, const py::object& start_date,
                      const py::object& end_date) {
  auto dates = rt::unpack(c.global("_date2dt_startend")(start_date, end_date), 2);
  py::dict payload;
  payload["jcode"] = symbol;
  payload["sdate"] = dates[0].attr("strftime")(kDateFormat);
  payload["edate"] = dates[1].attr("strftime")(kDateFormat);
  return payload;
}

// The request builder of every daily series: url, symbol, start_date, end_date.
rt::Body request_builder(std::shared_ptr<const ColumnTable> table) {
  return [table](rt::Call& c) -> py::object {
    py::dict payload = date_payload(c, c[1], c[2], c[3]);
    py::list column_info = table->fresh();
    return c.global("call_api")(c[0], payload, "column_info"_a = column_info, "sort_key"_a = "DATE");
  };
}

// The per-stock dispatcher: the market lookup picks the service path handed to the builder.
rt::Body stock_dispatcher(const char* builder, const std::string& endpoint) {
  struct Paths {
    py::str kospi_market, kosdaq_market, kospi_path, kosdaq_path;
  };
  auto paths = std::make_shared<const Paths>(Paths{py::str(ordane::data::kKospi), py::str(ordane::data::kKosdaq),
                                                   py::str(kKospiStockSegment + endpoint),
                                                   py::str(kKosdaqStockSegment + endpoint)});
  return [paths, builder](rt::Call& c) -> py::object {
    const py::object& symbol = c[0];
    py::object market = c.global("get_stock_market")(symbol);
    if (rt::equals(market, paths->kospi_market)) return c.global(builder)(paths->kospi_path, symbol, c[1], c[2]);
    if (rt::equals(market, paths->kosdaq_market)) return c.global(builder)(paths->kosdaq_path, symbol, c[1], c[2]);
    // The lookup answers only the two market strings.
    return py::none();
  };
}

std::vector<rt::Param> stock_params() {
  return {rt::required("symbol", "str", Rule::ExactStr), rt::optional("start_date", "DATE_IN", py::none()),
          rt::optional("end_date", "DATE_IN", py::none())};
}

std::vector<rt::Param> builder_params() {
  return {rt::required("url", "str", Rule::ExactStr), rt::required("symbol", "str", Rule::ExactStr),
          rt::optional("start_date", "DATE_IN", py::none()), rt::optional("end_date", "DATE_IN", py::none())};
}

std::vector<rt::Param> market_params() {
  return {rt::required("market", "str", Rule::ExactStr), rt::required("symbol", "str", Rule::ExactStr),
          rt::optional("start_date", "DATE_IN", py::none()), rt::optional("end_date", "DATE_IN", py::none())};
}


}  // namespace

ORDANE_MODULE(daily, m) {
  rt::ModuleBuilder mb(m);

  // The module's text-typed ColumnInfo entries, one object each for the life of the module.
  const py::object symbol_entry = ordane::data::column_entry(kSymbolStock.column);
  const py::object ex_event_entry = ordane::data::column_entry(kExEvent);
  const py::object chg_type_notadj_entry = ordane::data::column_entry(kChgTypeNotadj);

  mb.set("__module_order__", py::int_(5));
  mb.set_all({"daily_stock", "daily_block_stock", "daily_short_stock", "daily_lend_stock", "daily_margin_stock",
              "daily_index", "daily_kospi_index", "daily_kosdaq_index", "daily_investor_index"});
  mb.import_as("datetime");
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.from_import("ordane._utils", {"_date2dt_startend"});
  mb.from_import("ordane.data._core_", {"call_api"});
  mb.from_import("ordane.data.stock.symbol", {"get_stock_market"});
  mb.from_import("ordane.types", {"DATE_IN"});

  // The per-stock series: private request builder, then its public dispatcher.
  struct StockSeries {
    const char* builder;
    const char* function;
    const char* endpoint;
    const char* title;
    const std::vector<Row>* rows;
    std::string extra_doc;
  };
  const std::string daily_codes = std::string("\n") + kChgTypeCodes + kExEventCodes;
  const StockSeries series[] = {
      {"_daily_stock", "daily_stock", "hist_info", "주식 일별 시세 (수정주가와 실제주가)", &kDailyStockRows, daily_codes},
      {"_daily_block_stock", "daily_block_stock", "mass_hist_info", "주식 일별 시간외/대량매매 거래량",
       &kBlockRows, ""},
      {"_daily_short_stock", "daily_short_stock", "short_hist_info", "주식 일별 공매도", &kShortRows, ""},
      {"_daily_lend_stock", "daily_lend_stock", "loan_hist_info", "주식 일별 대차거래", &kLendRows, ""},
      {"_daily_margin_stock", "daily_margin_stock", "credit_hist_info", "주식 일별 신용잔고", &kMarginRows, ""},
  };
  const std::vector<py::object> stock_shared = {symbol_entry, ex_event_entry, chg_type_notadj_entry};
  for (const StockSeries& s : series) {
    auto table = std::make_shared<const ColumnTable>(*s.rows, stock_shared);
    mb.def({.name = s.builder,
            .params = builder_params(),
            .returns = "pd.DataFrame",
            .doc = builder_doc(s.function),
            .body = request_builder(table)});
    mb.def({.name = s.function,
            .params = stock_params(),
            .returns = "pd.DataFrame",
            .doc = stock_doc(s.title, s.endpoint, s.function, *s.rows, s.extra_doc.c_str()),
            .body = stock_dispatcher(s.builder, s.endpoint)});
  }

  // Daily index prices.
  auto index_table = std::make_shared<const ColumnTable>(kIndexRows, std::vector<py::object>{symbol_entry});
  mb.def({.name = "_daily_index",
          .params = builder_params(),
          .returns = "pd.DataFrame",
          .doc = "\n    daily_index의 요청 함수\n\n"
                 "    :param str url: 업종 시장에 따라 정해지는 API 경로\n"
                 "    나머지 인수와 결과는 daily_index 참고\n    ",
          .body = request_builder(index_table)});
  struct IndexMarket {
    const char* function;
    const char* segment;
    const char* title;
  };
  const IndexMarket index_markets[] = {
      {"daily_kospi_index", kKospiIndexSegment, "유가증권 업종 일별 시세"},
      {"daily_kosdaq_index", kKosdaqIndexSegment, "코스닥 업종 일별 시세"},
  };
  for (const IndexMarket& im : index_markets) {
    const std::string path = std::string(im.segment) + "hist_info";
    const std::string example = std::string("od.") + im.function + "(\"1\", \"2023-01-01\", \"2023-01-31\")";
    auto path_text = std::make_shared<const py::str>(path);
    mb.def({.name = im.function,
            .params = stock_params(),
            .returns = "pd.DataFrame",
            .doc = index_doc(im.title, path.c_str(), "", example.c_str()),
            .body = [path_text](rt::Call& c) -> py::object {
              return c.global("_daily_index")(*path_text, c[0], c[1], c[2]);
            }});
  }
  {
    auto kospi = std::make_shared<const py::str>(ordane::data::kKospi);
    auto kosdaq = std::make_shared<const py::str>(ordane::data::kKosdaq);
    const std::string paths = std::string(kKospiIndexSegment) + "hist_info (유가증권), " + kKosdaqIndexSegment +
                              "hist_info (코스닥)";
    mb.def({.name = "daily_index",
            .params = market_params(),
            .returns = "pd.DataFrame",
            .doc = index_doc("업종 일별 시세", paths.c_str(),
                             "    :param str market: 시장 구분, \"유가증권\" 또는 \"코스닥\"\n",
                             "od.daily_index(\"유가증권\", \"1\", \"2023-01-01\", \"2023-01-31\")"),
            .body = [kospi, kosdaq](rt::Call& c) -> py::object {
              const py::object& market = c[0];
              // The market is tested before any date is read.
              if (rt::equals(market, *kospi)) return c.global("daily_kospi_index")(c[1], c[2], c[3]);
              if (rt::equals(market, *kosdaq)) return c.global("daily_kosdaq_index")(c[1], c[2], c[3]);
              ordane::data::raise_market_error(market);
            }});
  }

  // Daily net trading of an index by investor type.
  {
    static const InvestorNetRows investor_rows;  // the texts outlive every table built from them
    auto table = std::make_shared<const ColumnTable>(investor_rows.rows, std::vector<py::object>{symbol_entry});
    struct Choice {
      py::str kospi, kosdaq, kospi_path, kosdaq_path;
    };
    auto choice = std::make_shared<const Choice>(
        Choice{py::str(ordane::data::kKospi), py::str(ordane::data::kKosdaq),
               py::str(std::string(kKospiIndexSegment) + "invest_hist_info"),
               py::str(std::string(kKosdaqIndexSegment) + "invest_hist_info")});
    std::string doc = std::string("\n    업종 일별 투자자별 순매수\n\n    API 경로: ") + kKospiIndexSegment +
                      "invest_hist_info (유가증권), " + kKosdaqIndexSegment +
                      "invest_hist_info (코스닥)\n\n"
                      "    :param str market: 시장 구분, \"유가증권\" 또는 \"코스닥\"\n"
                      "    :param str symbol: 업종 코드 (예: \"1\")\n" +
                      kDateParams +
                      "    :return pd.DataFrame: 응답 순서 그대로의 데이터프레임\n\n    결과 컬럼:\n" +
                      column_doc(investor_rows.rows) +
                      "\n    예제:\n        >>> import ordane as od\n"
                      "        >>> df = od.daily_investor_index(\"유가증권\", \"1\", \"2023-01-01\", \"2023-01-31\")\n    ";
    mb.def({.name = "daily_investor_index",
            .params = market_params(),
            .returns = "pd.DataFrame",
            .doc = doc,
            .body = [table, choice](rt::Call& c) -> py::object {
              const py::object& market = c[0];
              // Here the dates are read before the market is tested.
              py::dict payload = date_payload(c, c[1], c[2], c[3]);
              py::list column_info = table->fresh();
              py::object path;
              if (rt::equals(market, choice->kospi)) {
                path = choice->kospi_path;
              } else if (rt::equals(market, choice->kosdaq)) {
                path = choice->kosdaq_path;
              } else {
                rt::raise(PyExc_ValueError, kInvestorMarketMessage);
              }
              return c.global("call_api")(path, payload, "column_info"_a = column_info);
            }});
  }
}
