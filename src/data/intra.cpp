// ordane.data.stock.intra: the intraday series (order book, stock ticks and
// bars, index bars and ticks), including the 1-minute resampling of index bars.
#include "columns.hpp"
#include "ordane_rt/runtime.hpp"

#include <string>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace pybind11::literals;
using ordane::data::Column;
using ordane::data::ColType;
using ordane::data::column_entry;
using ordane::data::column_info;
using ordane::data::kKosdaq;
using ordane::data::kKospi;
using ordane::data::raise_market_error;
using rt::Rule;

namespace {

constexpr const char* kIntervalAnnotation = "Literal['10S', '1M']";

// ---- documentation texts -------------------------------------------------------

const char* const kQuoteStockDoc = R"(
    주식 종목의 현재 10단계 호가를 조회

    - 유가증권: /stock/m001/hoga_info
    - 코스닥: /stock/m003/hoga_info

    :param str symbol: 종목코드 (예: "005930")
    :return pd.Series: 호가 (응답이 여러 행이면 46개 열의 데이터프레임)

        - ISIN: 표준코드 (string)
        - SYMBOL: 단축코드 (string)
        - ASK1 ~ ASK10: 1~10단계 매도호가 (int64)
        - BID1 ~ BID10: 1~10단계 매수호가 (int64)
        - ASKQTY1 ~ ASKQTY10: 1~10단계 매도호가 잔량 (int64)
        - BIDQTY1 ~ BIDQTY10: 1~10단계 매수호가 잔량 (int64)
          (단계별로 ASKn, BIDn, ASKQTYn, BIDQTYn 순서)
        - ASKQTY: 10단계 매도호가 총잔량 (int64)
        - BIDQTY: 10단계 매수호가 총잔량 (int64)
        - ASKQTY_CHG: 10단계 매도호가 총잔량 직전대비 (int64)
        - BIDQTY_CHG: 10단계 매수호가 총잔량 직전대비 (int64)

    사용 예::

        >>> import ordane as od
        >>> sr = od.quote_stock("005930")
    )";

const char* const kQuoteStockPrivateDoc = R"(
    호가 조회 요청 (quote_stock 참고)
    )";

const char* const kTradeStockDoc = R"(
    주식 종목의 당일 체결(틱) 데이터를 조회 (동시호가 예상체결 포함)

    - 유가증권: /stock/m001/tick_info
    - 코스닥: /stock/m003/tick_info

    :param str symbol: 종목코드 (예: "005930")
    :param int count: 조회할 틱 개수 (양의 정수)
    :param str loc: "open" 장 시작부터 count개, "last" 최근 count개 (기본값 "last")
    :return pd.DataFrame: 체결 데이터 (SERIAL 오름차순)

        - SYMBOL: 단축코드 (string)
        - SERIAL: 체결 일련번호 (int64)
        - SESSION: 장구분 (int64)
        - TIME: 체결시각 코드 (int64)
        - PRICE: 체결가 (int64)
        - CHG: 전일대비 (int64)
        - CHG_PCT: 등락률 (float64)
        - CHG_TYPE: 전일대비 구분 (int64)
        - VOLUME: 체결량, 동시호가 중에는 예상체결량 (int64)
        - VOLUME_ACC: 누적거래량, 동시호가 중에는 예상 (int64)
        - AMOUNT_ACC: 누적거래대금, 정규장만 (int64)
        - TRADE_TYPE: 체결구분 (int64)
        - ASK: 매도 1호가 (int64)
        - BID: 매수 1호가 (int64)
        - ASKQTY: 매도 1호가 잔량 (int64)
        - BIDQTY: 매수 1호가 잔량 (int64)
        - MARKETCAP: 시가총액 (int64)

    SESSION: 0 장개시전, 1 동시호가(예상체결가), 2 접속매매, 3 시간외단일가 동시호가,
    4 시간외단일가 접속, 5 Buy-in 동시호가, 6 Buy-in 접속

    TIME: 8300000 ~ 17000000 장중 시각 (시분초 뒤 두 자리 추가), 31000000 장마감,
    41000000 시간외 마감

    TRADE_TYPE: 1 B, 2 BB, 3 동시호가, 4 S, 5 SS, 9 대량매매, 10 바스켓매매,
    11 신고대량매매, 27 경매매

    CHG_TYPE: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락, 6 기세상한, 7 기세상승,
    8 기세하한, 9 기세하락

    사용 예::

        >>> import ordane as od
        >>> df = od.trade_stock("005930", 100)
        >>> df = od.trade_stock("005930", 100, "open")
    )";

