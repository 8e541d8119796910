// ordane.data.stock.sum: whole-market sums over a date range (per member firm,
// and per stock for block trades and short selling) and trading by investor
// type of every stock (over a range or today) and of one sector index (today).
//
// Every request function runs one pattern, declared per function as a row of
// values below: dates, (period check), payload, column list, market switch,
// one request per market, and for both markets the stacking of the two frames
// (or, for the member firms, the join per firm).
#include "columns.hpp"
#include "investor.hpp"

#include <memory>
#include <string>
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
constexpr const char* kMarketMessage = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함";
constexpr const char* kPeriodMessage = "기간 1년 이하만 조회가능";
constexpr long kMaxPeriodDays = 365;

// One row of a column table: the ColumnInfo triple and its documentation label.
struct Row {
  Column column;
  const char* meaning;
};

const Row kSymbol{{"F16013", "SYMBOL", ColType::String}, "종목 단축코드"};
const Row kStartDate{{"SDATE", "START_DATE", ColType::String}, "조회 시작일"};
const Row kEndDate{{"EDATE", "END_DATE", ColType::String}, "조회 종료일"};
const Row kBrokerName{{"KORBRKNAME", "BROKER_NAME", ColType::String}, "회원사 이름"};
const Row kBrokerNameEn{{"BRKNAMEE", "BROKER_NAME_EN", ColType::String}, "회원사 영문 약칭"};

const std::vector<Row> kBrokerRows = {
    {{"BRKCODE", "BROKER", ColType::Int64}, "회원사 코드"},
    kStartDate,
    kEndDate,
    kBrokerName,
    kBrokerNameEn,
    {{"BRKBUYVOL", "BROKER_VOLUME_BUY", ColType::Int64}, "회원사 매수 거래량"},
    {{"BRKBUYAMT", "BROKER_AMOUNT_BUY", ColType::Int64}, "회원사 매수 거래대금"},
    {{"BRKSELLVOL", "BROKER_VOLUME_SELL", ColType::Int64}, "회원사 매도 거래량"},
    {{"BRKSELLAMT", "BROKER_AMOUNT_SELL", ColType::Int64}, "회원사 매도 거래대금"},
};

const std::vector<Row> kBlockRows = {
    kSymbol,
    kStartDate,
    kEndDate,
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
    kSymbol,
    kStartDate,
    kEndDate,
    {{"F15015", "VOLUME", ColType::Int64}, "기간 거래량"},
    {{"F15023", "AMOUNT", ColType::Int64}, "기간 거래대금"},
    {{"F33094", "SHORT_VOLUME", ColType::Int64}, "기간 공매도 거래량"},
    {{"F33095", "SHORT_AMOUNT", ColType::Int64}, "기간 공매도 거래대금"},
};

// `head` followed by the investor-type column table (only its NET part when `net_only`).
std::vector<Row> investor_rows(std::vector<Row> head, bool net_only) {
  for (const ordane::data::InvestorColumn& column : ordane::data::investor_columns()) {
    if (net_only && !column.net) continue;
    head.push_back({{column.service.c_str(), column.output.c_str(), ColType::Int64}, column.meaning.c_str()});
  }
  return head;
}

// ---- the request pattern -------------------------------------------------------

enum class Combine : unsigned char { Stack, JoinFirms };

// The values one request function sets in the pattern.
struct Pattern {
  const char* endpoint;
  const char* criteria;
  bool sort_code;     // sends sort_code "0" after the criterion
  bool dates;         // converts the two dates and sends sdate, edate
  bool period_limit;  // at most kMaxPeriodDays days
  const char* sort_key;
  Combine combine;
  std::vector<Row> rows;
};

// What every request function shares, made once at start-up.
struct Shared {
  py::str kospi{ordane::data::kKospi};
  py::str kosdaq{ordane::data::kKosdaq};
  py::str market_message{kMarketMessage};
  py::str period_message{kPeriodMessage};
  // The text-typed ColumnInfo entries, one object each for the life of the module.
  std::vector<py::tuple> entries;

  Shared() {
    for (const Row* row : {&kStartDate, &kEndDate, &kBrokerName, &kBrokerNameEn, &kSymbol}) {
      entries.push_back(ordane::data::column_entry(row->column));
    }
  }

  // The shared entry for a text-typed column.
  py::tuple entry(const Column& column) const {
    for (const py::tuple& e : entries) {
      if (std::string(py::str(e[1])) == column.output) return e;
    }
    throw std::logic_error(std::string("no shared entry for ") + column.output);
  }
};

