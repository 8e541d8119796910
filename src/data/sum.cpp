// ordane.data.stock.sum: whole-market sums over a date range (per member firm,
// and per stock for block trades and short selling) and trading by investor
// type of every stock (over a range or today) and of one sector index (today).
//
// Every request function runs one pattern, declared per function as a row of
// named values below: dates, (period check), payload, column list, market switch,
// one request per market, and for both markets the stacking of the two frames
// (or, for the member firms, the join per firm).
#include "columns.hpp"

#include <memory>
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

constexpr const char* kDateFormat = "%Y%m%d";
constexpr const char* kPeriodMessage = "기간 1년 이하만 조회가능";
constexpr long kMaxPeriodDays = 365;

// ---- column tables ------------------------------------------------------------

const Row kSymbol{"F16013", "SYMBOL", ColumnKind::Text, "종목 단축코드"};
const Row kIndexSymbol{"F16013", "SYMBOL", ColumnKind::Text, "업종 코드"};  // the same entry as kSymbol
const Row kStartDate{"SDATE", "START_DATE", ColumnKind::Text, "조회 시작일"};
const Row kEndDate{"EDATE", "END_DATE", ColumnKind::Text, "조회 종료일"};
const Row kBrokerName{"KORBRKNAME", "BROKER_NAME", ColumnKind::Text, "회원사 이름"};
const Row kBrokerNameEn{"BRKNAMEE", "BROKER_NAME_EN", ColumnKind::Text, "회원사 영문 약칭"};

const std::vector<Row> kBrokerRows = {
    {"BRKCODE", "BROKER", ColumnKind::Int64, "회원사 코드"},
    kStartDate,
    kEndDate,
    kBrokerName,
    kBrokerNameEn,
    {"BRKBUYVOL", "BROKER_VOLUME_BUY", ColumnKind::Int64, "회원사 매수 거래량"},
    {"BRKBUYAMT", "BROKER_AMOUNT_BUY", ColumnKind::Int64, "회원사 매수 거래대금"},
    {"BRKSELLVOL", "BROKER_VOLUME_SELL", ColumnKind::Int64, "회원사 매도 거래량"},
    {"BRKSELLAMT", "BROKER_AMOUNT_SELL", ColumnKind::Int64, "회원사 매도 거래대금"},
};

// Over the period: "기간 " + the daily meanings.
RowSet short_rows() {
  RowSet set{kSymbol, kStartDate, kEndDate};
  for (const Row& row : kShortSellingRows) {
    set.add(row.service, row.output, row.kind, std::string("기간 ") + row.meaning);
  }
  return set;
}

RowSet block_rows() {
  RowSet set{kSymbol, kStartDate, kEndDate};
  set.add(kBlockVolumeRows);
  return set;
}

RowSet investor_rows(std::initializer_list<Row> head, InvestorPart part) {
  RowSet set(head);
  add_investor_rows(set, part);
  return set;
}

// ---- the request pattern -------------------------------------------------------

// The dates a request function asks for.
enum class Period : unsigned char {
  Today,        // none: no date conversion, no sdate or edate
  Any,          // the two dates converted and sent as sdate, edate
  AtMostAYear,  // the same, refused beyond kMaxPeriodDays days
};

// How the replies of both markets become one frame.
enum class Combine : unsigned char {
  Stack,      // KOSPI rows then KOSDAQ rows, sorted by SYMBOL
  JoinFirms,  // one row per member firm, the figures of both markets added
};

// The values one request function sets in the pattern.
struct Pattern {
  const char* endpoint;
  const char* criteria;
  const char* sort_code = nullptr;  // sent after the criterion when set
  Period period = Period::Any;
  const char* sort_key = "SYMBOL";
  Combine combine = Combine::Stack;
  std::span<const Row> rows;
};

// The module's text-typed ColumnInfo entries, one object each for the life of
// the module.
struct SharedEntries {
  py::tuple start_date = column_entry(kStartDate);
  py::tuple end_date = column_entry(kEndDate);
  py::tuple broker_name = column_entry(kBrokerName);
  py::tuple broker_name_en = column_entry(kBrokerNameEn);
  py::tuple symbol = column_entry(kSymbol);

  // A column table whose text-typed rows hand out these entries; its 64-bit
  // integer entries are built per call.
  ColumnTable table(std::span<const Row> rows) const {
    return ColumnTable(rows, {start_date, end_date, broker_name, broker_name_en, symbol});
  }
};

// Every market error of this module.
[[noreturn]] void raise_bad_market(py::handle market) { raise_market_error(market, MarketError::OrNone); }

