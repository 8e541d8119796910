// ordane.data.stock.intra: the intraday series (order book, stock ticks and
// bars, index bars and ticks), including the 1-minute resampling of index bars.
#include "functions.hpp"

#include <string>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace pybind11::literals;
using namespace ordane::data;
using rt::Arg;
using rt::Rule;

namespace {

constexpr const char* kIntervalAnnotation = "Literal['10S', '1M']";

// ---- column tables --------------------------------------------------------------------

const Row kIsin{"F16012", "ISIN", ColumnKind::Text, "표준코드"};
// Same service field and output name as kSymbolIndex, differing only in label; this row, not the
// index one, is made into the module's shared symbol entry at start-up.
const Row kSymbolStock{"F16013", "SYMBOL", ColumnKind::Text, "단축코드"};
const Row kSymbolIndex{"F16013", "SYMBOL", ColumnKind::Text, "업종코드"};

// Ten levels of asks and bids with their quantities, then the totals.
RowSet quote_rows() {
  // The two identifying rows lead; the loop then adds four rows per level and the totals add four
  // more, so 2 + 40 + 4 = 46 columns, the count quote_stock's documentation gives for a multi-row
  // reply.
  RowSet set{kIsin, kSymbolStock};
  // Field code from a number, e.g. field(14500 + 3) gives "F14503".
  auto field = [](int code) { return std::string("F").append(std::to_string(code)); };
  // Each level appends ask, bid, ask quantity and bid quantity in that order, so columns
  // interleave by level; level 1 gives F14501 ASK1, F14531 BID1, F14511 ASKQTY1, F14541 BIDQTY1.
  for (int level = 1; level <= 10; ++level) {
    const std::string n = std::to_string(level);
    set.add(field(14500 + level), "ASK" + n, ColumnKind::Int64, n + "단계 매도호가");
    set.add(field(14530 + level), "BID" + n, ColumnKind::Int64, n + "단계 매수호가");
    set.add(field(14510 + level), "ASKQTY" + n, ColumnKind::Int64, n + "단계 매도호가 잔량");
    set.add(field(14540 + level), "BIDQTY" + n, ColumnKind::Int64, n + "단계 매수호가 잔량");
  }
  // The totals' field codes are deliberately not in numeric order.
  set.add({"F14565", "ASKQTY", ColumnKind::Int64, "10단계 매도호가 총잔량"});
  set.add({"F14567", "BIDQTY", ColumnKind::Int64, "10단계 매수호가 총잔량"});
  set.add({"F14566", "ASKQTY_CHG", ColumnKind::Int64, "10단계 매도호가 총잔량 직전대비"});
  set.add({"F14568", "BIDQTY_CHG", ColumnKind::Int64, "10단계 매수호가 총잔량 직전대비"});
  return set;
}

// Rows of one stock tick; the tick builder sorts by SERIAL, so SERIAL must stay in this list.
const std::vector<Row> kTradeStockRows = {
    kSymbolStock,
    {"F16604", "SERIAL", ColumnKind::Int64, "체결 일련번호"},
    {"F15312", "SESSION", ColumnKind::Int64, "장구분"},
    {"F30612", "TIME", ColumnKind::Int64, "체결시각 코드"},
    {"F30613", "PRICE", ColumnKind::Int64, "체결가"},
    {"F30615", "CHG", ColumnKind::Int64, "전일대비"},
    {"F30616", "CHG_PCT", ColumnKind::Float64, "등락률"},
    {"F30614", "CHG_TYPE", ColumnKind::Int64, "전일대비 구분"},
    {"F30618", "VOLUME", ColumnKind::Int64, "체결량, 동시호가 중에는 예상체결량"},
    {"F30617", "VOLUME_ACC", ColumnKind::Int64, "누적거래량, 동시호가 중에는 예상"},
    {"F15023", "AMOUNT_ACC", ColumnKind::Int64, "누적거래대금, 정규장만"},
    {"F15022", "TRADE_TYPE", ColumnKind::Int64, "체결구분"},
    {"F14501", "ASK", ColumnKind::Int64, "매도 1호가"},
    {"F14531", "BID", ColumnKind::Int64, "매수 1호가"},
    {"F14511", "ASKQTY", ColumnKind::Int64, "매도 1호가 잔량"},
    {"F14541", "BIDQTY", ColumnKind::Int64, "매수 1호가 잔량"},
    {"F15028", "MARKETCAP", ColumnKind::Int64, "시가총액"},
};

// Intraday bars. Field codes carry the list's suffix, "_01" for 10-second and
// "_02" for 1-minute bars; prices and change are int64 for stocks, float64 for indices.
RowSet bar_rows(const char* suffix, ColumnKind price, const Row& symbol) {
  // Starts empty: the symbol row goes in after TIME, not first as in the quote rows.
  RowSet set;
  // Appends the suffix to the field code, e.g. "F20004" with "_02" gives "F20004_02".
  auto add = [&](const char* field, const char* output, ColumnKind type, const char* meaning) {
    set.add(std::string(field) + suffix, output, type, meaning);
  };
  add("F20004", "DATETIME", ColumnKind::DateTime, "일시");
  add("F20044", "DATE", ColumnKind::Date, "일자");
  // No field code, so no reply field supplies TIME; the reply shaping derives it from DATETIME,
  // which must come earlier, so this row must stay after the DATETIME row.
  set.add({"", "TIME", ColumnKind::Time, "시각"});
  // The caller's symbol row: only its label tells stock bars from index bars.
  set.add(symbol);
  // OPEN, HIGH, LOW, CLOSE and CHG take the caller's price kind, e.g. Int64 for stocks and Float64
  // for index bars.
  add("F20005", "OPEN", price, "시가");
  add("F20006", "HIGH", price, "고가");
  add("F20007", "LOW", price, "저가");
  add("F20008", "CLOSE", price, "종가");
  add("F20010", "VOLUME", ColumnKind::Int64, "거래량");
  add("F20011", "AMOUNT", ColumnKind::Int64, "거래대금");
  add("F20012", "VOLUME_ACC", ColumnKind::Int64, "누적거래량");
  add("F20013", "AMOUNT_ACC", ColumnKind::Int64, "누적거래대금");
  add("F20019", "CHG", price, "전일대비");
  add("F20041", "CHG_PCT", ColumnKind::Float64, "전일대비 등락률");
  add("F20046", "CHG_TYPE", ColumnKind::Int64, "전일대비 구분");
  return set;
}

// Rows of one index tick; trade_index sorts them by TIME, so TIME must stay listed.
const std::vector<Row> kTradeIndexRows = {
    kSymbolIndex,
    {"F15312", "SESSION", ColumnKind::Int64, "장구분"},
    {"F30531", "TIME", ColumnKind::Int64, "시각 코드"},
    {"F15313", "PRICE", ColumnKind::Float64, "지수"},
    {"F15316", "CHG", ColumnKind::Float64, "전일대비"},
    {"F15326", "CHG_PCT", ColumnKind::Float64, "등락률"},
    {"F15317", "CHG_TYPE", ColumnKind::Int64, "전일대비 구분"},
    {"F15314", "VOLUME", ColumnKind::Int64, "거래량, 동시호가 중에는 예상거래량"},
    {"F30544", "AMOUNT", ColumnKind::Int64, "거래대금"},
    {"F15315", "VOLUME_ACC", ColumnKind::Int64, "누적거래량, 동시호가 중에는 예상"},
    {"F30546", "AMOUNT_ACC", ColumnKind::Int64, "누적거래대금, 정규장만"},
    {"F15028", "MARKETCAP", ColumnKind::Int64, "시가총액"},
};

// ---- documentation --------------------------------------------------------------------

const char* const kStockParam = "    :param str symbol: 종목코드 (예: \"005930\")\n";
const char* const kMarketParam = "    :param str market: \"유가증권\" 또는 \"코스닥\"\n";
const char* const kIndexParam = "    :param str symbol: 업종코드 (예: \"1\")\n";
const char* const kIndexIntervalParam =
    "    :param Literal['10S', '1M'] interval: \"1M\" 1분봉 (기본값), 그 밖의 값은 10초봉\n";
// Says DATETIME ascending because every bar builder is given "DATETIME" as its sort key.
const char* const kBars = "pd.DataFrame: 봉 데이터 (DATETIME 오름차순)";

// Appended to kChgTypeCodes in trade_stock's documentation.
const char* const kTradeStockCodes =
    "    SESSION 코드: 0 장개시전, 1 동시호가(예상체결가), 2 접속매매, 3 시간외단일가 동시호가,\n"
    "        4 시간외단일가 접속, 5 Buy-in 동시호가, 6 Buy-in 접속\n"
    "    TIME 코드: 8300000 ~ 17000000 장중 시각 (시분초 뒤 두 자리 추가), 31000000 장마감,\n"
    "        41000000 시간외 마감\n"
    "    TRADE_TYPE 코드: 1 B, 2 BB, 3 동시호가, 4 S, 5 SS, 9 대량매매, 10 바스켓매매,\n"
    "        11 신고대량매매, 27 경매매\n";

const char* const kTradeIndexCodes =
    "    SESSION 코드: 0 장개시전, 1 동시호가(예상지수), 2 접속매매, 3 시간외단일가 동시호가,\n"
    "        4 시간외단일가 접속, 5 Buy-in 동시호가, 6 Buy-in 접속\n"
    "    TIME 코드: 8400000 ~ 15300000 장중 시각, 31000000 장마감\n";

// Describes what resample_minutes does; change both together.
const char* const kIndexBarNotes =
    "    서비스의 장중 데이터는 일부 누락될 수 있음.\n"
    "    1분봉은 당일 10초봉을 1분 단위로 묶어 만듦 (구간 오른쪽 닫힘, 구간 시작 시각 표시).\n";

// The private functions are documented through their public one.
std::string private_doc(const char* what, const char* public_name) {
  // For example, private_doc("호가 조회 요청", "quote_stock") gives a newline, four spaces, the text, "
  // (quote_stock 참고)", then a newline and four spaces.
  return std::string("\n    ") + what + " (" + public_name + " 참고)\n    ";
}

// ---- payloads and bodies ------------------------------------------------------------------

// Aggregation of the 1-minute resampling, in column order.
py::dict minute_aggregation() {
  // DATETIME has no entry because it is the resampling index and comes back first through
  // reset_index.
  py::dict agg;
  agg["DATE"] = "last";
  // Any value works here: resample_minutes overwrites TIME with the minute label.
  agg["TIME"] = "first";
  agg["SYMBOL"] = "last";
  agg["OPEN"] = "first";
  agg["HIGH"] = "max";
  agg["LOW"] = "min";
  agg["CLOSE"] = "last";
  // Per-bar quantities are summed, while the accumulated and change columns keep the minute's last
  // bar.
  agg["VOLUME"] = "sum";
  agg["AMOUNT"] = "sum";
  agg["VOLUME_ACC"] = "last";
  agg["AMOUNT_ACC"] = "last";
  agg["CHG"] = "last";
  agg["CHG_PCT"] = "last";
  agg["CHG_TYPE"] = "last";
  return agg;
}

// ---- stock ticks ----------------------------------------------------------------------

py::dict trade_payload(rt::Call&, Arg<"symbol"> symbol, Arg<"count"> count, Arg<"order"> order) {
  // order is the "ASC" or "DESC" that trade_stock picks from loc.
  py::dict payload;
  payload["jcode"] = symbol;
  payload["dcnt"] = count;
  payload["order"] = order;
  return payload;
}

// Checks the arguments first, so a bad count or loc raises ValueError before the market lookup or
// any request.
py::object trade_stock(rt::Call& c, Arg<"symbol"> symbol, Arg<"count"> count, Arg<"loc"> loc) {
  // count is an exact int of any size: compare as Python ints, never narrow.
  if (!rt::compare(count, py::int_(0), Py_GT)) rt::raise(PyExc_ValueError, "count는 양의 정수");
  // "last" asks for the newest count ticks (DESC), "open" for the first count (ASC); any other
  // value, including a non-str, raises.
  const bool last = rt::equals(loc, py::str("last"));
  if (!last && !rt::equals(loc, py::str("open"))) rt::raise(PyExc_ValueError, "loc는 문자열 open 또는 last");
  const char* order = last ? "DESC" : "ASC";

  // get_stock_market is read from the module's globals at call time, as is _trade_stock below.
  py::object market = c.global("get_stock_market")(symbol);
  // The path is under the stock's market, e.g. "/stock/m001/" followed by "tick_info".
  return c.global("_trade_stock")(stock_path(market, "tick_info"), symbol, count, order);
}

// ---- stock bars ---------------------------------------------------------------------

py::dict minute_bar_payload(rt::Call& c, Arg<"symbol"> symbol, Arg<"date"> date) {
  py::dict payload;
  payload["jcode"] = symbol;
  // The date is sent as eight digits, e.g. 2023-01-02 as "20230102".
  payload["edate"] = c.global("_date2dt")(date).attr("strftime")("%Y%m%d");
  return payload;
}

// Picks the builder from interval: "10S" is today's only, from intra_info; "1M" is any day, from
// intra_date.
py::object intra_stock(rt::Call& c, Arg<"symbol"> symbol, Arg<"date"> date, Arg<"interval"> interval) {
  py::object market = c.global("get_stock_market")(symbol);

  // A date of None counts as today.
  bool today_allowed = true;
  if (!date.is_none()) {
    py::object day = c.global("_date2dt")(date);
    py::object today = c.global("dt").attr("date").attr("today")();
    // A given date is allowed 10-second bars only when it equals today's date.
    today_allowed = rt::equals(day, today);
  }

  // For example, date "20230102" with interval "10S" raises here, before any request.
  if (rt::equals(interval, py::str("10S"))) {
    if (!today_allowed) rt::raise(PyExc_ValueError, "과거일자는 10초 데이터를 제공하지 않음");
    return c.global("_intra_stock_10s")(stock_path(market, "intra_info"), symbol);
  }
  if (rt::equals(interval, py::str("1M"))) {
    // date is passed on as given, None included.
    return c.global("_intra_stock_1m")(stock_path(market, "intra_date"), symbol, date);
  }
  // Any interval other than exactly "10S" or "1M" raises.
  rt::raise(PyExc_ValueError, "interval 인수는 \"10S\", \"1M\" 두 가지만 가능.");
}

// ---- index bars ---------------------------------------------------------------------

// 10-second bars to 1-minute rows: minutes closed on the right and labelled by
// their start. The cut keeps every row labelled later than one minute before the
// first bar: a first bar on a whole minute forms a lone minute of its own (the
// minute before) and goes, while a first bar within a minute keeps its minute.
py::object resample_minutes(rt::Call& c, py::object df, py::object first_stamp) {
  // The example in the comment above, traced: a first bar at 09:00:00 falls in (08:59, 09:00], is
  // labelled 08:59 and is dropped, since 08:59 is not later than 08:59:00; a first bar at 09:00:10
  // is labelled 09:00, later than 08:59:10, and stays.
  py::object indexed = df.attr("set_index")("DATETIME");
  py::object minutes =
      indexed.attr("resample")("1min", "closed"_a = "right").attr("agg")(minute_aggregation()).attr("reset_index")();
  py::object stamps = minutes["DATETIME"];
  // TIME is rebuilt from each minute's label, the start of the minute, not from its first bar.
  rt::set_item(minutes, py::str("TIME"), stamps.attr("dt").attr("time"));
  py::object one_minute = c.global("dt").attr("timedelta")("minutes"_a = 1);
  py::object keep = stamps.attr("__gt__")(first_stamp.attr("__sub__")(one_minute));
  return minutes[keep];
}

// The index builder's last step: the 10-second bars as they came, or their 1-minute bars.
py::object index_bars(rt::Call& c, Arg<"frame"> df, Arg<"interval"> interval) {
  // Taken from the 10-second frame before any resampling, because the cut is measured from the
  // first original bar.
  py::object first_stamp = df["DATETIME"].attr("iloc")[py::int_(0)];
  // Any interval other than "1M" returns the 10-second bars unchanged, as the index parameter's
  // documentation says.
  if (!rt::equals(interval, py::str("1M"))) return df;
  return resample_minutes(c, df, first_stamp);
}

// Shared by intra_stock and the index functions, so both default to 1-minute bars.
rt::Param interval_param() { return rt::optional("interval", kIntervalAnnotation, py::str("1M")); }
// ExactInt on the parameter; trade_stock then checks count is above zero.
rt::Param count_param() { return rt::required("count", "int", Rule::ExactInt); }

}  // namespace