// A column-information list: text-typed entries are the module's shared
// objects; every 64-bit integer entry is a new triple whose type is read from
// the module's `np` on each call.
class ColumnList {
 public:
  ColumnList(const std::vector<Row>& rows, const Shared& shared) {
    for (const Row& row : rows) {
      if (row.column.type == ColType::String) {
        items_.push_back({shared.entry(row.column), py::str(), py::str()});
      } else {
        items_.push_back({py::object(), py::str(row.column.service), py::str(row.column.output)});
      }
    }
  }

  py::list build(rt::Call& c) const {
    py::object int64 = c.global("np").attr("int64");
    py::list out(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[i];
      py::object entry = item.shared ? item.shared : py::make_tuple(item.service, item.output, int64);
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), entry.release().ptr());
    }
    return out;
  }

 private:
  struct Item {
    py::object shared;  // null handle: built per call
    py::str service, output;
  };
  std::vector<Item> items_;
};

class Request {
 public:
  Request(const Pattern& pattern, std::shared_ptr<const Shared> shared)
      : shared_(std::move(shared)),
        columns_(pattern.rows, *shared_),
        kospi_path_(std::string(kKospiStockSegment) + pattern.endpoint),
        kosdaq_path_(std::string(kKosdaqStockSegment) + pattern.endpoint),
        criteria_(pattern.criteria),
        sort_key_(pattern.sort_key),
        sort_code_(pattern.sort_code),
        dates_(pattern.dates),
        period_limit_(pattern.period_limit),
        combine_(pattern.combine) {
    for (const Row& row : pattern.rows) {
      if (row.column.type == ColType::String) {
        text_columns_.push_back(row.column.output);
      } else if (std::string(row.column.output) != "BROKER") {
        number_columns_.push_back(row.column.output);
      }
      outputs_.append(py::str(row.column.output));
    }
  }

  py::object operator()(rt::Call& c, const py::object& start_date, const py::object& end_date,
                        const py::object& market) const {
    std::vector<py::object> dates;
    if (dates_) {
      dates = rt::unpack(c.global("_date2dt_startend")(start_date, end_date), 2);
      if (period_limit_) {
        py::object days = (dates[1] - dates[0]).attr("days");
        const int over = PyObject_RichCompareBool(days.ptr(), py::int_(kMaxPeriodDays).ptr(), Py_GT);
        if (over < 0) rt::throw_pending();
        if (over) rt::raise_with_arg(PyExc_ValueError, shared_->period_message);
      }
    }
    py::dict payload;
    payload["criteria_code"] = criteria_;
    if (sort_code_) payload["sort_code"] = "0";
    if (dates_) {
      payload["sdate"] = dates[0].attr("strftime")(kDateFormat);
      payload["edate"] = dates[1].attr("strftime")(kDateFormat);
    }
    py::list column_info = columns_.build(c);

    if (market.is_none()) {
      py::object kospi = request(c, kospi_path_, payload, column_info);
      py::object kosdaq = request(c, kosdaq_path_, payload, column_info);
      return combine_ == Combine::Stack ? stack(c, kospi, kosdaq) : join_firms(c, kospi, kosdaq);
    }
    if (rt::equals(market, shared_->kospi)) return request(c, kospi_path_, payload, column_info);
    if (rt::equals(market, shared_->kosdaq)) return request(c, kosdaq_path_, payload, column_info);
    rt::raise_with_arg(PyExc_ValueError, shared_->market_message);
  }

