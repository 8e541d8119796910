// The two frames of a backtest, each column declared once: its name, its dtype,
// its documentation, and the field of the native row that holds it. `const`
// builds its schema lists and empty frames from these tables, the state keeps
// its rows by them, the frames are made and read back by them, and the run's
// documentation lists them.
#pragma once

#include "ordane_rt/column_kind.hpp"

#include "ordane_rt/runtime.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;

// The kind of a column: Date (datetime64[ns] at midnight), Text, Int64, Float64 or Bool.
using Dtype = rt::ColumnKind;

// How each kind of column shows: the dtype pandas prints for it in a frame a
// step returns (a Text column is "string" there, "object" in the empty
// templates), and the type its row of const's DF_*_INFO declares.
struct KindTypes {
  Dtype kind;
  const char* dtype_name;
  enum class Declared : unsigned char { NumpyDtype, NumpyScalar, Builtin } declared;
  const char* numpy_name;     // NumpyDtype: numpy.dtype(<this>); NumpyScalar: numpy.<this>
  PyTypeObject* builtin_type;  // Builtin
};

inline constexpr KindTypes kKindTypes[] = {
    {Dtype::Date, "datetime64[ns]", KindTypes::Declared::NumpyDtype, "datetime64[ns]", nullptr},
    {Dtype::Text, "string", KindTypes::Declared::Builtin, nullptr, &PyUnicode_Type},
    {Dtype::Int64, "int64", KindTypes::Declared::NumpyScalar, "int64", nullptr},
    {Dtype::Float64, "float64", KindTypes::Declared::NumpyScalar, "float64", nullptr},
    {Dtype::Bool, "bool", KindTypes::Declared::Builtin, nullptr, &PyBool_Type},
};

// The backtest's frames hold only the kinds above.
constexpr const KindTypes& types_of(Dtype dtype) {
  for (const KindTypes& t : kKindTypes) {
    if (t.kind == dtype) return t;
  }
  throw "a kind the backtest's frames do not hold";
}

constexpr const char* dtype_name(Dtype dtype) { return types_of(dtype).dtype_name; }

// One row of the result frame: one processed trading day.
struct Row {
  int64_t date_ns;  // the day at midnight, nanoseconds since the epoch
  py::object symbol;
  int64_t price, order, qty, trade_price, position;  // position: shares held after the day
  double avg_price;
  int64_t fee, trade_tax, slippage, cashflow, cash, hist_value, stock_value, total_value, real_profit, unreal_profit,
      profit, highwatermark, drawdown;
};

// One open buy lot: a row of the position frame (its NOT_DELETE flag is true
// for every lot the state keeps).
struct Lot {
  int64_t date_ns;
  py::object symbol;
  int64_t qty, trade_price, hist_value, fee;
};

// A column and the field of `R` that holds it (none for a Bool column: the
// state keeps only live lots, so NOT_DELETE is always true).
template <class R>
struct Column {
  std::string_view name;
  Dtype dtype;
  const char* doc;
  int64_t R::*int64 = nullptr;  // Date (nanoseconds) and Int64 columns
  double R::*float64 = nullptr;
  py::object R::*text = nullptr;
  // Result columns: the column's place in the one-row frame the frames road
  // appends to a given frame (step_function.cpp). It is seen: a given frame
  // that lacks columns gets them after its own, in this order.
  size_t new_row_place = 0;
};

template <class R>
constexpr Column<R> datetime(std::string_view name, int64_t R::*field, const char* doc, size_t new_row_place = 0) {
  return {name, Dtype::Date, doc, field, nullptr, nullptr, new_row_place};
}
template <class R>
constexpr Column<R> text(std::string_view name, py::object R::*field, const char* doc, size_t new_row_place = 0) {
  return {name, Dtype::Text, doc, nullptr, nullptr, field, new_row_place};
}
template <class R>
constexpr Column<R> int64(std::string_view name, int64_t R::*field, const char* doc, size_t new_row_place = 0) {
  return {name, Dtype::Int64, doc, field, nullptr, nullptr, new_row_place};
}
template <class R>
constexpr Column<R> float64(std::string_view name, double R::*field, const char* doc, size_t new_row_place = 0) {
  return {name, Dtype::Float64, doc, nullptr, field, nullptr, new_row_place};
}

