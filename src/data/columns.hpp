// What the data modules share: the markets and their service paths, the
// column tables (one row per result column gives both the column-information
// list and the documentation line) and the layout of a documentation text.
#pragma once

#include "ordane_rt/column_kind.hpp"
#include "ordane_rt/runtime.hpp"

#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace ordane::data {

namespace py = pybind11;
namespace rt = ordane::rt;

// ---- markets and service paths ----------------------------------------------------

// The markets in the order every switch tests them, each with the path prefix of
// its stock endpoints and of its sector-index endpoints.
struct Market {
  const char* name;   // the market string callers pass and the lookup answers
  const char* key;    // the market's word in function names: daily_kospi_index
  const char* stock;  // "/stock/m001/" + endpoint
  const char* index;  // "/stock/m002/" + endpoint
};
inline constexpr Market kMarkets[] = {
    {"유가증권", "kospi", "/stock/m001/", "/stock/m002/"},
    {"코스닥", "kosdaq", "/stock/m003/", "/stock/m004/"},
};
inline constexpr const char* kKospi = kMarkets[0].name;
inline constexpr const char* kKosdaq = kMarkets[1].name;

enum class Segment : unsigned char { Stock, Index };

// How a value that names no market is refused: a ValueError whose one argument
// is the row's text, after `market="<str(value)>" : ` when the row quotes the value.
enum class MarketError : unsigned char {
  Quoted,  // market="<value>" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.
  OrNone,  // market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함
};
struct MarketErrorText {
  MarketError error;
  bool quotes_value;
  const char* text;
};
inline constexpr MarketErrorText kMarketErrors[] = {
    {MarketError::Quoted, true, "market 인수는 \"유가증권\" 또는 \"코스닥\"이어야 합니다."},
    {MarketError::OrNone, false, "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함"},
};

// The market that `value` equals (value == name, tested in table order), or null.
const Market* find_market(py::handle value);
// Raises the market error. A quoted value is joined as a text object (its str()),
// so any text, lone surrogates and NUL characters included, reaches the message.
[[noreturn]] void raise_market_error(py::handle value, MarketError error = MarketError::Quoted);

// The service path of `endpoint` in a market: prefix + endpoint.
py::str service_path(const Market& market, Segment segment, const char* endpoint);
// The path of `endpoint` in the market `value` names; any other value raises `error`.
py::str market_path(py::handle value, Segment segment, const char* endpoint,
                    MarketError error = MarketError::Quoted);
inline py::str stock_path(py::handle value, const char* endpoint, MarketError error = MarketError::Quoted) {
  return market_path(value, Segment::Stock, endpoint, error);
}
inline py::str index_path(py::handle value, const char* endpoint, MarketError error = MarketError::Quoted) {
  return market_path(value, Segment::Index, endpoint, error);
}
// For documentation: "/stock/m001/<endpoint> (유가증권), /stock/m003/<endpoint> (코스닥)".
std::string paths_doc(Segment segment, const char* endpoint);

// ---- column tables ----------------------------------------------------------------------

using ColumnKind = rt::ColumnKind;

// One row of a column table: the ColumnInfo triple (service field, output
// column, kind) and the column's meaning for the documentation line.
struct Row {
  const char* service;  // "" when the reply has no such field
  const char* output;
  ColumnKind kind;      // Text, Int64, Float64, Date, DateTime or Time
  const char* meaning;
};

// A stock's volumes by trading period, with the block trades of each period:
// the tail of the daily block-trade series and of the block-trade sums.
inline constexpr Row kBlockVolumeRows[] = {
    {"F33371", "PREHOUR_SUM", ColumnKind::Int64, "장전 시간외 거래량 합계"},
    {"F33372", "REGULAR_SUM", ColumnKind::Int64, "정규장 거래량 합계"},
    {"F33373", "POSTHOUR_SUM", ColumnKind::Int64, "장후 시간외 거래량 합계"},
    {"F30600", "PREHOUR_CLOSING", ColumnKind::Int64, "장전 시간외 종가 거래량 (08:30~08:40)"},
    {"F15292", "REGULAR", ColumnKind::Int64, "정규장 거래량 (09:00~15:30)"},
    {"F15041", "POSTHOUR_CLOSING", ColumnKind::Int64, "장후 시간외 종가 거래량 (15:40~16:00)"},
    {"F30718", "POSTHOUR_SINGLE", ColumnKind::Int64, "시간외 단일가 거래량 (16:00~18:00)"},
    {"F30601", "PREHOUR_BLOCK", ColumnKind::Int64, "장전 시간외 대량매매 거래량 (08:00~09:00)"},
    {"F30696", "REGULAR_BLOCK", ColumnKind::Int64, "장중 대량매매 거래량 (09:00~15:30)"},
    {"F15085", "POSTHOUR_BLOCK", ColumnKind::Int64, "장후 시간외 대량매매 거래량 (15:40~18:00)"},
};

// A stock's trading and its short selling: the head of the daily short-selling
// series (a day's figures) and of the short-selling sums (whose meanings read
// "기간 " + these: the period's figures).
inline constexpr Row kShortSellingRows[] = {
    {"F15015", "VOLUME", ColumnKind::Int64, "거래량"},
    {"F15023", "AMOUNT", ColumnKind::Int64, "거래대금"},
    {"F33094", "SHORT_VOLUME", ColumnKind::Int64, "공매도 거래량"},
    {"F33095", "SHORT_AMOUNT", ColumnKind::Int64, "공매도 거래대금"},
};