const char* const kTradeStockPrivateDoc = R"(
    체결 데이터 조회 요청 (trade_stock 참고)
    )";

const char* const kIntraStockDoc = R"(
    주식 종목의 분봉(1분) 또는 10초봉 데이터를 조회

    - 유가증권: /stock/m001/intra_info (10초), /stock/m001/intra_date (1분)
    - 코스닥: /stock/m003/intra_info (10초), /stock/m003/intra_date (1분)

    거래소 원천 데이터 사정으로 일부 구간의 봉이 누락될 수 있음.

    :param str symbol: 종목코드 (예: "005930")
    :param DATE_IN date: 조회일 (None이면 오늘)
    :param Literal['10S', '1M'] interval: "10S" 10초봉 (오늘만 제공), "1M" 1분봉 (기본값)
    :return pd.DataFrame: 봉 데이터 (DATETIME 오름차순)

        - DATETIME: 일시 (datetime)
        - DATE: 일자 (datetime)
        - TIME: 시각 (time)
        - SYMBOL: 단축코드 (string)
        - OPEN: 시가 (int64)
        - HIGH: 고가 (int64)
        - LOW: 저가 (int64)
        - CLOSE: 종가 (int64)
        - VOLUME: 거래량 (int64)
        - AMOUNT: 거래대금 (int64)
        - VOLUME_ACC: 누적거래량 (int64)
        - AMOUNT_ACC: 누적거래대금 (int64)
        - CHG: 전일대비 (int64)
        - CHG_PCT: 전일대비 등락률 (float64)
        - CHG_TYPE: 전일대비 구분 (int64)

    CHG_TYPE: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락, 6 기세상한, 7 기세상승,
    8 기세하한, 9 기세하락

    사용 예::

        >>> import ordane as od
        >>> df = od.intra_stock("005930")
        >>> df = od.intra_stock("005930", "20230102")
        >>> df = od.intra_stock("005930", interval="10S")
    )";

const char* const kIntraStock10sDoc = R"(
    당일 10초봉 조회 요청 (intra_stock 참고)
    )";

const char* const kIntraStock1mDoc = R"(
    1분봉 조회 요청 (intra_stock 참고)
    )";

const char* const kIndexBarColumns = R"(
        - DATETIME: 일시 (datetime)
        - DATE: 일자 (datetime)
        - TIME: 시각 (time)
        - SYMBOL: 업종코드 (string)
        - OPEN: 시가 지수 (float64)
        - HIGH: 고가 지수 (float64)
        - LOW: 저가 지수 (float64)
        - CLOSE: 종가 지수 (float64)
        - VOLUME: 거래량 (int64)
        - AMOUNT: 거래대금 (int64)
        - VOLUME_ACC: 누적거래량 (int64)
        - AMOUNT_ACC: 누적거래대금 (int64)
        - CHG: 전일대비 (float64)
        - CHG_PCT: 전일대비 등락률 (float64)
        - CHG_TYPE: 전일대비 구분 (int64)

    1분봉은 당일 10초봉을 1분 단위로 묶어 만듦 (구간 오른쪽 닫힘, 구간 시작 시각 표시).

    CHG_TYPE: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락, 6 기세상한, 7 기세상승,
    8 기세하한, 9 기세하락
)";

const char* const kIntraIndexDocHead = R"(
    업종 지수의 당일 1분봉 또는 10초봉 데이터를 조회

    - 유가증권: /stock/m002/intra_info
    - 코스닥: /stock/m004/intra_info

    서비스의 장중 데이터는 일부 누락될 수 있음.

    :param str market: "유가증권" 또는 "코스닥"
    :param str symbol: 업종코드 (예: "1")
    :param Literal['10S', '1M'] interval: "1M" 1분봉 (기본값), 그 밖의 값은 10초봉
    :return pd.DataFrame: 봉 데이터 (DATETIME 오름차순)
)";
const char* const kIntraIndexDocTail = R"(
    사용 예::

        >>> import ordane as od
        >>> df = od.intra_index("유가증권", "1")
        >>> df = od.intra_index("유가증권", "1", "10S")
    )";