ORDANE_MODULE(intra, m) {
  rt::ModuleBuilder mb(m);

  // Made once, and each column table and definition below is given these same two handles, so
  // tables share them by identity.
  const py::object isin_entry = column_entry(kIsin);
  const py::object symbol_entry = column_entry(kSymbolStock);
  const RowSet quote = quote_rows();
  const RowSet stock_10s = bar_rows("_01", ColumnKind::Int64, kSymbolStock);
  const RowSet stock_1m = bar_rows("_02", ColumnKind::Int64, kSymbolStock);
  // Index bars have only the 10-second rows: their 1-minute bars come from resampling, not from a
  // second request.
  const RowSet index_10s = bar_rows("_01", ColumnKind::Float64, kSymbolIndex);
  // A request builder's column table, sharing the module's start-up entries.
  auto table = [&](std::span<const Row> rows) {
    return std::make_shared<const ColumnTable>(rows, std::initializer_list<py::handle>{isin_entry, symbol_entry});
  };

  mb.set("__module_order__", py::int_(4));
  // Only the public functions; the underscore builders stay out of __all__.
  mb.set_all({"intra_stock", "quote_stock", "trade_stock", "intra_index", "intra_kospi_index", "intra_kosdaq_index",
              "trade_index"});
  // Imported as dt because the bodies read c.global("dt") for today's date and the one-minute
  // timedelta.
  mb.import_as("datetime", "dt");
  mb.from_import("typing", {"Literal"});
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  // _date2dt is read by name at call time by the bar payload and intra_stock.
  mb.from_import("ordane._utils", {"DATE_IN", "_date2dt"});
  mb.from_import("ordane.data._core_", {"call_api"});
  // Imported so that trade_stock and intra_stock find get_stock_market as a module global.
  mb.from_import("ordane.data.stock.symbol", {"get_stock_market"});

  // The functions of one stock, each with its request builders.
  const StockFunction stock_functions[] = {
      {.name = "quote_stock",
       .returns = "pd.Series",
       .doc = {.title = "주식 종목의 현재 10단계 호가를 조회",
               .params = kStockParam,
               .returns = "pd.Series: 호가 (응답이 여러 행이면 46개 열의 데이터프레임)",
               .examples = {"sr = od.quote_stock(\"005930\")"}},
       .requests = {{.endpoint = "hoga_info",
                     .rows = quote.rows(),
                     .reply = Reply::Squeezed,
                     .doc = private_doc("호가 조회 요청", "quote_stock")}}},
      {.name = "trade_stock",
       .params = {count_param(), rt::optional("loc", "str", py::str("last"), Rule::ExactStr)},
       .doc = {.title = "주식 종목의 당일 체결(틱) 데이터를 조회 (동시호가 예상체결 포함)",
               .params = std::string(kStockParam) + "    :param int count: 조회할 틱 개수 (양의 정수)\n" +
                         "    :param str loc: \"open\" 장 시작부터 count개, \"last\" 최근 count개 (기본값 \"last\")\n",
               .returns = "pd.DataFrame: 체결 데이터 (SERIAL 오름차순)",
               .codes = std::string(kTradeStockCodes) + kChgTypeCodes,
               .examples = {"df = od.trade_stock(\"005930\", 100)", "df = od.trade_stock(\"005930\", 100, \"open\")"}},
       .requests = {{.endpoint = "tick_info",
                     .params = {count_param(), text_param("order")},
                     .rows = kTradeStockRows,
                     .sort_key = "SERIAL",
                     .payload = trade_payload,
                     .doc = private_doc("체결 데이터 조회 요청", "trade_stock")}},
       .body = trade_stock},
      {.name = "intra_stock",
       .params = {rt::optional("date", "DATE_IN", py::none()), interval_param()},
       .doc = {.title = "주식 종목의 분봉(1분) 또는 10초봉 데이터를 조회",
               .paths = "10초봉 " + paths_doc(Segment::Stock, "intra_info") + "; 1분봉 " +
                        paths_doc(Segment::Stock, "intra_date"),
               .notes = "    거래소 원천 데이터 사정으로 일부 구간의 봉이 누락될 수 있음.\n",
               .params = std::string(kStockParam) + "    :param DATE_IN date: 조회일 (None이면 오늘)\n" +
                         "    :param Literal['10S', '1M'] interval: \"10S\" 10초봉 (오늘만 제공), \"1M\" 1분봉 (기본값)\n",
               .returns = kBars,
               .rows = stock_10s.rows(),
               .codes = kChgTypeCodes,
               .examples = {"df = od.intra_stock(\"005930\")", "df = od.intra_stock(\"005930\", \"20230102\")",
                            "df = od.intra_stock(\"005930\", interval=\"10S\")"}},
       .requests = {{.name = "_intra_stock_10s",
                     .endpoint = "intra_info",
                     .rows = stock_10s.rows(),
                     .sort_key = "DATETIME",
                     .doc = private_doc("당일 10초봉 조회 요청", "intra_stock")},
                    {.name = "_intra_stock_1m",
                     .endpoint = "intra_date",
                     .params = {rt::required("date", "DATE_IN")},
                     .rows = stock_1m.rows(),
                     .sort_key = "DATETIME",
                     .payload = minute_bar_payload,
                     .doc = private_doc("1분봉 조회 요청", "intra_stock")}},
       .body = intra_stock},
  };
  // def_stock_function defines each function's builders before the function itself.
  for (const StockFunction& function : stock_functions) def_stock_function(mb, function, {isin_entry, symbol_entry});

  // Index bars: one builder, one function per market, and the market switch.
  def_index_function(mb,
                     {.stem = "intra",
                      .endpoint = "intra_info",
                      .params = [] { return std::vector<rt::Param>{interval_param()}; },
                      .pass_on = PassOn::Keyword,
                      .rows = index_10s.rows(),
                      .sort_key = "DATETIME",
                      .reshape = index_bars,
                      .builder_doc = private_doc("업종 지수 봉 조회 요청", "intra_index"),
                      .doc = {.title = "업종 지수의 당일 1분봉 또는 10초봉 데이터를 조회",
                              .notes = kIndexBarNotes,
                              .market_param = kMarketParam,
                              .symbol_param = kIndexParam,
                              .params = kIndexIntervalParam,
                              .returns = kBars,
                              .codes = kChgTypeCodes,
                              .examples = {"", "\"10S\""}}},
                     {isin_entry, symbol_entry});

  // Index ticks.
  mb.def({.name = "trade_index",
          .params = {text_param("market"), text_param("symbol")},
          .returns = "pd.DataFrame",
          .doc = function_doc({.title = "업종 지수의 당일 틱 데이터를 조회 (동시호가 예상지수 포함)",
                               .paths = paths_doc(Segment::Index, "tick_info"),
                               .notes = "    틱 간격은 지수에 따라 1초, 2초 또는 10초. 서비스의 장중 데이터는 일부 누락될 수 있음.\n",
                               .params = std::string(kMarketParam) + kIndexParam,
                               .returns = "pd.DataFrame: 틱 데이터 (TIME 오름차순)",
                               .rows = kTradeIndexRows,
                               .codes = std::string(kTradeIndexCodes) + kChgTypeCodes,
                               .examples = {"df = od.trade_index(\"유가증권\", \"1\")"}}),
          .body = [t = table(kTradeIndexRows)](rt::Call& c, Arg<"market"> market, Arg<"symbol"> symbol) {
            // Takes the market as an argument instead of looking it up, and asks only for the
            // index symbol.
            py::dict payload;
            payload["jcode"] = symbol;
            // The path is under the market's index path, and the rows come back sorted by TIME.
            return request(c, index_path(market, "tick_info"), payload, *t, "TIME");
          }});
}