// A column table put together at start-up: constant rows, and rows whose texts
// are made then (numbered or suffixed field codes, prefixed meanings).
class RowSet {
 public:
  RowSet() = default;
  RowSet(std::initializer_list<Row> rows) : rows_(rows) {}
  explicit RowSet(std::span<const Row> rows) : rows_(rows.begin(), rows.end()) {}
  // The rows point into this set's own texts: moving keeps them in place, a copy would not.
  RowSet(RowSet&&) = default;
  RowSet(const RowSet&) = delete;

  void add(const Row& row) { rows_.push_back(row); }
  void add(std::span<const Row> rows) { rows_.insert(rows_.end(), rows.begin(), rows.end()); }
  void add(std::string service, std::string output, ColumnKind kind, std::string meaning);
  std::span<const Row> rows() const { return rows_; }

 private:
  std::deque<std::string> texts_;  // a deque: earlier texts never move
  std::vector<Row> rows_;
};

// ---- investor-type columns ----------------------------------------------------------
// Six blocks (a service field family per measure and side) by fifteen investor
// types. An entry's service field is "<family>_<type code>", its output column
// "<measure>_<side>_<type>", its type int64, its meaning "<block label> <type label>".
// The NET blocks have no ALL entry: 4 x 15 + 2 x 14 = 88 entries, the NET part 28.
struct InvestorBlock {
  const char* family;
  const char* measure;  // VOLUME or AMOUNT
  const char* side;     // BUY, SELL or NET
  const char* label;
};
inline constexpr InvestorBlock kInvestorBlocks[] = {
    {"F06507", "VOLUME", "BUY", "매수 거래량"},  {"F06505", "VOLUME", "SELL", "매도 거래량"},
    {"F06508", "VOLUME", "NET", "순매수 거래량"}, {"F06510", "AMOUNT", "BUY", "매수 거래대금"},
    {"F06509", "AMOUNT", "SELL", "매도 거래대금"}, {"F06511", "AMOUNT", "NET", "순매수 거래대금"},
};
struct InvestorType {
  const char* code;
  const char* name;
  const char* label;
};
inline constexpr InvestorType kInvestorTypes[] = {
    {"12", "ALL", "총합계"},          {"08", "INS", "기관 합계"},        {"10", "IND", "개인 합계"},
    {"11", "FOR", "외국인 합계"},     {"09", "ETC", "기타법인 합계"},    {"01", "INS_SEC", "기관 - 금융투자"},
    {"02", "INS_INS", "기관 - 보험"}, {"03", "INS_ASM", "기관 - 투신"},  {"04", "INS_BNK", "기관 - 은행"},
    {"05", "INS_OTH", "기관 - 기타금융"}, {"06", "INS_PNS", "기관 - 연금"}, {"13", "INS_PEF", "기관 - 사모펀드"},
    {"07", "INS_ETC", "기관 - 미분류"}, {"14", "FOR_REG", "외인-등록"},  {"15", "FOR_ETC", "외인-기타"},
};
enum class InvestorPart : unsigned char { All, NetOnly };
// Appends the investor-type rows in table order: all 88, or the 28 of the NET blocks.
void add_investor_rows(RowSet& set, InvestorPart part);

// The Python value that stands for a kind in a ColumnInfo triple: the text
// "string", numpy's int64 and float64, datetime.datetime (for Date and
// DateTime) and datetime.time. Bool has none.
py::object column_type(ColumnKind kind);
// One ColumnInfo triple.
py::tuple column_entry(const Row& row);

// A column-information list kept as prototype triples. Each call gets a new
// list of new triples, except the entries given as `shared` (a module's
// start-up constants such as its SYMBOL entry), which are handed out by
// identity wherever a row equals them.
class ColumnTable {
 public:
  ColumnTable(std::span<const Row> rows, std::initializer_list<py::handle> shared = {});
  py::list fresh() const;
  // The same, with the type of every 64-bit integer entry read from `numpy`
  // now (a module's own `np` binding, looked up at call time).
  py::list fresh(py::handle numpy) const;

 private:
  struct Entry {
    py::tuple triple;
    bool shared;
    bool int64;
  };
  std::vector<Entry> entries_;
};

// The one service request of a data function: call_api(path, payload,
// column_info=<the table's fresh list>, sort_key=...), with `call_api` read now
// from the module's namespace. A null payload or sort key is left out of the call.
py::object request(rt::Call& c, py::handle path, py::handle payload, const ColumnTable& table,
                   const char* sort_key = nullptr);

// ---- documentation ------------------------------------------------------------------

// How a column list names its types: the dtype ("int64") or the Python
// spelling of the type object ("np.int64", "str").
enum class TypeStyle : unsigned char { Dtype, Python };

// One line per row: "        NAME: meaning (type)".
std::string column_doc(std::span<const Row> rows, TypeStyle style = TypeStyle::Dtype);

// Code tables that several results carry.
extern const char* const kChgTypeCodes;
extern const char* const kSecTypeCodes;

// A data function's documentation text in the layout all data modules share.
struct FunctionDoc {
  std::string title;
  std::string paths;              // service paths, the text after "API 경로: "
  std::string notes;              // paragraphs after the paths, each line indented; may be empty
  std::string params;             // ":param" lines, each indented and ending in a line feed
  std::string returns;            // the text after ":return "
  std::span<const Row> rows = {};  // the result columns; empty: no column list
  TypeStyle types = TypeStyle::Dtype;
  std::string codes;              // code tables after the column list; may be empty
  // The examples after ">>> import ordane as od": each a line of code, then
  // (after line feeds) the lines of its result.
  std::vector<std::string> examples;
};
std::string function_doc(const FunctionDoc& doc);

}  // namespace ordane::data