const char* const kIntraKospiIndexDocHead = R"(
    유가증권 업종 지수의 당일 1분봉 또는 10초봉 데이터를 조회

    - /stock/m002/intra_info

    서비스의 장중 데이터는 일부 누락될 수 있음.

    :param str symbol: 업종코드 (예: "1")
    :param Literal['10S', '1M'] interval: "1M" 1분봉 (기본값), 그 밖의 값은 10초봉
    :return pd.DataFrame: 봉 데이터 (DATETIME 오름차순)
)";
const char* const kIntraKospiIndexDocTail = R"(
    사용 예::

        >>> import ordane as od
        >>> df = od.intra_kospi_index("1")
        >>> df = od.intra_kospi_index("1", "10S")
    )";

const char* const kIntraKosdaqIndexDocHead = R"(
    코스닥 업종 지수의 당일 1분봉 또는 10초봉 데이터를 조회

    - /stock/m004/intra_info

    서비스의 장중 데이터는 일부 누락될 수 있음.

    :param str symbol: 업종코드 (예: "1")
    :param Literal['10S', '1M'] interval: "1M" 1분봉 (기본값), 그 밖의 값은 10초봉
    :return pd.DataFrame: 봉 데이터 (DATETIME 오름차순)
)";
const char* const kIntraKosdaqIndexDocTail = R"(
    사용 예::

        >>> import ordane as od
        >>> df = od.intra_kosdaq_index("1")
        >>> df = od.intra_kosdaq_index("1", "10S")
    )";

// The three public index-bar texts share their column block.
std::string index_doc(const char* head, const char* tail) {
  return std::string(head) + kIndexBarColumns + tail;
}

const char* const kIntraIndexPrivateDoc = R"(
    업종 지수 봉 조회 요청 (intra_index 참고)
    )";

const char* const kTradeIndexDoc = R"(
    업종 지수의 당일 틱 데이터를 조회 (동시호가 예상지수 포함)

    - 유가증권: /stock/m002/tick_info
    - 코스닥: /stock/m004/tick_info

    틱 간격은 지수에 따라 1초, 2초 또는 10초. 서비스의 장중 데이터는 일부 누락될 수 있음.

    :param str market: "유가증권" 또는 "코스닥"
    :param str symbol: 업종코드 (예: "1")
    :return pd.DataFrame: 틱 데이터 (TIME 오름차순)

        - SYMBOL: 업종코드 (string)
        - SESSION: 장구분 (int64)
        - TIME: 시각 코드 (int64)
        - PRICE: 지수 (float64)
        - CHG: 전일대비 (float64)
        - CHG_PCT: 등락률 (float64)
        - CHG_TYPE: 전일대비 구분 (int64)
        - VOLUME: 거래량, 동시호가 중에는 예상거래량 (int64)
        - AMOUNT: 거래대금 (int64)
        - VOLUME_ACC: 누적거래량, 동시호가 중에는 예상 (int64)
        - AMOUNT_ACC: 누적거래대금, 정규장만 (int64)
        - MARKETCAP: 시가총액 (int64)

    SESSION: 0 장개시전, 1 동시호가(예상지수), 2 접속매매, 3 시간외단일가 동시호가,
    4 시간외단일가 접속, 5 Buy-in 동시호가, 6 Buy-in 접속

    TIME: 8400000 ~ 15300000 장중 시각, 31000000 장마감

    CHG_TYPE: 1 상한, 2 상승, 3 보합, 4 하한, 5 하락, 6 기세상한, 7 기세상승,
    8 기세하한, 9 기세하락

    사용 예::

        >>> import ordane as od
        >>> df = od.trade_index("유가증권", "1")
    )";

// ---- constants and column tables ---------------------------------------------

// Built once at start-up and shared by identity among the module's lists.
struct Shared {
  py::tuple isin;
  py::tuple symbol;
};

