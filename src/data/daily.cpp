// ordane.data.stock.daily: daily series of one stock (prices, block trades,
// short selling, lending, margin balances) and of one sector index (prices,
// net trading by investor type).
//
// Every per-stock series is a public dispatcher (market lookup -> service path)
// over a private request builder that makes the one service request; both come
// from one row of the series table below. The index prices are one IndexFunction
// row (builder, a function per market, the market switch).
#include "functions.hpp"

#include <span>
#include <string>
#include <vector>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace ordane::data;
using rt::Arg;
using rt::Rule;
using namespace pybind11::literals;

namespace {

// The strftime pattern gives eight digits with no separators; 2 January 2023 becomes "20230102",
// the form sent as sdate and edate.
constexpr const char* kDateFormat = "%Y%m%d";

// ---- column tables ------------------------------------------------------------

const Row kDate{"F12506", "DATE", ColumnKind::Date, "일자"};
// Both SYMBOL rows use the same field code and column name and differ only in description. Stock
// tables use the first one and index tables the second.
const Row kSymbolStock{"F16013", "SYMBOL", ColumnKind::Text, "종목 단축코드"};
const Row kSymbolIndex{"F16013", "SYMBOL", ColumnKind::Text, "업종 코드"};
// kExEvent and kChgTypeNotadj are named separately so the module can build one ColumnInfo entry
// from each and share it across every stock function.
const Row kExEvent{"F16073", "EX_EVENT", ColumnKind::Text, "권리락/배당락 구분 코드"};
const Row kChgTypeNotadj{"F30703", "CHG_TYPE_NOTADJ", ColumnKind::Text, "등락구분 코드, 실제주가"};

// daily_stock's column list: each Row pairs a service field code with an output column name, a
// ColumnKind and a description. It holds both adjusted columns and the _NOTADJ actual-price
// columns.
const std::vector<Row> kDailyStockRows = {
    kDate,
    kSymbolStock,
    {"F15009", "OPEN", ColumnKind::Int64, "시가, 수정주가"},
    {"F15010", "HIGH", ColumnKind::Int64, "고가, 수정주가"},
    {"F15011", "LOW", ColumnKind::Int64, "저가, 수정주가"},
    {"F15001", "CLOSE", ColumnKind::Int64, "종가, 수정주가"},
    {"F15015", "VOLUME", ColumnKind::Int64, "거래량"},
    {"F15023", "AMOUNT", ColumnKind::Int64, "거래대금"},
    {"F15472", "CHG", ColumnKind::Int64, "대비, 수정주가"},
    {"F15004", "CHG_PCT", ColumnKind::Float64, "등락률, 수정주가"},
    {"F15006", "CHG_TYPE", ColumnKind::Int64, "등락구분 코드, 수정주가"},
    kExEvent,
    {"F30704", "OPEN_NOTADJ", ColumnKind::Int64, "시가, 실제주가"},
    {"F30705", "HIGH_NOTADJ", ColumnKind::Int64, "고가, 실제주가"},
    {"F30706", "LOW_NOTADJ", ColumnKind::Int64, "저가, 실제주가"},
    {"F30700", "CLOSE_NOTADJ", ColumnKind::Int64, "종가, 실제주가"},
    {"F30701", "CHG_NOTADJ", ColumnKind::Int64, "대비, 실제주가"},
    {"F30702", "CHG_PCT_NOTADJ", ColumnKind::Float64, "등락률, 실제주가"},
    kChgTypeNotadj,
    {"F15028", "MARKETCAP", ColumnKind::Int64, "시가총액"},
    {"F16143", "SHARES", ColumnKind::Int64, "상장주식수"},
};

// Its block-trade volumes: kBlockVolumeRows after this head.
const Row kBlockHeadRows[] = {
    kDate,
    kSymbolStock,
    {"F15001", "CLOSE", ColumnKind::Int64, "종가"},
    {"F30712", "POSTHOUR_PRICE", ColumnKind::Int64, "시간외 단일가 가격"},
    {"F15015", "VOLUME", ColumnKind::Int64, "당일 총 거래량"},
};

// Its short selling: kShortSellingRows between this head and tail.
const Row kShortHeadRows[] = {kDate, kSymbolStock};
// The short-selling columns are put together at module setup in RowSet order: this head, then
// kShortSellingRows, then this tail.
const Row kShortTailRows[] = {
    {"F19296", "SHORT_VOLUME_ACC", ColumnKind::Int64, "공매도 잔고수량"},
    {"F19297", "SHORT_AMOUNT_ACC", ColumnKind::Int64, "공매도 잔고금액"},
    {"F19298", "SHORT_RATIO", ColumnKind::Float64, "공매도 잔고비중"},
    {"F33291", "SHORT_AVG_PRICE", ColumnKind::Int64, "공매도 단순평균가격"},
};

// The daily_lend_stock columns, read as-is through its single loan_hist_info request.
const std::vector<Row> kLendRows = {
    kDate,
    kSymbolStock,
    {"F34929", "LEND_VOLUME_NEW", ColumnKind::Int64, "대차 체결수량"},
    {"F34930", "LEND_VOLUME_REPAY", ColumnKind::Int64, "대차 상환수량"},
    {"F14214", "LEND_VOLUME_CHG", ColumnKind::Int64, "대차잔고 수량 전일대비"},
    {"F31813", "LEND_VOLUME_PREV", ColumnKind::Int64, "전일 대차잔고 수량"},
    {"F14212", "LEND_VOLUME_ACC", ColumnKind::Int64, "대차잔고 수량"},
    {"F14216", "LEND_RATIO", ColumnKind::Int64, "대차잔고 비율"},
    {"F14213", "LEND_AMOUNT_ACC", ColumnKind::Int64, "대차잔고 금액"},
    {"F14215", "LEND_AMOUNT_CHG", ColumnKind::Int64, "대차잔고 금액 전일대비"},
};

// The daily_margin_stock columns. Ratios are Float64 and volumes and amounts are Int64.
const std::vector<Row> kMarginRows = {
    kDate,
    kSymbolStock,
    {"F34529", "MARGIN_VOLUME_NEW", ColumnKind::Int64, "전일 신용융자 신규수량"},
    {"F34530", "MARGIN_AMOUNT_NEW", ColumnKind::Int64, "전일 신용융자 신규금액"},
    {"F34531", "MARGIN_VOLUME_REPAY", ColumnKind::Int64, "전일 신용융자 상환수량"},
    {"F34532", "MARGIN_AMOUNT_REPAY", ColumnKind::Int64, "전일 신용융자 상환금액"},
    {"F14218", "MARGIN_VOLUME", ColumnKind::Int64, "신용융자 잔고수량 전일대비"},
    {"F14219", "MARGIN_AMOUNT", ColumnKind::Int64, "신용융자 잔고금액 전일대비"},
    {"F14090", "MARGIN_VOLUME_ACC", ColumnKind::Int64, "신용융자 잔고수량"},
    {"F14076", "MARGIN_AMOUNT_ACC", ColumnKind::Int64, "신용융자 잔고금액"},
    {"F34533", "MARGIN_VOLUME_RATIO", ColumnKind::Float64, "전일 신용융자 공여율"},
    {"F34534", "MARGIN_RATIO", ColumnKind::Float64, "전일 신용융자 잔고율"},
    {"F34523", "MARGIN_SHORT_VOLUME_NEW", ColumnKind::Int64, "전일 신용대주 신규수량"},
    {"F34524", "MARGIN_SHORT_AMOUNT_NEW", ColumnKind::Int64, "전일 신용대주 신규금액"},
    {"F34525", "MARGIN_SHORT_VOLUME_REPAY", ColumnKind::Int64, "전일 신용대주 상환수량"},
    {"F34526", "MARGIN_SHORT_AMOUNT_REPAY", ColumnKind::Int64, "전일 신용대주 상환금액"},
    {"F14221", "MARGIN_SHORT_VOLUME", ColumnKind::Int64, "신용대주 잔고수량 전일대비"},
    {"F14222", "MARGIN_SHORT_AMOUNT", ColumnKind::Int64, "신용대주 잔고금액 전일대비"},
    {"F14081", "MARGIN_SHORT_VOLUME_ACC", ColumnKind::Int64, "신용대주 잔고수량"},
    {"F14077", "MARGIN_SHORT_AMOUNT_ACC", ColumnKind::Int64, "신용대주 잔고금액"},
    {"F34527", "MARGIN_SHORT_VOLUME_RATIO", ColumnKind::Float64, "전일 신용대주 공여율"},
    {"F34528", "MARGIN_SHORT_RATIO", ColumnKind::Float64, "전일 신용대주 잔고율"},
};

// Unlike the stock tables, the index price and change columns are Float64. This list is shared by
// the index builder, each per-market function and the daily_index switch.
const std::vector<Row> kIndexRows = {
    kDate,
    kSymbolIndex,
    {"F15009", "OPEN", ColumnKind::Float64, "시가 지수"},
    {"F15010", "HIGH", ColumnKind::Float64, "고가 지수"},
    {"F15011", "LOW", ColumnKind::Float64, "저가 지수"},
    {"F15001", "CLOSE", ColumnKind::Float64, "현재(종가) 지수"},
    {"F15015", "VOLUME", ColumnKind::Int64, "거래량"},
    {"F15023", "AMOUNT", ColumnKind::Int64, "거래대금"},
    {"F15472", "CHG", ColumnKind::Float64, "대비"},
    {"F15004", "CHG_PCT", ColumnKind::Float64, "등락률"},
    {"F15006", "CHG_TYPE", ColumnKind::Int64, "등락구분 코드"},
    {"F15028", "MARKETCAP", ColumnKind::Int64, "시가총액"},
    {"F16143", "SHARES", ColumnKind::Int64, "상장주식수"},
    {"F06023", "FOREIGN_RATIO", ColumnKind::Float64, "당일 외국인 보유비율"},
    {"F30812", "FLOAT_MARKETCAP", ColumnKind::Int64, "유동 시가총액"},
    {"F18417", "FLOAT_SHARES", ColumnKind::Int64, "유동주식수"},
    {"F33094", "SHORT_VOLUME", ColumnKind::Int64, "공매도 거래량"},
    {"F33095", "SHORT_AMOUNT", ColumnKind::Int64, "공매도 거래대금"},
};

// ---- documentation ------------------------------------------------------------

const char* const kExEventCodes =
    "    EX_EVENT 코드: \"00\" 해당없음, \"01\" 권리락, \"02\" 배당락, \"03\" 분배락,\n"
    "        \"04\" 권배락, \"05\" 중간배당락, \"06\" 권리중간배당락, \"07\" 권리분기배당락, \"99\" 기타\n";
// The documentation text shared by stock and index docs. The None behaviour it describes is
// carried out by _date2dt_startend, which date_payload calls.
const char* const kDateParams =
    "    :param DATE_IN start_date: 조회 시작일 (예: \"20230102\", \"2023-01-02\"). None이면 종료일 1년 전\n"
    "    :param DATE_IN end_date: 조회 종료일. None이면 오늘\n";
const char* const kMarketParam = "    :param str market: 시장 구분, \"유가증권\" 또는 \"코스닥\"\n";
const char* const kIndexParam = "    :param str symbol: 업종 코드 (예: \"1\")\n";
// The return text for every series sorted with sort_key "DATE". daily_investor_index, which has no
// sort key, uses its own text.
const char* const kAscending = "pd.DataFrame: 일자(DATE) 오름차순 데이터프레임";
// These are inserted verbatim as trailing arguments. For example, the daily_stock example becomes
// df = od.daily_stock("005930", "2023-01-01", "2023-01-31").
const char* const kExampleDates = "\"2023-01-01\", \"2023-01-31\"";

// One line: the builders are documented through their public function.
std::string builder_doc(const char* public_name) {
  // Example: builder_doc("daily_stock") names daily_stock as the public function to consult for
  // the other arguments and the result.
  return std::string(public_name) + "의 요청 함수. url: 종목의 시장에 따라 정해지는 API 경로, 나머지 인수와 결과는 " +
         public_name + " 참고";
}

// ---- the request ----------------------------------------------------------------

// jcode, sdate, edate: the dates come from the package's date utility, read now.
py::dict date_payload(rt::Call& c, Arg<"symbol"> symbol, Arg<"start_date"> start_date, Arg<"end_date"> end_date) {
  // _date2dt_startend is looked up in the module globals on each call, and rt::unpack expects
  // exactly two values back, start and end.
  auto dates = rt::unpack(c.global("_date2dt_startend")(start_date, end_date), 2);
  py::dict payload;
  // The symbol is stored as given under jcode, and each date is formatted with kDateFormat.
  payload["jcode"] = symbol;
  payload["sdate"] = dates[0].attr("strftime")(kDateFormat);
  payload["edate"] = dates[1].attr("strftime")(kDateFormat);
  return payload;
}

std::vector<rt::Param> date_params() {
  // Both dates are optional DATE_IN values with a None default. The list is built anew on each
  // call, so callers can move from it.
  return {rt::optional("start_date", "DATE_IN", py::none()), rt::optional("end_date", "DATE_IN", py::none())};
}

// The leading text parameters, then the two dates.
std::vector<rt::Param> params(std::initializer_list<const char*> texts) {
  // Example: params({"market", "symbol"}) gives two required str parameters followed by start_date
  // and end_date.
  std::vector<rt::Param> out;
  for (const char* name : texts) out.push_back(text_param(name));
  // The loop runs over the temporary list returned by date_params, which lives until the loop
  // ends, so moving each element out is allowed.
  for (rt::Param& date : date_params()) out.push_back(std::move(date));
  return out;
}

// A daily series of one stock: `name(symbol, start_date, end_date)`, and its
// builder `_name(url, symbol, start_date, end_date)` asking `endpoint`.
struct Series {
  // The public name; its builder becomes "_" + name because the request below sets no name.
  const char* name;
  // The service endpoint; dispatch_body combines it with the stock's market to form the url passed
  // to the builder.
  const char* endpoint;
  const char* title;
  std::span<const Row> rows;
  // Extra code tables printed after the column list; only daily_stock sets them.
  std::string codes = "";  // code tables after the column list
};

// The single request has no body, so def_stock_function creates the dispatcher. The builder's and
// the function's parameters both come from date_params, which passes the same-parameters check
// there.
StockFunction stock_function(const Series& s) {
  return {.name = s.name,
          .params = date_params(),
          .doc = {.title = s.title,
                  .params = std::string("    :param str symbol: 종목 단축코드 (예: \"005930\")\n") + kDateParams,
                  .returns = kAscending,
                  .codes = s.codes,
                  .examples = {std::string("df = od.") + s.name + "(\"005930\", " + kExampleDates + ")"}},
          .requests = {{.endpoint = s.endpoint,
                        .params = date_params(),
                        .rows = s.rows,
                        .sort_key = "DATE",
                        .payload = date_payload,
                        .doc = builder_doc(s.name)}}};
}

}  // namespace