class Request {
 public:
  Request(const Pattern& pattern, const SharedEntries& shared, py::str period_message)
      : columns_(shared.table(pattern.rows)),
        endpoint_(pattern.endpoint),
        criteria_(pattern.criteria),
        sort_key_(pattern.sort_key),
        period_message_(std::move(period_message)),
        sort_code_(pattern.sort_code),
        period_(pattern.period),
        combine_(pattern.combine) {
    for (const Row& row : pattern.rows) {
      if (row.kind == ColumnKind::Text) {
        text_columns_.push_back(row.output);
      } else if (std::string(row.output) != "BROKER") {
        number_columns_.push_back(row.output);
      }
      outputs_.append(py::str(row.output));
    }
  }

  py::object operator()(rt::Call& c, const py::object& start_date, const py::object& end_date,
                        const py::object& market) const {
    std::vector<py::object> dates;
    if (period_ != Period::Today) {
      dates = rt::unpack(c.global("_date2dt_startend")(start_date, end_date), 2, rt::Shortfall::NeedMore);
      if (period_ == Period::AtMostAYear) {
        py::object days = (dates[1] - dates[0]).attr("days");
        if (rt::compare(days, py::int_(kMaxPeriodDays), Py_GT)) rt::raise_with_arg(PyExc_ValueError, period_message_);
      }
    }
    py::dict payload;
    payload["criteria_code"] = criteria_;
    if (sort_code_ != nullptr) payload["sort_code"] = sort_code_;
    if (period_ != Period::Today) {
      payload["sdate"] = dates[0].attr("strftime")(kDateFormat);
      payload["edate"] = dates[1].attr("strftime")(kDateFormat);
    }
    py::list column_info = columns_.fresh(c.global("np"));

    if (market.is_none()) {
      // KOSPI, then KOSDAQ once KOSPI has answered; a failure of either fails the call.
      py::object kospi = request(c, kMarkets[0], payload, column_info);
      py::object kosdaq = request(c, kMarkets[1], payload, column_info);
      return combine_ == Combine::Stack ? stack(c, kospi, kosdaq) : join_firms(c, kospi, kosdaq);
    }
    const Market* found = find_market(market);
    if (found == nullptr) raise_bad_market(market);
    return request(c, *found, payload, column_info);
  }

 private:
  py::object request(rt::Call& c, const Market& market, const py::dict& payload, const py::list& column_info) const {
    return c.global("call_api")(service_path(market, Segment::Stock, endpoint_), payload,
                                "column_info"_a = column_info, "sort_key"_a = sort_key_);
  }

  // KOSPI rows then KOSDAQ rows, sorted by SYMBOL, index renumbered.
  static py::object stack(rt::Call& c, const py::object& kospi, const py::object& kosdaq) {
    py::list frames;
    frames.append(kospi);
    frames.append(kosdaq);
    py::object df = c.global("pd").attr("concat")(frames).attr("sort_values")("SYMBOL");
    return df.attr("reset_index")("drop"_a = true);
  }

  // One row per member firm of either market: the KOSPI texts where present,
  // else the KOSDAQ ones, and the figures of both markets added.
  py::object join_firms(rt::Call& c, const py::object& kospi, const py::object& kosdaq) const {
    // The figures cross the outer join as nullable integers: a firm missing
    // from one market would otherwise turn that market's columns into floats,
    // which lose digits above 2**53 before the cast back.
    py::dict exact;
    for (const std::string& name : number_columns_) exact[py::str(name)] = "Int64";
    py::object df = c.global("pd").attr("merge")(kospi.attr("astype")(exact), kosdaq.attr("astype")(exact),
                                                 "on"_a = "BROKER", "how"_a = "outer",
                                                 "suffixes"_a = py::make_tuple("_KOSPI", "_KOSDAQ"));
    for (const std::string& name : text_columns_) {
      py::object first = df[py::str(name + "_KOSPI")];
      py::object second = df[py::str(name + "_KOSDAQ")];
      // Chosen value by value, kept as plain objects (no text cast afterwards).
      py::object chosen = first.attr("where")(first.attr("notna")(), second).attr("astype")("object");
      rt::set_item(df, py::str(name), chosen);
    }
    py::object int64 = c.global("np").attr("int64");
    for (const std::string& name : number_columns_) {
      py::object first = df[py::str(name + "_KOSPI")].attr("fillna")(0).attr("astype")(int64);
      py::object second = df[py::str(name + "_KOSDAQ")].attr("fillna")(0).attr("astype")(int64);
      rt::set_item(df, py::str(name), first + second);
    }
    df = df[outputs_].attr("sort_values")("BROKER");
    return df.attr("reset_index")("drop"_a = true);
  }

  ColumnTable columns_;
  const char* endpoint_;
  py::str criteria_, sort_key_, period_message_;
  const char* sort_code_;
  Period period_;
  Combine combine_;
  std::vector<std::string> text_columns_, number_columns_;
  py::list outputs_;
};