py::list quote_columns(const Shared& s) {
  py::list out;
  out.append(s.isin);
  out.append(s.symbol);
  for (int level = 1; level <= 10; ++level) {
    const std::string n = std::to_string(level);
    auto field = [](int code) { return "F" + std::to_string(code); };
    const std::string ask = field(14500 + level), bid = field(14530 + level);
    const std::string askqty = field(14510 + level), bidqty = field(14540 + level);
    const std::string names[4] = {"ASK" + n, "BID" + n, "ASKQTY" + n, "BIDQTY" + n};
    const std::string codes[4] = {ask, bid, askqty, bidqty};
    for (int i = 0; i < 4; ++i) out.append(column_entry({codes[i].c_str(), names[i].c_str(), ColType::Int64}));
  }
  // The totals' field codes are deliberately not in numeric order.
  out.append(column_entry({"F14565", "ASKQTY", ColType::Int64}));
  out.append(column_entry({"F14567", "BIDQTY", ColType::Int64}));
  out.append(column_entry({"F14566", "ASKQTY_CHG", ColType::Int64}));
  out.append(column_entry({"F14568", "BIDQTY_CHG", ColType::Int64}));
  return out;
}

py::list trade_stock_columns(const Shared& s) {
  return column_info({{"F16013", "SYMBOL", ColType::String},
                      {"F16604", "SERIAL", ColType::Int64},
                      {"F15312", "SESSION", ColType::Int64},
                      {"F30612", "TIME", ColType::Int64},
                      {"F30613", "PRICE", ColType::Int64},
                      {"F30615", "CHG", ColType::Int64},
                      {"F30616", "CHG_PCT", ColType::Float64},
                      {"F30614", "CHG_TYPE", ColType::Int64},
                      {"F30618", "VOLUME", ColType::Int64},
                      {"F30617", "VOLUME_ACC", ColType::Int64},
                      {"F15023", "AMOUNT_ACC", ColType::Int64},
                      {"F15022", "TRADE_TYPE", ColType::Int64},
                      {"F14501", "ASK", ColType::Int64},
                      {"F14531", "BID", ColType::Int64},
                      {"F14511", "ASKQTY", ColType::Int64},
                      {"F14541", "BIDQTY", ColType::Int64},
                      {"F15028", "MARKETCAP", ColType::Int64}},
                     {s.symbol});
}

// The intraday bar list: `suffix` "_01" (10-second) or "_02" (1-minute); index
// bars carry their prices and change as floats.
py::list bar_columns(const Shared& s, const char* suffix, ColType price) {
  const std::string sx(suffix);
  const std::string f[13] = {"F20004" + sx, "F20044" + sx, "F20005" + sx, "F20006" + sx, "F20007" + sx,
                             "F20008" + sx, "F20010" + sx, "F20011" + sx, "F20012" + sx, "F20013" + sx,
                             "F20019" + sx, "F20041" + sx, "F20046" + sx};
  return column_info({{f[0].c_str(), "DATETIME", ColType::DateTime},
                      {f[1].c_str(), "DATE", ColType::DateTime},
                      {"", "TIME", ColType::Time},
                      {"F16013", "SYMBOL", ColType::String},
                      {f[2].c_str(), "OPEN", price},
                      {f[3].c_str(), "HIGH", price},
                      {f[4].c_str(), "LOW", price},
                      {f[5].c_str(), "CLOSE", price},
                      {f[6].c_str(), "VOLUME", ColType::Int64},
                      {f[7].c_str(), "AMOUNT", ColType::Int64},
                      {f[8].c_str(), "VOLUME_ACC", ColType::Int64},
                      {f[9].c_str(), "AMOUNT_ACC", ColType::Int64},
                      {f[10].c_str(), "CHG", price},
                      {f[11].c_str(), "CHG_PCT", ColType::Float64},
                      {f[12].c_str(), "CHG_TYPE", ColType::Int64}},
                     {s.symbol});
}

py::list trade_index_columns(const Shared& s) {
  return column_info({{"F16013", "SYMBOL", ColType::String},
                      {"F15312", "SESSION", ColType::Int64},
                      {"F30531", "TIME", ColType::Int64},
                      {"F15313", "PRICE", ColType::Float64},
                      {"F15316", "CHG", ColType::Float64},
                      {"F15326", "CHG_PCT", ColType::Float64},
                      {"F15317", "CHG_TYPE", ColType::Int64},
                      {"F15314", "VOLUME", ColType::Int64},
                      {"F30544", "AMOUNT", ColType::Int64},
                      {"F15315", "VOLUME_ACC", ColType::Int64},
                      {"F30546", "AMOUNT_ACC", ColType::Int64},
                      {"F15028", "MARKETCAP", ColType::Int64}},
                     {s.symbol});
}