 private:
  py::object request(rt::Call& c, const py::str& path, const py::dict& payload, const py::list& column_info) const {
    return c.global("call_api")(path, payload, "column_info"_a = column_info, "sort_key"_a = sort_key_);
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
    py::object pd = c.global("pd");
    // The figures cross the outer join as nullable integers: a firm missing
    // from one market would otherwise turn that market's columns into floats,
    // which lose digits above 2**53 before the cast back.
    py::dict exact;
    for (const std::string& name : number_columns_) exact[py::str(name)] = "Int64";
    py::object df = pd.attr("merge")(kospi.attr("astype")(exact), kosdaq.attr("astype")(exact), "on"_a = "BROKER",
                                     "how"_a = "outer", "suffixes"_a = py::make_tuple("_KOSPI", "_KOSDAQ"));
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

  std::shared_ptr<const Shared> shared_;
  ColumnList columns_;
  py::str kospi_path_, kosdaq_path_, criteria_, sort_key_;
  bool sort_code_, dates_, period_limit_;
  Combine combine_;
  std::vector<std::string> text_columns_, number_columns_;
  py::list outputs_;
};

// ---- documentation ------------------------------------------------------------

const char* type_word(ColType type) { return type == ColType::String ? "str" : "np.int64"; }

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

const char* const kDateParams =
    "    :param DATE_IN start_date: 조회 시작일 (예: \"20240102\", \"2024-01-02\"). None이면 종료일 1년 전\n"
    "    :param DATE_IN end_date: 조회 종료일. None이면 오늘\n";

std::string paths_doc(const char* endpoint, const char* kospi_segment, const char* kosdaq_segment) {
  return std::string("    API 경로: ") + kospi_segment + endpoint + " (유가증권), " + kosdaq_segment + endpoint +
         " (코스닥)\n";
}

struct Doc {
  const char* title;
  std::string notes;         // lines after the title
  const char* endpoint;
  std::string params;
  const char* result;        // the :return line's text
  const std::vector<Row>* rows;
  const char* function;      // public: examples with this name; null: none
};

std::string make_doc(const Doc& d) {
  std::string doc = std::string("\n    ") + d.title + "\n\n" + d.notes;
  if (!d.notes.empty()) doc += "\n";
  doc += paths_doc(d.endpoint, kKospiStockSegment, kKosdaqStockSegment);
  doc += "\n" + d.params;
  doc += std::string("    :return pd.DataFrame: ") + d.result + "\n\n    결과 컬럼:\n";
  doc += column_doc(*d.rows);
  if (d.function != nullptr) {
    const std::string call = std::string("        >>> df = od.") + d.function + "(\"2024-01-02\", \"2024-01-05\"";
    doc += "\n    예제:\n        >>> import ordane as od\n";
    doc += call + ", \"유가증권\")\n";
    doc += call + ", \"코스닥\")\n";
    doc += call + ")\n";
  }
  return doc + "    ";
}

std::string market_param(const char* both) {
  return std::string("    :param str | None market: \"유가증권\" 또는 \"코스닥\". None이면 ") + both + "\n";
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

  auto shared = std::make_shared<const Shared>();
  const std::vector<Row> today_rows = investor_rows({kSymbol}, false);
  const std::vector<Row> period_rows = investor_rows({kSymbol, kStartDate, kEndDate}, false);
  const std::vector<Row> index_rows = investor_rows({kSymbol}, true);

  const std::string both_stacked = "유가증권과 코스닥 전종목 (SYMBOL 오름차순)";
  const char* const by_symbol = "종목 단축코드(SYMBOL) 오름차순 데이터프레임";

  // The three period sums.
  struct PeriodSum {
    const char* name;
    Pattern pattern;
    Doc doc;
  };
  const PeriodSum sums[] = {
      {"sum_broker_stocks",
       {"member_date", "BRKBUYVOL", false, true, false, "BROKER", Combine::JoinFirms, kBrokerRows},
       {"전체 회원사의 기간 매수/매도 거래량과 거래대금을 반환하는 함수", "", "member_date",
        std::string(kDateParams) + market_param("유가증권과 코스닥을 회원사별로 합산 (이름 등은 유가증권 우선)"),
        "회원사 코드(BROKER) 오름차순 데이터프레임", &kBrokerRows, "sum_broker_stocks"}},
      {"sum_block_stocks",
       {"rank_mass_date", "F33368", false, true, true, "SYMBOL", Combine::Stack, kBlockRows},
       {"대량매매가 있는 전종목의 기간 시간외/대량매매 거래량을 반환하는 함수",
        "    기간 1년(365일) 이하만 조회가능\n", "rank_mass_date",
        std::string(kDateParams) + market_param(both_stacked.c_str()), by_symbol, &kBlockRows, "sum_block_stocks"}},
      {"sum_short_stocks",
       {"rank_short_date", "F33094", false, true, false, "SYMBOL", Combine::Stack, kShortRows},
       {"전종목의 기간 거래량과 공매도 거래량/거래대금을 반환하는 함수", "", "rank_short_date",
        std::string(kDateParams) + market_param(both_stacked.c_str()), by_symbol, &kShortRows, "sum_short_stocks"}},
  };
  std::vector<py::object> public_functions;
  for (const PeriodSum& s : sums) {
    auto request = std::make_shared<const Request>(s.pattern, shared);
    public_functions.push_back(mb.def({.name = s.name,
                                       .params = period_params(),
                                       .returns = "pd.DataFrame",
                                       .doc = make_doc(s.doc),
                                       .body = [request](rt::Call& c, rt::Arg<"start_date"> start_date,
                                                         rt::Arg<"end_date"> end_date, rt::Arg<"market"> market) {
                                         return (*request)(c, start_date, end_date, market);
                                       }}));
  }

  // Investor trading of every stock today, and over a period (or today when no date is given).
  const char* const refresh = "    당일 투자자 정보는 하루 두 번 (15:30 이후, 18:00 이후) 업데이트\n";
  {
    auto request = std::make_shared<const Request>(
        Pattern{"rank_invest", "F06508_08", true, false, false, "SYMBOL", Combine::Stack, today_rows}, shared);
    mb.def({.name = "_sum_investor_stocks_today",
            .params = {rt::optional("market", "str | None", py::none())},
            .returns = "pd.DataFrame",
            .doc = make_doc({"전종목의 당일 투자자 정보를 반환하는 함수", refresh, "rank_invest",
                             market_param(both_stacked.c_str()), by_symbol, &today_rows, nullptr}),
            .body = [request](rt::Call& c, rt::Arg<"market"> market) {
              py::none none;
              return (*request)(c, none, none, market);
            }});
  }
  {
    auto request = std::make_shared<const Request>(
        Pattern{"rank_invest_date", "F06508_08", true, true, false, "SYMBOL", Combine::Stack, period_rows}, shared);
    const std::string notes = std::string("    기간을 설정하지 않으면 당일 투자자 정보 출력\n") + refresh;
    public_functions.push_back(mb.def(
        {.name = "sum_investor_stocks",
         .params = period_params(),
         .returns = "pd.DataFrame",
         .doc = make_doc({"전종목의 기간 투자자 정보를 반환하는 함수", notes, "rank_invest_date",
                          std::string(kDateParams) + market_param(both_stacked.c_str()), by_symbol, &period_rows,
                          "sum_investor_stocks"}),
         .body = [request](rt::Call& c, rt::Arg<"start_date"> start_date, rt::Arg<"end_date"> end_date,
                           rt::Arg<"market"> market) -> py::object {
           if (start_date.is_none() && end_date.is_none()) {
             return c.global("_sum_investor_stocks_today")("market"_a = market);
           }
           return (*request)(c, start_date, end_date, market);
         }}));
  }

  // Net trading of one sector index by investor type, today.
  {
    auto index_columns = std::make_shared<const ColumnList>(index_rows, *shared);
    auto kospi_path = std::make_shared<const py::str>(std::string(kKospiIndexSegment) + "invest_basic_info");
    auto kosdaq_path = std::make_shared<const py::str>(std::string(kKosdaqIndexSegment) + "invest_basic_info");
    std::string doc = std::string("\n    업종의 당일 투자자별 순매수 정보를 반환하는 함수\n\n") +
                      paths_doc("invest_basic_info", kKospiIndexSegment, kKosdaqIndexSegment) +
                      "\n    :param str market: \"유가증권\" 또는 \"코스닥\"\n"
                      "    :param str symbol: 업종 코드 (예: \"1\")\n"
                      "    :return pd.DataFrame: 응답 순서 그대로의 데이터프레임\n\n    결과 컬럼:\n" +
                      column_doc(index_rows) + "    ";
    mb.def({.name = "_sum_investor_index_today",
            .params = {rt::required("market", "str", Rule::ExactStr), rt::required("symbol", "str", Rule::ExactStr)},
            .returns = "pd.DataFrame",
            .doc = doc,
            .body = [shared, index_columns, kospi_path, kosdaq_path](rt::Call& c, rt::Arg<"market"> market,
                                                                     rt::Arg<"symbol"> symbol) {
              py::dict payload;
              payload["jcode"] = symbol;
              py::list column_info = index_columns->build(c);
              const py::str* path = nullptr;
              if (rt::equals(market, shared->kospi)) {
                path = kospi_path.get();
              } else if (rt::equals(market, shared->kosdaq)) {
                path = kosdaq_path.get();
              } else {
                rt::raise_with_arg(PyExc_ValueError, shared->market_message);
              }
              return c.global("call_api")(*path, payload, "column_info"_a = column_info);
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