// ---- documentation ------------------------------------------------------------

const char* const kDateParams =
    "    :param DATE_IN start_date: 조회 시작일 (예: \"20240102\", \"2024-01-02\"). None이면 종료일 1년 전\n"
    "    :param DATE_IN end_date: 조회 종료일. None이면 오늘\n";
const char* const kBySymbol = "pd.DataFrame: 종목 단축코드(SYMBOL) 오름차순 데이터프레임";
const char* const kRefresh = "    당일 투자자 정보는 하루 두 번 (15:30 이후, 18:00 이후) 업데이트\n";

std::string market_param(const char* both) {
  return std::string("    :param str | None market: \"유가증권\" 또는 \"코스닥\". None이면 ") + both + "\n";
}

// The three examples of a public function: KOSPI, KOSDAQ, both markets.
std::vector<std::string> examples(const char* function) {
  const std::string call = std::string("df = od.") + function + "(\"2024-01-02\", \"2024-01-05\"";
  return {call + ", \"유가증권\")", call + ", \"코스닥\")", call + ")"};
}

std::vector<rt::Param> period_params() {
  return {rt::optional("start_date", "DATE_IN", py::none()), rt::optional("end_date", "DATE_IN", py::none()),
          rt::optional("market", "str | None", py::none())};
}

}  // namespace