// Aggregation of the 1-minute resampling, in column order.
py::dict minute_aggregation() {
  py::dict agg;
  agg["DATE"] = "last";
  agg["TIME"] = "first";
  agg["SYMBOL"] = "last";
  agg["OPEN"] = "first";
  agg["HIGH"] = "max";
  agg["LOW"] = "min";
  agg["CLOSE"] = "last";
  agg["VOLUME"] = "sum";
  agg["AMOUNT"] = "sum";
  agg["VOLUME_ACC"] = "last";
  agg["AMOUNT_ACC"] = "last";
  agg["CHG"] = "last";
  agg["CHG_PCT"] = "last";
  agg["CHG_TYPE"] = "last";
  return agg;
}

py::dict jcode_payload(const py::object& symbol) {
  py::dict payload;
  payload["jcode"] = symbol;
  return payload;
}

// The market lookup answers only the two market strings; anything else would
// leave no service path, so it is refused with the market message too.

bool is_market(const py::object& value, const char* market) { return rt::equals(value, py::str(market)); }

// ---- order book -----------------------------------------------------------------

py::object quote_stock_private(const Shared& s, rt::Call& c) {
  py::object df = c.global("call_api")(c[0], jcode_payload(c[1]), "column_info"_a = quote_columns(s));
  return df.attr("squeeze")();
}

py::object quote_stock(rt::Call& c) {
  const py::object& symbol = c[0];
  py::object market = c.global("get_stock_market")(symbol);
  const char* url;
  if (is_market(market, kKospi)) {
    url = "/stock/m001/hoga_info";
  } else if (is_market(market, kKosdaq)) {
    url = "/stock/m003/hoga_info";
  } else {
    raise_market_error(market);
  }
  return c.global("_quote_stock")(url, symbol);
}

// ---- stock ticks ------------------------------------------------------------------

py::object trade_stock_private(const Shared& s, rt::Call& c) {
  py::dict payload;
  payload["jcode"] = c[1];
  payload["dcnt"] = c[2];
  payload["order"] = c[3];
  return c.global("call_api")(c[0], payload, "column_info"_a = trade_stock_columns(s), "sort_key"_a = "SERIAL");
}

py::object trade_stock(rt::Call& c) {
  const py::object& symbol = c[0];
  const py::object& count = c[1];
  const py::object& loc = c[2];
  // count is an exact int of any size: compare as Python ints, never narrow.
  py::int_ zero(0);
  int positive = PyObject_RichCompareBool(count.ptr(), zero.ptr(), Py_GT);
  if (positive < 0) rt::throw_pending();
  if (!positive) rt::raise(PyExc_ValueError, "count는 양의 정수");
  const bool last = rt::equals(loc, py::str("last"));
  if (!last && !rt::equals(loc, py::str("open"))) rt::raise(PyExc_ValueError, "loc는 문자열 open 또는 last");
  const char* order = last ? "DESC" : "ASC";

  py::object market = c.global("get_stock_market")(symbol);
  const char* url;
  if (is_market(market, kKospi)) {
    url = "/stock/m001/tick_info";
  } else if (is_market(market, kKosdaq)) {
    url = "/stock/m003/tick_info";
  } else {
    raise_market_error(market);
  }
  return c.global("_trade_stock")(url, symbol, count, order);
}

// ---- stock bars ---------------------------------------------------------------------

py::object intra_stock_10s(const Shared& s, rt::Call& c) {
  return c.global("call_api")(c[0], jcode_payload(c[1]), "column_info"_a = bar_columns(s, "_01", ColType::Int64),
                              "sort_key"_a = "DATETIME");
}

py::object intra_stock_1m(const Shared& s, rt::Call& c) {
  py::object edate = c.global("_date2dt")(c[2]).attr("strftime")("%Y%m%d");
  py::dict payload;
  payload["jcode"] = c[1];
  payload["edate"] = edate;
  return c.global("call_api")(c[0], payload, "column_info"_a = bar_columns(s, "_02", ColType::Int64),
                              "sort_key"_a = "DATETIME");
}

