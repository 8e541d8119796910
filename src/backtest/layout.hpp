// The two frames of a backtest, each column declared once: its name, its dtype,
// its documentation, and the field of the native row that holds it. `const`
// builds its schema lists and empty frames from these tables, the state keeps
// its rows by them, the frames are made and read back by them, and the run's
// documentation lists them.
#pragma once

#include "ordane_rt/column_kind.hpp"

#include "ordane_rt/runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;

// The kind of a column: Date (datetime64[ns] at midnight), Text, Int64, Float64 or Bool.
using Dtype = rt::ColumnKind;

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
};

template <class R>
constexpr Column<R> datetime(std::string_view name, int64_t R::*field, const char* doc) {
  return {name, Dtype::Date, doc, field};
}
template <class R>
constexpr Column<R> text(std::string_view name, py::object R::*field, const char* doc) {
  return {name, Dtype::Text, doc, nullptr, nullptr, field};
}
template <class R>
constexpr Column<R> int64(std::string_view name, int64_t R::*field, const char* doc) {
  return {name, Dtype::Int64, doc, field};
}
template <class R>
constexpr Column<R> float64(std::string_view name, double R::*field, const char* doc) {
  return {name, Dtype::Float64, doc, nullptr, field};
}

inline constexpr Column<Row> kResultColumns[] = {
    datetime("DATE", &Row::date_ns, "거래일"),
    text("SYMBOL", &Row::symbol, "종목코드"),
    int64("PRICE", &Row::price, "가격"),
    int64("ORDER", &Row::order, "주문수량"),
    int64("QTY", &Row::qty, "매매수량"),
    int64("TRADE_PRICE", &Row::trade_price, "체결가격"),
    int64("POSITION", &Row::position, "매매후 보유수량"),
    float64("AVG_PRICE", &Row::avg_price, "평균매수가격"),
    int64("FEE", &Row::fee, "수수료"),
    int64("TRADE_TAX", &Row::trade_tax, "거래세"),
    int64("SLIPPAGE", &Row::slippage, "슬리피지 비용"),
    int64("CASHFLOW", &Row::cashflow, "현금흐름"),
    int64("CASH", &Row::cash, "현금"),
    int64("HIST_VALUE", &Row::hist_value, "매수금액 기준 평가액"),
    int64("STOCK_VALUE", &Row::stock_value, "주식 평가액"),
    int64("TOTAL_VALUE", &Row::total_value, "총 평가액"),
    int64("REAL_PROFIT", &Row::real_profit, "실현손익"),
    int64("UNREAL_PROFIT", &Row::unreal_profit, "평가손익"),
    int64("PROFIT", &Row::profit, "누적손익"),
    int64("HIGHWATERMARK", &Row::highwatermark, "총 평가액 최고값"),
    int64("DRAWDOWN", &Row::drawdown, "최고값 대비 하락액"),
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

// The position of a column in its frame, found at compile time: a misspelt
// name does not compile.
template <class R, size_t N>
consteval size_t column_index(const Column<R> (&columns)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (columns[i].name == name) return i;
  }
  throw "no such column";
}

// The dtype's name as pandas prints it for a frame of this layout; SYMBOL is
// "object" in the empty templates and "string" in every frame a step returns.
constexpr const char* dtype_name(Dtype dtype) {
  switch (dtype) {
    case Dtype::Date:
    case Dtype::DateTime: return "datetime64[ns]";
    case Dtype::Text: return "string";
    case Dtype::Int64: return "int64";
    case Dtype::Float64: return "float64";
    case Dtype::Bool: return "bool";
    case Dtype::Time: return "object";
  }
  return "";
}

}  // namespace ordane::backtest