ORDANE_MODULE(sum, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("ordane.data.stock.sum 모듈은 주식 전종목의 공매도/대량매매/회원사/투자자 등의 기간집계 정보를 제공합니다.\n\n");

  mb.set("__module_order__", py::int_(7));
  mb.set_all({"sum_broker_stocks", "sum_block_stocks", "sum_short_stocks", "sum_investor_stocks"});
  mb.import_as("numpy", "np");
  mb.import_as("pandas", "pd");
  mb.from_import("ordane._utils", {"_date2dt_startend"});
  mb.from_import("ordane.data._core_", {"call_api"});
  mb.from_import("ordane.types", {"DATE_IN"});
  {
    py::dict order_key;
    order_key["VOLUME"] = "F15015";
    order_key["AMOUNT"] = "F15023";
    order_key["MARKETCAP"] = "F15028";
    order_key["CHG_PCT"] = "F15004";
    order_key["CLOSE"] = "F15001";
    mb.set("dict_order_key", order_key);
  }

  const SharedEntries shared;
  const py::str period_message(kPeriodMessage);
  const std::string stacked = market_param("유가증권과 코스닥 전종목 (SYMBOL 오름차순)");
  // The row sets live as long as this start-up: the tables and texts built from them copy what they need.
  const RowSet block = block_rows();
  const RowSet short_selling = short_rows();
  const RowSet today = investor_rows({kSymbol}, InvestorPart::All);
  const RowSet period = investor_rows({kSymbol, kStartDate, kEndDate}, InvestorPart::All);
  const RowSet index = investor_rows({kIndexSymbol}, InvestorPart::NetOnly);

  // The three period sums: each its request pattern and its documentation.
  struct PeriodSum {
    const char* name;
    Pattern request;
    FunctionDoc doc;  // the paths, column list, type style and examples come from the rest
  };
  const PeriodSum sums[] = {
      {.name = "sum_broker_stocks",
       .request = {.endpoint = "member_date",
                   .criteria = "BRKBUYVOL",
                   .sort_key = "BROKER",
                   .combine = Combine::JoinFirms,
                   .rows = kBrokerRows},
       .doc = {.title = "전체 회원사의 기간 매수/매도 거래량과 거래대금을 반환하는 함수",
               .params = kDateParams + market_param("유가증권과 코스닥을 회원사별로 합산 (이름 등은 유가증권 우선)"),
               .returns = "pd.DataFrame: 회원사 코드(BROKER) 오름차순 데이터프레임"}},
      {.name = "sum_block_stocks",
       .request = {.endpoint = "rank_mass_date",
                   .criteria = "F33368",
                   .period = Period::AtMostAYear,
                   .rows = block.rows()},
       .doc = {.title = "대량매매가 있는 전종목의 기간 시간외/대량매매 거래량을 반환하는 함수",
               .notes = "    기간 1년(365일) 이하만 조회가능\n",
               .params = kDateParams + stacked,
               .returns = kBySymbol}},
      {.name = "sum_short_stocks",
       .request = {.endpoint = "rank_short_date", .criteria = "F33094", .rows = short_selling.rows()},
       .doc = {.title = "전종목의 기간 거래량과 공매도 거래량/거래대금을 반환하는 함수",
               .params = kDateParams + stacked,
               .returns = kBySymbol}},
  };
  std::vector<py::object> public_functions;
  for (const PeriodSum& s : sums) {
    auto request = std::make_shared<const Request>(s.request, shared, period_message);
    FunctionDoc doc = s.doc;
    doc.paths = paths_doc(Segment::Stock, s.request.endpoint);
    doc.rows = s.request.rows;
    doc.types = TypeStyle::Python;
    doc.examples = examples(s.name);
    public_functions.push_back(mb.def({.name = s.name,
                                       .params = period_params(),
                                       .returns = "pd.DataFrame",
                                       .doc = function_doc(doc),
                                       .body = [request](rt::Call& c, Arg<"start_date"> start_date,
                                                         Arg<"end_date"> end_date, Arg<"market"> market) {
                                         return (*request)(c, start_date, end_date, market);
                                       }}));
  }

  // Investor trading of every stock today, and over a period (or today when no date is given).
  {
    auto request = std::make_shared<const Request>(
        Pattern{.endpoint = "rank_invest",
                .criteria = "F06508_08",
                .sort_code = "0",
                .period = Period::Today,
                .rows = today.rows()},
        shared, period_message);
    mb.def({.name = "_sum_investor_stocks_today",
            .params = {rt::optional("market", "str | None", py::none())},
            .returns = "pd.DataFrame",
            .doc = function_doc({.title = "전종목의 당일 투자자 정보를 반환하는 함수",
                                 .paths = paths_doc(Segment::Stock, "rank_invest"),
                                 .notes = kRefresh,
                                 .params = stacked,
                                 .returns = kBySymbol,
                                 .rows = today.rows(),
                                 .types = TypeStyle::Python}),
            .body = [request](rt::Call& c, Arg<"market"> market) {
              py::none none;
              return (*request)(c, none, none, market);
            }});
  }
  {
    auto request = std::make_shared<const Request>(
        Pattern{.endpoint = "rank_invest_date", .criteria = "F06508_08", .sort_code = "0", .rows = period.rows()},
        shared, period_message);
    public_functions.push_back(
        mb.def({.name = "sum_investor_stocks",
                .params = period_params(),
                .returns = "pd.DataFrame",
                .doc = function_doc({.title = "전종목의 기간 투자자 정보를 반환하는 함수",
                                     .paths = paths_doc(Segment::Stock, "rank_invest_date"),
                                     .notes = std::string("    기간을 설정하지 않으면 당일 투자자 정보 출력\n") + kRefresh,
                                     .params = kDateParams + stacked,
                                     .returns = kBySymbol,
                                     .rows = period.rows(),
                                     .types = TypeStyle::Python,
                                     .examples = examples("sum_investor_stocks")}),
                .body = [request](rt::Call& c, Arg<"start_date"> start_date, Arg<"end_date"> end_date,
                                  Arg<"market"> market) -> py::object {
                  if (start_date.is_none() && end_date.is_none()) {
                    return c.global("_sum_investor_stocks_today")("market"_a = market);
                  }
                  return (*request)(c, start_date, end_date, market);
                }}));
  }

  // Net trading of one sector index by investor type, today.
  {
    auto table = std::make_shared<const ColumnTable>(shared.table(index.rows()));
    mb.def({.name = "_sum_investor_index_today",
            .params = {rt::required("market", "str", Rule::ExactStr), rt::required("symbol", "str", Rule::ExactStr)},
            .returns = "pd.DataFrame",
            .doc = function_doc({.title = "업종의 당일 투자자별 순매수 정보를 반환하는 함수",
                                 .paths = paths_doc(Segment::Index, "invest_basic_info"),
                                 .params = "    :param str market: \"유가증권\" 또는 \"코스닥\"\n"
                                           "    :param str symbol: 업종 코드 (예: \"1\")\n",
                                 .returns = "pd.DataFrame: 응답 순서 그대로의 데이터프레임",
                                 .rows = index.rows(),
                                 .types = TypeStyle::Python}),
            .body = [table](rt::Call& c, Arg<"market"> market, Arg<"symbol"> symbol) {
              py::dict payload;
              payload["jcode"] = symbol;
              py::list column_info = table->fresh(c.global("np"));
              py::str path = index_path(market, "invest_basic_info", MarketError::OrNone);
              return c.global("call_api")(path, payload, "column_info"_a = column_info);
            }});
  }

  // The documentation texts by the names doctest would show them under.
  {
    const char* const keys[] = {"sum_broker_stocks (line 30)", "sum_block_stocks (line 170)",
                                "sum_short_stocks (line 308)", "sum_investor_stocks (line 649)"};
    py::dict tests;
    for (size_t i = 0; i < public_functions.size(); ++i) tests[keys[i]] = public_functions[i].attr("__doc__");
    mb.set("__test__", tests);
  }
}