py::object intra_stock(rt::Call& c) {
  const py::object& symbol = c[0];
  const py::object& date = c[1];
  const py::object& interval = c[2];
  py::object market = c.global("get_stock_market")(symbol);

  bool today_allowed = true;
  if (!date.is_none()) {
    py::object day = c.global("_date2dt")(date);
    py::object today = c.global("dt").attr("date").attr("today")();
    today_allowed = rt::equals(day, today);
  }

  if (rt::equals(interval, py::str("10S"))) {
    if (!today_allowed) rt::raise(PyExc_ValueError, "과거일자는 10초 데이터를 제공하지 않음");
    const char* url;
    if (is_market(market, kKospi)) {
      url = "/stock/m001/intra_info";
    } else if (is_market(market, kKosdaq)) {
      url = "/stock/m003/intra_info";
    } else {
      raise_market_error(market);
    }
    return c.global("_intra_stock_10s")(url, symbol);
  }
  if (rt::equals(interval, py::str("1M"))) {
    const char* url;
    if (is_market(market, kKospi)) {
      url = "/stock/m001/intra_date";
    } else if (is_market(market, kKosdaq)) {
      url = "/stock/m003/intra_date";
    } else {
      raise_market_error(market);
    }
    return c.global("_intra_stock_1m")(url, symbol, date);
  }
  rt::raise(PyExc_ValueError, "interval 인수는 \"10S\", \"1M\" 두 가지만 가능.");
}

// ---- index bars ---------------------------------------------------------------------

// 10-second bars to 1-minute rows: minutes closed on the right and labelled by
// their start. The cut keeps every row labelled later than one minute before the
// first bar: a first bar on a whole minute forms a lone minute of its own (the
// minute before) and goes, while a first bar within a minute keeps its minute.
py::object resample_minutes(rt::Call& c, py::object df, py::object first_stamp) {
  py::object indexed = df.attr("set_index")("DATETIME");
  py::object minutes =
      indexed.attr("resample")("1min", "closed"_a = "right").attr("agg")(minute_aggregation()).attr("reset_index")();
  py::object stamps = minutes["DATETIME"];
  rt::set_item(minutes, py::str("TIME"), stamps.attr("dt").attr("time"));
  py::object one_minute = c.global("dt").attr("timedelta")("minutes"_a = 1);
  py::object keep = stamps.attr("__gt__")(first_stamp.attr("__sub__")(one_minute));
  return minutes[keep];
}

py::object intra_index_private(const Shared& s, rt::Call& c) {
  py::object df = c.global("call_api")(c[0], jcode_payload(c[1]),
                                       "column_info"_a = bar_columns(s, "_01", ColType::Float64),
                                       "sort_key"_a = "DATETIME");
  py::object first_stamp = df["DATETIME"].attr("iloc")[py::int_(0)];
  if (!rt::equals(c[2], py::str("1M"))) return df;
  return resample_minutes(c, df, first_stamp);
}

py::object intra_kospi_index(rt::Call& c) {
  return c.global("_intra_index")("/stock/m002/intra_info", c[0], "interval"_a = c[1]);
}

py::object intra_kosdaq_index(rt::Call& c) {
  return c.global("_intra_index")("/stock/m004/intra_info", c[0], "interval"_a = c[1]);
}

py::object intra_index(rt::Call& c) {
  const py::object& market = c[0];
  if (is_market(market, kKospi)) return c.global("intra_kospi_index")(c[1], c[2]);
  if (is_market(market, kKosdaq)) return c.global("intra_kosdaq_index")(c[1], c[2]);
  raise_market_error(market);
}

// ---- index ticks --------------------------------------------------------------------

py::object trade_index(const Shared& s, rt::Call& c) {
  const py::object& market = c[0];
  py::dict payload = jcode_payload(c[1]);
  py::list columns = trade_index_columns(s);
  const char* url;
  if (is_market(market, kKospi)) {
    url = "/stock/m002/tick_info";
  } else if (is_market(market, kKosdaq)) {
    url = "/stock/m004/tick_info";
  } else {
    raise_market_error(market);
  }
  return c.global("call_api")(url, payload, "column_info"_a = columns, "sort_key"_a = "TIME");
}

}  // namespace