ORDANE_MODULE(daily, m) {
  rt::ModuleBuilder mb(m);

  // The module's text-typed ColumnInfo entries, one object each for the life of the module.
  const py::object symbol_entry = column_entry(kSymbolStock);
  // These entries are passed as the shared handles to every stock function and, in the case of
  // symbol_entry, to the index functions as well.
  const py::object ex_event_entry = column_entry(kExEvent);
  const py::object chg_type_notadj_entry = column_entry(kChgTypeNotadj);

  mb.set("__module_order__", py::int_(5));
  // __all__ lists only public names, not the builders. daily_kospi_index and daily_kosdaq_index
  // must match the names def_index_function builds from stem "daily" and each market key.
  mb.set_all({"daily_stock", "daily_block_stock", "daily_short_stock", "daily_lend_stock", "daily_margin_stock",
              "daily_index", "daily_kospi_index", "daily_kosdaq_index", "daily_investor_index"});
  // The imports become module globals. Bodies resolve _date2dt_startend and get_stock_market by
  // name at call time, so these must stay in place.
  mb.import_as("datetime");
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.from_import("ordane._utils", {"_date2dt_startend"});
  mb.from_import("ordane.data._core_", {"call_api"});
  mb.from_import("ordane.data.stock.symbol", {"get_stock_market"});
  mb.from_import("ordane.types", {"DATE_IN"});

  // The per-stock series: private request builder, then its public dispatcher.
  RowSet block_rows(kBlockHeadRows);
  // kBlockVolumeRows follow the head, so block columns run date, symbol, close, post-hour price
  // and volume, then the block volumes.
  block_rows.add(kBlockVolumeRows);
  RowSet short_rows(kShortHeadRows);
  short_rows.add(kShortSellingRows);
  short_rows.add(kShortTailRows);
  // Each entry produces a builder `_name` and a public `name(symbol, start_date, end_date)`
  // through stock_function.
  const Series series[] = {
      {.name = "daily_stock",
       .endpoint = "hist_info",
       .title = "주식 일별 시세 (수정주가와 실제주가)",
       .rows = kDailyStockRows,
       .codes = std::string(kChgTypeCodes) + kExEventCodes},
      {.name = "daily_block_stock",
       .endpoint = "mass_hist_info",
       .title = "주식 일별 시간외/대량매매 거래량",
       .rows = block_rows.rows()},
      {.name = "daily_short_stock", .endpoint = "short_hist_info", .title = "주식 일별 공매도", .rows = short_rows.rows()},
      {.name = "daily_lend_stock", .endpoint = "loan_hist_info", .title = "주식 일별 대차거래", .rows = kLendRows},
      {.name = "daily_margin_stock", .endpoint = "credit_hist_info", .title = "주식 일별 신용잔고", .rows = kMarginRows},
  };
  for (const Series& s : series) {
    // Every stock function receives the same three shared entries, whichever of those columns its
    // table actually has.
    def_stock_function(mb, stock_function(s), {symbol_entry, ex_event_entry, chg_type_notadj_entry});
  }

  // Daily index prices: one builder, one function per market, and the market switch.
  def_index_function(mb,
                     {.stem = "daily",
                      .endpoint = "hist_info",
                      .params = date_params,
                      .rows = kIndexRows,
                      .sort_key = "DATE",
                      .payload = date_payload,
                      .builder_doc = "\n    daily_index의 요청 함수\n\n"
                                     "    :param str url: 업종 시장에 따라 정해지는 API 경로\n"
                                     "    나머지 인수와 결과는 daily_index 참고\n    ",
                      .doc = {.title = "업종 일별 시세",
                              .market_param = kMarketParam,
                              .symbol_param = kIndexParam,
                              .params = kDateParams,
                              .returns = kAscending,
                              .codes = kChgTypeCodes,
                              .examples = {kExampleDates}}},
                     {symbol_entry});

  // Daily net trading of an index by investor type.
  RowSet investor_rows{kDate, kSymbolIndex};
  // Only the net-buy investor columns are added after date and symbol.
  add_investor_rows(investor_rows, InvestorPart::NetOnly);
  // The table is built once and held by shared_ptr in the body's capture, so every call reuses it.
  auto investor_table =
      std::make_shared<const ColumnTable>(investor_rows.rows(), std::initializer_list<py::handle>{symbol_entry});
  // This function is defined directly, with no builder: market and symbol come first, then the
  // dates.
  mb.def({.name = "daily_investor_index",
          .params = params({"market", "symbol"}),
          .returns = "pd.DataFrame",
          .doc = function_doc({.title = "업종 일별 투자자별 순매수",
                               .paths = paths_doc(Segment::Index, "invest_hist_info"),
                               .params = std::string(kMarketParam) + kIndexParam + kDateParams,
                               .returns = "pd.DataFrame: 응답 순서 그대로의 데이터프레임",
                               .rows = investor_rows.rows(),
                               .examples = {std::string("df = od.daily_investor_index(\"유가증권\", \"1\", ") +
                                            kExampleDates + ")"}}),
          .body = [investor_table](rt::Call& c, Arg<"market"> market, Arg<"symbol"> symbol,
                                   Arg<"start_date"> start_date, Arg<"end_date"> end_date) -> py::object {
            // Here the dates are read before the market is tested.
            py::dict payload = date_payload(c, symbol, start_date, end_date);
            // The market path is resolved with MarketError::OrNone. No sort key is given, so rows
            // stay in the order of the response, as its return text states.
            return request(c, index_path(market, "invest_hist_info", MarketError::OrNone), payload, *investor_table);
          }});
}