// The result frame in its column order; the number ending a row is its place in the frames road's new row.
inline constexpr Column<Row> kResultColumns[] = {
    datetime("DATE", &Row::date_ns, "거래일", 0),
    text("SYMBOL", &Row::symbol, "종목코드", 1),
    int64("PRICE", &Row::price, "가격", 2),
    int64("ORDER", &Row::order, "주문수량", 3),
    int64("QTY", &Row::qty, "매매수량", 4),
    int64("TRADE_PRICE", &Row::trade_price, "체결가격", 5),
    int64("POSITION", &Row::position, "매매후 보유수량", 11),
    float64("AVG_PRICE", &Row::avg_price, "평균매수가격", 12),
    int64("FEE", &Row::fee, "수수료", 6),
    int64("TRADE_TAX", &Row::trade_tax, "거래세", 7),
    int64("SLIPPAGE", &Row::slippage, "슬리피지 비용", 8),
    int64("CASHFLOW", &Row::cashflow, "현금흐름", 9),
    int64("CASH", &Row::cash, "현금", 10),
    int64("HIST_VALUE", &Row::hist_value, "매수금액 기준 평가액", 13),
    int64("STOCK_VALUE", &Row::stock_value, "주식 평가액", 14),
    int64("TOTAL_VALUE", &Row::total_value, "총 평가액", 15),
    int64("REAL_PROFIT", &Row::real_profit, "실현손익", 16),
    int64("UNREAL_PROFIT", &Row::unreal_profit, "평가손익", 17),
    int64("PROFIT", &Row::profit, "누적손익", 18),
    int64("HIGHWATERMARK", &Row::highwatermark, "총 평가액 최고값", 19),
    int64("DRAWDOWN", &Row::drawdown, "최고값 대비 하락액", 20),
};

inline constexpr Column<Lot> kPositionColumns[] = {
    datetime("DATE", &Lot::date_ns, "매수일"),
    text("SYMBOL", &Lot::symbol, "종목코드"),
    int64("QTY", &Lot::qty, "잔여수량"),
    int64("TRADE_PRICE", &Lot::trade_price, "매수가격"),
    int64("HIST_VALUE", &Lot::hist_value, "매수금액"),
    int64("FEE", &Lot::fee, "잔여수량의 매수 수수료"),
    {"NOT_DELETE", Dtype::Bool, "내부 플래그"},
};

// Every column is of a kind the table of kinds knows.
template <class R, size_t N>
consteval bool kinds_known(const Column<R> (&columns)[N]) {
  for (const Column<R>& c : columns) types_of(c.dtype);
  return true;
}
static_assert(kinds_known(kResultColumns) && kinds_known(kPositionColumns));

// The position of a column in its frame, found at compile time: a misspelt
// name does not compile.
template <class R, size_t N>
consteval size_t column_index(const Column<R> (&columns)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (columns[i].name == name) return i;
  }
  throw "no such column";
}

// The position of the column that holds a field of R (for a constant expression).
template <class R, size_t N, class T>
constexpr size_t field_index(const Column<R> (&columns)[N], T R::*field) {
  for (size_t i = 0; i < N; ++i) {
    if constexpr (std::is_same_v<T, int64_t>) {
      if (columns[i].int64 == field) return i;
    } else if constexpr (std::is_same_v<T, double>) {
      if (columns[i].float64 == field) return i;
    } else {
      if (columns[i].text == field) return i;
    }
  }
  throw "no column holds this field";
}

// The result columns in the order of the frames road's new row; the places
// must number the columns 0, 1, ... without a gap or a repeat.
consteval std::array<size_t, std::size(kResultColumns)> new_row_order() {
  constexpr size_t n = std::size(kResultColumns);
  std::array<size_t, n> order{};
  std::array<bool, n> taken{};
  for (size_t i = 0; i < n; ++i) {
    const size_t place = kResultColumns[i].new_row_place;
    if (place >= n || taken[place]) throw "the new-row places must number the result columns 0, 1, ...";
    taken[place] = true;
    order[place] = i;
  }
  return order;
}
inline constexpr std::array<size_t, std::size(kResultColumns)> kNewRowOrder = new_row_order();

// The position frame's live flag: the state keeps only lots whose flag is true.
inline constexpr size_t kLiveFlag = column_index(kPositionColumns, "NOT_DELETE");

}  // namespace ordane::backtest