ORDANE_MODULE(intra, m) {
  rt::ModuleBuilder mb(m);

  const Shared shared{column_entry({"F16012", "ISIN", ColType::String}),
                      column_entry({"F16013", "SYMBOL", ColType::String})};

  mb.set("__module_order__", py::int_(4));
  mb.set_all({"intra_stock", "quote_stock", "trade_stock", "intra_index", "intra_kospi_index", "intra_kosdaq_index",
              "trade_index"});
  mb.import_as("datetime", "dt");
  mb.from_import("typing", {"Literal"});
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.from_import("ordane._utils", {"DATE_IN", "_date2dt"});
  mb.from_import("ordane.data._core_", {"call_api"});
  mb.from_import("ordane.data.stock.symbol", {"get_stock_market"});

  auto str_param = [](const char* name) { return rt::required(name, "str", Rule::ExactStr); };
  auto interval_param = [] { return rt::optional("interval", kIntervalAnnotation, py::str("1M")); };

  mb.def({.name = "_quote_stock",
          .params = {str_param("url"), str_param("symbol")},
          .returns = "pd.Series",
          .doc = kQuoteStockPrivateDoc,
          .body = [shared](rt::Call& c) { return quote_stock_private(shared, c); }});
  mb.def({.name = "quote_stock",
          .params = {str_param("symbol")},
          .returns = "pd.Series",
          .doc = kQuoteStockDoc,
          .body = quote_stock});
  mb.def({.name = "_trade_stock",
          .params = {str_param("url"), str_param("symbol"), rt::required("count", "int", Rule::ExactInt),
                     str_param("order")},
          .returns = "pd.DataFrame",
          .doc = kTradeStockPrivateDoc,
          .body = [shared](rt::Call& c) { return trade_stock_private(shared, c); }});
  mb.def({.name = "trade_stock",
          .params = {str_param("symbol"), rt::required("count", "int", Rule::ExactInt),
                     rt::optional("loc", "str", py::str("last"), Rule::ExactStr)},
          .returns = "pd.DataFrame",
          .doc = kTradeStockDoc,
          .body = trade_stock});
  mb.def({.name = "_intra_stock_10s",
          .params = {str_param("url"), str_param("symbol")},
          .returns = "pd.DataFrame",
          .doc = kIntraStock10sDoc,
          .body = [shared](rt::Call& c) { return intra_stock_10s(shared, c); }});
  mb.def({.name = "_intra_stock_1m",
          .params = {str_param("url"), str_param("symbol"), rt::required("date", "DATE_IN")},
          .returns = "pd.DataFrame",
          .doc = kIntraStock1mDoc,
          .body = [shared](rt::Call& c) { return intra_stock_1m(shared, c); }});
  mb.def({.name = "intra_stock",
          .params = {str_param("symbol"), rt::optional("date", "DATE_IN", py::none()), interval_param()},
          .returns = "pd.DataFrame",
          .doc = kIntraStockDoc,
          .body = intra_stock});
  mb.def({.name = "_intra_index",
          .params = {str_param("url"), str_param("symbol"), interval_param()},
          .returns = "pd.DataFrame",
          .doc = kIntraIndexPrivateDoc,
          .body = [shared](rt::Call& c) { return intra_index_private(shared, c); }});
  mb.def({.name = "intra_kospi_index",
          .params = {str_param("symbol"), interval_param()},
          .returns = "pd.DataFrame",
          .doc = index_doc(kIntraKospiIndexDocHead, kIntraKospiIndexDocTail),
          .body = intra_kospi_index});
  mb.def({.name = "intra_kosdaq_index",
          .params = {str_param("symbol"), interval_param()},
          .returns = "pd.DataFrame",
          .doc = index_doc(kIntraKosdaqIndexDocHead, kIntraKosdaqIndexDocTail),
          .body = intra_kosdaq_index});
  mb.def({.name = "intra_index",
          .params = {str_param("market"), str_param("symbol"), interval_param()},
          .returns = "pd.DataFrame",
          .doc = index_doc(kIntraIndexDocHead, kIntraIndexDocTail),
          .body = intra_index});
  mb.def({.name = "trade_index",
          .params = {str_param("market"), str_param("symbol")},
          .returns = "pd.DataFrame",
          .doc = kTradeIndexDoc,
          .body = [shared](rt::Call& c) { return trade_index(shared, c); }});
}
