// Costs, the daily trading step and the frames of a backtest.
//
// Read top to bottom: what a trade costs, the state and how it is read from
// and turned back into frames, the day step, and the function object's body
// (the native path for frames of the schema, the pandas path for any other).
#include "engine.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// Kept for the life of the process (never released at interpreter exit).
PyObject* g_native_step = nullptr;

// Nanoseconds in one day, used by floor_day.
constexpr int64_t kNsPerDay = 86'400'000'000'000LL;

// Every 64-bit overflow in this file raises the same OverflowError that converting an oversized
// Python int does.
[[noreturn]] void too_large() { rt::raise(PyExc_OverflowError, "Python int too large to convert to C long"); }

// mul, add and sub are checked 64-bit arithmetic: an overflow raises instead of wrapping.
int64_t mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) too_large();
  return r;
}
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) too_large();
  return r;
}
int64_t sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) too_large();
  return r;
}
// The absolute value of INT64_MIN does not fit, so it raises through sub.
int64_t absolute(int64_t a) { return a < 0 ? sub(0, a) : a; }

// int(x) of a float: truncation toward zero, with the interpreter's errors.
int64_t truncate(double x) {
  if (std::isnan(x)) rt::raise(PyExc_ValueError, "cannot convert float NaN to integer");
  if (std::isinf(x)) rt::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
  const double t = std::trunc(x);
  // Only [−2^63, 2^63) converts to int64; anything outside raises like an int too large.
  if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) too_large();
  return static_cast<int64_t>(t);
}


// ceil(|amount| * percent * 0.01), multiplied left to right in double precision.
int64_t charge(int64_t amount, double percent) {
  // Example: amount −401 at 25 percent gives 401 × 25 × 0.01 = 100.25, which rounds up to 101. An
  // amount of 400 gives exactly 100.
  const double v = static_cast<double>(absolute(amount)) * percent * 0.01;
  if (std::isnan(v)) rt::raise(PyExc_ValueError, "cannot convert float NaN to integer");
  if (std::isinf(v)) rt::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
  return truncate(std::ceil(v));
}

// The price step, which must be a whole number to keep the money integral.
int64_t tick_of(py::handle tick) {
  // An int is taken through as_int64.
  if (PyLong_Check(tick.ptr())) return as_int64(tick);
  if (PyFloat_Check(tick.ptr())) {
    const double d = PyFloat_AS_DOUBLE(tick.ptr());
    // A float tick is accepted only when it is finite and whole: 5.0 becomes 5, while 5.5 falls
    // through to the TypeError.
    if (std::isfinite(d) && d == std::trunc(d)) return truncate(d);
  } else if (PyIndex_Check(tick.ptr())) {
    auto index = py::reinterpret_steal<py::object>(PyNumber_Index(tick.ptr()));
    if (!index) rt::throw_pending();
    return as_int64(index);
  }
  rt::raise_format(PyExc_TypeError, "ticksize 결과는 정수여야 함 (결과: %R)", tick.ptr());
}

// ---- the schema --------------------------------------------------------------------

enum class Kind : unsigned char { Date, Text, Int, Float, Bool };
// A column of the schema: its exact name and the kind of dtype has_schema requires for it.
struct Column {
  const char* name;
  Kind kind;
};

// The result columns in frame order. has_schema compares count, names and order exactly, and
// result_frame inserts the non-integer columns at these positions.
constexpr Column kResultColumns[] = {
    {"DATE", Kind::Date},         {"SYMBOL", Kind::Text},       {"PRICE", Kind::Int},
    {"ORDER", Kind::Int},         {"QTY", Kind::Int},           {"TRADE_PRICE", Kind::Int},
    {"POSITION", Kind::Int},      {"AVG_PRICE", Kind::Float},   {"FEE", Kind::Int},
    {"TRADE_TAX", Kind::Int},     {"SLIPPAGE", Kind::Int},      {"CASHFLOW", Kind::Int},
    {"CASH", Kind::Int},          {"HIST_VALUE", Kind::Int},    {"STOCK_VALUE", Kind::Int},
    {"TOTAL_VALUE", Kind::Int},   {"REAL_PROFIT", Kind::Int},   {"UNREAL_PROFIT", Kind::Int},
    {"PROFIT", Kind::Int},        {"HIGHWATERMARK", Kind::Int}, {"DRAWDOWN", Kind::Int},
};
// The position columns. NOT_DELETE must be true for every lot a native read accepts.
constexpr Column kPositionColumns[] = {
    {"DATE", Kind::Date}, {"SYMBOL", Kind::Text}, {"QTY", Kind::Int},        {"TRADE_PRICE", Kind::Int},
    {"HIST_VALUE", Kind::Int}, {"FEE", Kind::Int}, {"NOT_DELETE", Kind::Bool},
};

// The integer fields of a row, in the result frame's column order (DATE, SYMBOL
// and AVG_PRICE aside).
using RowField = int64_t Row::*;
// Member pointers let State::read and result_frame copy the eighteen integer fields in one loop.
// kRowInts and kRowIntNames are paired by index, so both must keep the same order and count.
constexpr RowField kRowInts[] = {&Row::price,     &Row::order,         &Row::qty,          &Row::trade_price,
                                 &Row::position,  &Row::fee,           &Row::trade_tax,    &Row::slippage,
                                 &Row::cashflow,  &Row::cash,          &Row::hist_value,   &Row::stock_value,
                                 &Row::total_value, &Row::real_profit, &Row::unreal_profit, &Row::profit,
                                 &Row::highwatermark, &Row::drawdown};
constexpr const char* kRowIntNames[] = {"PRICE",       "ORDER",       "QTY",          "TRADE_PRICE",   "POSITION",
                                        "FEE",         "TRADE_TAX",   "SLIPPAGE",     "CASHFLOW",      "CASH",
                                        "HIST_VALUE",  "STOCK_VALUE", "TOTAL_VALUE",  "REAL_PROFIT",   "UNREAL_PROFIT",
                                        "PROFIT",      "HIGHWATERMARK", "DRAWDOWN"};

using I64Array = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
using F64Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Any mismatch in column count, name or dtype text returns false, which sends the call down the
// pandas path. For example, an int32 QTY column fails.
template <size_t N>
bool has_schema(py::handle df, const Column (&columns)[N]) {
  py::list names = df.attr("columns").attr("tolist")();
  if (py::len(names) != N) return false;
  py::list dtypes = df.attr("dtypes").attr("tolist")();
  for (size_t i = 0; i < N; ++i) {
    py::object name = names[i];
    // A non-str column label fails before it can be cast.
    if (!PyUnicode_Check(name.ptr()) || name.cast<std::string>() != columns[i].name) return false;
    const std::string dtype = py::str(py::object(dtypes[i]));
    switch (columns[i].kind) {
      case Kind::Date: if (dtype != "datetime64[ns]") return false; break;
      // Text columns accept object or string dtype; whether each value really is a str is checked
      // by text_column.
      case Kind::Text: if (dtype != "object" && dtype != "string") return false; break;
      case Kind::Int: if (dtype != "int64") return false; break;
      case Kind::Float: if (dtype != "float64") return false; break;
      case Kind::Bool: if (dtype != "bool") return false; break;
    }
  }
  return true;
}

I64Array int_column(py::handle df, const char* name) {
  // ensure gives a contiguous int64 array, casting when the column is not int64 already.
  return I64Array::ensure(py::object(df[py::str(name)]).attr("to_numpy")());
}

I64Array date_column(py::handle df) {
  // Viewed as i8, the dates are raw nanoseconds since the epoch, and NaT shows as kNaT.
  return I64Array::ensure(py::object(df[py::str("DATE")]).attr("to_numpy")().attr("view")("i8"));
}

// The SYMBOL values, all exact str; false when one is not.
bool text_column(py::handle df, std::vector<py::object>& out) {
  py::list values = py::object(df[py::str("SYMBOL")]).attr("tolist")();
  out.reserve(py::len(values));
  for (py::handle v : values) {
    // Only exact str passes: None, NaN or a str subclass refuses the native read.
    if (!PyUnicode_CheckExact(v.ptr())) return false;
    out.push_back(py::reinterpret_borrow<py::object>(v));
  }
  return true;
}

constexpr int64_t kNaT = INT64_MIN;

// This floors toward negative infinity, whereas C++ division truncates. Example: −1 ns gives −((1
// + D − 1) / D) = −1, the day before the epoch.
int64_t floor_day(int64_t ns) { return ns >= 0 ? ns / kNsPerDay : -((-ns + kNsPerDay - 1) / kNsPerDay); }

py::object string_array(const rt::Call& c, const std::vector<py::object>& values) {
  py::list list(values.size());
  // PyList_SET_ITEM steals a reference into the list's empty slots, so each value is handed over
  // through release.
  for (size_t i = 0; i < values.size(); ++i) PyList_SET_ITEM(list.ptr(), i, py::object(values[i]).release().ptr());
  // The pandas string dtype, which has_schema accepts for SYMBOL on the next read.
  return c.global("pd").attr("array")(list, "dtype"_a = "string");
}

py::object date_array(const std::vector<int64_t>& ns) {
  // The nanoseconds are copied into an int64 array and reinterpreted as datetime64[ns] without
  // conversion.
  py::array_t<int64_t> a(static_cast<py::ssize_t>(ns.size()));
  std::copy(ns.begin(), ns.end(), a.mutable_data());
  return a.attr("view")("M8[ns]");
}

// logger.<level>(text), called as a method: no bound method or argument tuple per line.
void log_line(py::handle logger, const char* level, const std::string& text) {
  // The two level names, interned once and kept for the life of the process.
  static PyObject* const info = PyUnicode_InternFromString("info");
  // Only info and warning use the interned names; any other level goes through a normal attribute
  // call.
  static PyObject* const warning = PyUnicode_InternFromString("warning");
  PyObject* name = std::strcmp(level, "info") == 0 ? info : std::strcmp(level, "warning") == 0 ? warning : nullptr;
  if (name == nullptr) {
    logger.attr(level)(py::str(text));
    return;
  }
  py::str message(text);
  PyObject* result = PyObject_CallMethodOneArg(logger.ptr(), name, message.ptr());
  // An exception raised by the logger propagates as a C++ throw.
  if (result == nullptr) rt::throw_pending();
  Py_DECREF(result);
}

void warn(const rt::Call& c, const char* message, const char* category) {
  // The category is looked up by name among the module's globals, so it must be bound there.
  c.global("warnings").attr("warn")(py::str(message), c.global(category));
}

}  // namespace

// ---- costs -----------------------------------------------------------------------

Cash calculate_cash(const rt::Call& c, int64_t price, int64_t qty, const Costs& costs, int64_t prev_cash) {
  // A zero quantity leaves trade_price at 0 and never calls ticksize. Example buy: 10 shares at
  // 10,000 with slippage 1 and tick 50 give 10,050, an amount of 100,500 and, without fees, a
  // cashflow of −100,500.
  Cash out;
  if (qty > 0) {
    const int64_t tick = tick_of(c.global("ticksize")(price));
    out.trade_price = add(price, mul(costs.slippage_tick, tick));
  } else if (qty < 0) {
    // A sell asks ticksize with up=False, and slippage lowers its price.
    const int64_t tick = tick_of(c.global("ticksize")(price, "up"_a = false));
    out.trade_price = sub(price, mul(costs.slippage_tick, tick));
  }
  // The amount is signed: negative for sells, so −amount below is the cash received.
  const int64_t amount = mul(qty, out.trade_price);
  // Each fee is rounded up on its own; the rates are never added into one.
  out.fee = add(charge(amount, costs.broker_fee_percent), charge(amount, costs.exchange_fee_percent));
  if (qty < 0) out.trade_tax = charge(amount, costs.trade_tax_percent);
  // Example sell: amount −99,500, fee 15 and tax 200 give a cashflow of 99,500 − 15 − 200 =
  // 99,285.
  out.cashflow = sub(sub(sub(0, amount), out.fee), out.trade_tax);
  out.cash = add(prev_cash, out.cashflow);
  return out;
}

// ---- state -----------------------------------------------------------------------

std::optional<State> State::read(py::handle df_result, py::handle df_position) {
  // nullopt means the frames cannot be read natively: the schema differs, a SYMBOL is not an exact
  // str, a date is NaT, or a lot is not live.
  if (!has_schema(df_result, kResultColumns) || !has_schema(df_position, kPositionColumns)) return std::nullopt;
  State st;

  // An empty result frame gives a state with no rows.
  const size_t n = py::len(df_result);
  if (n > 0) {
    std::vector<py::object> symbols;
    if (!text_column(df_result, symbols)) return std::nullopt;
    I64Array dates = date_column(df_result);
    F64Array avg = F64Array::ensure(py::object(df_result[py::str("AVG_PRICE")]).attr("to_numpy")());
    st.rows.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (dates.data()[i] == kNaT) return std::nullopt;
      st.rows[i].date_ns = dates.data()[i];
      st.rows[i].symbol = std::move(symbols[i]);
      st.rows[i].avg_price = avg.data()[i];
    }
    // All integer columns in one block: one selection instead of eighteen.
    py::list names;
    for (const char* name : kRowIntNames) names.append(name);
    // Selecting the name list gives an 18-column int frame. Its C-order array is row-major, so row
    // i, field f sits at i × 18 + f.
    I64Array ints = I64Array::ensure(py::object(df_result[names]).attr("to_numpy")());
    const int64_t* p = ints.data();
    constexpr size_t kInts = std::size(kRowInts);
    for (size_t i = 0; i < n; ++i) {
      for (size_t f = 0; f < kInts; ++f) st.rows[i].*kRowInts[f] = p[i * kInts + f];
    }
  }

  const size_t m = py::len(df_position);
  if (m > 0) {
    std::vector<py::object> symbols;
    if (!text_column(df_position, symbols)) return std::nullopt;
    py::array_t<bool> live = py::object(df_position[py::str("NOT_DELETE")]).attr("to_numpy")();
    I64Array dates = date_column(df_position);
    I64Array qty = int_column(df_position, "QTY"), price = int_column(df_position, "TRADE_PRICE");
    I64Array hist = int_column(df_position, "HIST_VALUE"), fee = int_column(df_position, "FEE");
    st.lots.reserve(m);
    for (size_t i = 0; i < m; ++i) {
      // A native state holds live lots only, which is why position_frame writes true for every
      // lot.
      if (!live.data()[i] || dates.data()[i] == kNaT) return std::nullopt;
      st.lots.push_back({dates.data()[i], std::move(symbols[i]), qty.data()[i], price.data()[i], hist.data()[i],
                         fee.data()[i]});
    }
  }
  return st;
}

// Rows need not be in date order, so the maximum is taken over all of them. It is returned as
// whole days since the epoch.
std::optional<int64_t> State::latest_day() const {
  if (rows.empty()) return std::nullopt;
  int64_t latest = rows.front().date_ns;
  for (const Row& r : rows) latest = std::max(latest, r.date_ns);
  return floor_day(latest);
}

// Requires at least one row. Example: cash 900,000 after a cashflow of −100,000 gives 1,000,000.
int64_t State::init_cash() const { return sub(rows.front().cash, rows.front().cashflow); }

py::object State::result_frame(const rt::Call& c) const {
  const size_t n = rows.size();
  constexpr size_t kInts = std::size(kRowInts);
  std::vector<int64_t> dates(n);
  std::vector<py::object> symbols(n);
  py::array_t<double> avg(static_cast<py::ssize_t>(n));
  // The integer columns as one row-major block: one block in the frame, no consolidation.
  py::array_t<int64_t> ints({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(kInts)});
  int64_t* p = ints.mutable_data();
  for (size_t i = 0; i < n; ++i) {
    dates[i] = rows[i].date_ns;
    symbols[i] = rows[i].symbol;
    avg.mutable_data()[i] = rows[i].avg_price;
    for (size_t f = 0; f < kInts; ++f) p[i * kInts + f] = rows[i].*kRowInts[f];
  }
  py::list names;
  for (const char* name : kRowIntNames) names.append(name);
  py::object pd = c.global("pd");
  // copy=False lets the frame use the array without copying it, as one block.
  py::object df = pd.attr("DataFrame")(ints, "columns"_a = names, "copy"_a = false);
  size_t position = 0;
  // position counts every schema column, integer ones included, so each inserted column lands at
  // its schema index: DATE at 0, SYMBOL at 1, AVG_PRICE at 7.
  for (const Column& col : kResultColumns) {
    switch (col.kind) {
      case Kind::Date: df.attr("insert")(position, col.name, date_array(dates)); break;
      case Kind::Text: df.attr("insert")(position, col.name, string_array(c, symbols)); break;
      case Kind::Float: df.attr("insert")(position, col.name, avg); break;
      default: break;
    }
    ++position;
  }
  return df;
}

py::object State::position_frame(const rt::Call& c) const {
  const auto m = static_cast<py::ssize_t>(lots.size());
  std::vector<int64_t> dates(lots.size());
  std::vector<py::object> symbols(lots.size());
  py::array_t<int64_t> qty(m), price(m), hist(m), fee(m);
  py::array_t<bool> live(m);
  for (size_t i = 0; i < lots.size(); ++i) {
    dates[i] = lots[i].date_ns;
    symbols[i] = lots[i].symbol;
    qty.mutable_data()[i] = lots[i].qty;
    price.mutable_data()[i] = lots[i].trade_price;
    hist.mutable_data()[i] = lots[i].hist_value;
    fee.mutable_data()[i] = lots[i].fee;
    live.mutable_data()[i] = true;
  }
  // The dict's insertion order gives the column order of kPositionColumns.
  py::dict data;
  data["DATE"] = date_array(dates);
  data["SYMBOL"] = string_array(c, symbols);
  data["QTY"] = qty;
  data["TRADE_PRICE"] = price;
  data["HIST_VALUE"] = hist;
  data["FEE"] = fee;
  data["NOT_DELETE"] = live;
  return c.global("pd").attr("DataFrame")(data);
}

// ---- the day step ------------------------------------------------------------------

std::string format_qty(int64_t value) {
  // Thousands are grouped and the result is right-aligned to at least 6 characters: 1234567 gives
  // "1,234,567" and −5 gives "    -5".
  const bool negative = value < 0;
  // Digits of the magnitude, computed unsigned so that INT64_MIN is fine too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string grouped;
  const size_t len = digits.size();
  for (size_t i = 0; i < len; ++i) {
    grouped.push_back(digits[i]);
    const size_t left = len - i - 1;
    // left counts the digits after this one. For "1234" it is 3 after the first digit, which gives
    // "1,234".
    if (left > 0 && left % 3 == 0) grouped.push_back(',');
  }
  if (negative) grouped.insert(grouped.begin(), '-');
  if (grouped.size() < 6) grouped.insert(0, 6 - grouped.size(), ' ');
  return grouped;
}

// One trading day on st. It carries the holding and money forward, settles the order (short and
// loan refusals), updates the lots, appends a row and logs. It returns each lot a sell touched,
// indexed as the lots stood before removal, so callers can rewrite their own frame rows.
std::vector<LotChange> step_day(const rt::Call& c, State& st, const Day& d) {
  std::vector<LotChange> changes;
  std::vector<Lot>& lots = st.lots;

  // Carried holding and money.
  int64_t prev_position = 0, prev_hist = 0;
  for (const Lot& lot : lots) {
    prev_position = add(prev_position, lot.qty);
    prev_hist = add(prev_hist, lot.hist_value);
  }
  // With no lots the average is 0; otherwise it is the total HIST_VALUE over the total quantity.
  const double prev_avg_price =
      lots.empty() ? 0.0 : static_cast<double>(prev_hist) / static_cast<double>(prev_position);
  const bool has_rows = !st.rows.empty();
  // On the first day the money comes from init_cash; after that it comes from the last row.
  const int64_t prev_cash = has_rows ? st.rows.back().cash : d.init_cash;
  const int64_t prev_total_value = has_rows ? st.rows.back().total_value : d.init_cash;
  const int64_t prev_profit = has_rows ? st.rows.back().profit : 0;

  int64_t qty = d.order;
  if (d.trade_close) {
    log_line(d.logger, "info", "정리 매매: 주문수량 무시하고 잔고 매도");
    // A closing trade ignores the order and sells the whole holding: holding 7 gives qty −7.
    qty = sub(0, prev_position);
  }
  int64_t position = add(prev_position, qty);

  // A sell beyond the holding is refused whole, never cut down.
  if (position < 0) {
    // Example: holding 5 with order −8 gives position −3, so the trade is dropped entirely.
    warn(c, "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼", "OrdaneNotAllowShort");
    log_line(d.logger, "warning",
             "[" + d.date_text + "] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼");
    qty = 0;
    position = prev_position;
  }

  Cash cash = calculate_cash(c, d.price, qty, d.costs, prev_cash);
  // Tested every day: a carried negative cash is refused even without an order.
  if (cash.cash < 0 && !rt::truth(d.allow_loan)) {
    // The day is repriced with no trade, so the cash is simply the carried cash, negative or not.
    warn(c, "융자 금지 오류: 매매가능 현금 미보유", "OrdaneNotAllowLoan");
    log_line(d.logger, "warning", "[" + d.date_text + "] <OrdaneNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유");
    qty = 0;
    position = prev_position;
    cash = calculate_cash(c, d.price, qty, d.costs, prev_cash);
  }

  double avg_price = prev_avg_price;
  int64_t real_profit = 0, slippage = 0;
  if (qty > 0) {
    // The new lot goes in at index 0; the date sort at the end of the step puts the lots back in
    // order.
    lots.insert(lots.begin(),
                Lot{d.date_ns, d.symbol, qty, cash.trade_price, mul(qty, cash.trade_price), cash.fee});
    int64_t value = 0, shares = 0;
    for (const Lot& lot : lots) {
      value = add(value, mul(lot.qty, lot.trade_price));
      shares = add(shares, lot.qty);
    }
    // The average is over all lots at their trade prices: 10 at 1,000 and 10 at 1,200 give 1,100.
    avg_price = static_cast<double>(value) / static_cast<double>(shares);
    // A buy's realized profit is minus its fee.
    real_profit = sub(0, cash.fee);
    // Example: 10 shares filled 50 above the price give a slippage of 500.
    slippage = absolute(mul(sub(cash.trade_price, d.price), qty));
  } else if (qty < 0) {
    // First in, first out: the oldest lots are sold first.
    int64_t remain = qty, bought = 0;
    std::vector<bool> keep(lots.size(), true);
    for (size_t k = 0; k < lots.size(); ++k) {
      Lot& lot = lots[k];
      // remain holds the negative shares still to sell. A lot of 10 with remain −4 leaves 6, a
      // partial sale.
      const int64_t left = add(lot.qty, remain);
      if (left > 0) {
        const int64_t old_qty = lot.qty;
        lot.qty = left;
        lot.hist_value = mul(lot.qty, lot.trade_price);
        // The fee shrinks in proportion and is truncated: 6/10 of a fee of 30 gives 18.
        const double ratio = static_cast<double>(lot.qty) / static_cast<double>(old_qty);
        lot.fee = truncate(ratio * static_cast<double>(lot.fee));
        // bought gains the cost of the 4 shares sold from this lot at its own trade price.
        bought = add(bought, absolute(mul(remain, lot.trade_price)));
        changes.push_back({k, lot.qty, lot.hist_value, lot.fee, true});
        break;
      }
      // The lot is used up: it is marked for removal and recorded with not_delete false.
      keep[k] = false;
      changes.push_back({k, lot.qty, lot.hist_value, lot.fee, false});
      if (left == 0) {
        bought = add(bought, absolute(mul(remain, lot.trade_price)));
        break;
      }
      // remain moves toward zero by this lot's quantity: −15 against a lot of 10 leaves −5 for the
      // next lot.
      remain = add(remain, lot.qty);
      bought = add(bought, mul(lot.qty, lot.trade_price));
    }
    std::vector<Lot> kept;
    kept.reserve(lots.size());
    for (size_t k = 0; k < lots.size(); ++k) {
      if (keep[k]) kept.push_back(std::move(lots[k]));
    }
    lots = std::move(kept);
    avg_price = 0.0;
    if (!lots.empty()) {
      int64_t value = 0, shares = 0;
      for (const Lot& lot : lots) {
        value = add(value, mul(lot.qty, lot.trade_price));
        shares = add(shares, lot.qty);
      }
      avg_price = static_cast<double>(value) / static_cast<double>(shares);
    }
    // Realized profit is the net cash received minus the cost of the sold shares: 11,985 − 10,000
    // = 1,985.
    real_profit = sub(cash.cashflow, bought);
    slippage = absolute(mul(sub(d.price, cash.trade_price), qty));
  }

  Row row;
  row.date_ns = d.date_ns;
  row.symbol = d.symbol;
  row.price = d.price;
  row.order = d.order;
  row.qty = qty;
  row.trade_price = cash.trade_price;
  row.position = position;
  row.avg_price = avg_price;
  row.fee = cash.fee;
  row.trade_tax = cash.trade_tax;
  row.slippage = slippage;
  row.real_profit = real_profit;
  row.cashflow = cash.cashflow;
  row.cash = cash.cash;
  // HIST_VALUE is the position times the average price, truncated to an integer.
  row.hist_value = truncate(static_cast<double>(position) * avg_price);
  row.stock_value = mul(position, d.price);
  row.unreal_profit = sub(row.stock_value, row.hist_value);
  row.total_value = add(cash.cash, row.stock_value);
  // The change is measured against the previous total, which is init_cash on the first day.
  const int64_t value_change = sub(row.total_value, prev_total_value);
  if (has_rows) {
    const int64_t prev_hwm = st.rows.back().highwatermark;
    // The high-water mark is the running maximum of total value, started at init_cash on the first
    // row.
    row.highwatermark = prev_hwm > row.total_value ? prev_hwm : row.total_value;
  } else {
    row.highwatermark = d.init_cash;
  }
  row.drawdown = sub(row.highwatermark, row.total_value);
  row.profit = add(prev_profit, value_change);
  st.rows.push_back(std::move(row));

  // Lots are nearly always in order already; the sort would only allocate its buffer.
  auto by_date = [](const Lot& a, const Lot& b) { return a.date_ns < b.date_ns; };
  // The stable sort keeps lots with equal dates in their current order.
  if (!std::is_sorted(lots.begin(), lots.end(), by_date)) std::stable_sort(lots.begin(), lots.end(), by_date);

  // The symbol must be a str for the log line.
  const std::string symbol = d.symbol.cast<std::string>();
  log_line(d.logger, "info",
           "[" + d.date_text + "] 종목: " + symbol + ", 주문전 보유수량: " + format_qty(prev_position) +
               " 주문수량: " + format_qty(d.order) + ", 매매수량: " + format_qty(qty) +
               ", 주문후 보유수량: " + format_qty(position));
  return changes;
}

// ---- the function object ---------------------------------------------------------------

void set_native_step(py::handle step) { g_native_step = step.inc_ref().ptr(); }
// This is true only while the module global is the very object set_native_step stored. Rebinding
// the global makes it false.
bool step_is_native(const rt::Call& c) { return c.global("_backtest_update_stock_daily").ptr() == g_native_step; }

namespace {

// The bound arguments of the step, as one day's inputs.
Day day_of_call(rt::Call& c, const py::object& date_dt, const py::object& symbol, const py::object& order,
                const py::object& price, const py::object& init_cash, const py::object& trade_close,
                const py::object& allow_loan, const py::object& broker, const py::object& exchange,
                const py::object& tax, const py::object& slippage_tick, const py::object& logger) {
  Day d;
  d.costs.broker_fee_percent = as_double(broker);
  d.costs.exchange_fee_percent = as_double(exchange);
  d.costs.trade_tax_percent = as_double(tax);
  d.costs.slippage_tick = as_int64(slippage_tick);
  d.symbol = symbol;
  d.order = as_int64(order);
  d.price = as_int64(price);
  d.init_cash = as_int64(init_cash);
  d.allow_loan = allow_loan;
  d.logger = logger;
  // pd.Timestamp(...).value is nanoseconds since the epoch, the same unit as the frames' DATE
  // column.
  d.date_ns = as_int64(c.global("pd").attr("Timestamp")(date_dt).attr("value"));
  // The text form is used only in log lines.
  d.date_text = date_dt.attr("strftime")("%Y-%m-%d").cast<std::string>();
  d.trade_close = rt::truth(trade_close);
  return d;
}

// A value of the frame's cell as an exact int (numpy scalars included).
int64_t cell(py::handle df, const char* column, py::ssize_t row) {
  // The row is taken by position. PyNumber_Long accepts numpy scalars and truncates floats.
  py::object v = py::object(df[py::str(column)]).attr("iloc")[py::int_(row)];
  auto i = py::reinterpret_steal<py::object>(PyNumber_Long(v.ptr()));
  if (!i) rt::throw_pending();
  return as_int64(i);
}

// The pandas path, for frames whose columns or dtypes are not the schema's: the
// same day step on the values it reads (lots by position, the money of the last
// row), with the frames assembled as pandas assembles them: the new row takes
// the given frame's columns and dtypes, the lots are sorted by DATE.
py::object generic_step(rt::Call& c, const Day& d, py::handle date_dt, py::handle df_result, py::handle df_position) {
  py::object pd = c.global("pd");
  py::object result_dtypes = df_result.attr("dtypes");
  py::object position_dtypes = df_position.attr("dtypes");

  // A partial state: only the last row's money fields and each lot's numbers. The dates and
  // symbols are placeholders, because the frames below are rebuilt from the given ones.
  State st;
  const auto n = static_cast<py::ssize_t>(py::len(df_result));
  if (n > 0) {
    Row last{};
    last.cash = cell(df_result, "CASH", n - 1);
    last.total_value = cell(df_result, "TOTAL_VALUE", n - 1);
    last.profit = cell(df_result, "PROFIT", n - 1);
    last.highwatermark = cell(df_result, "HIGHWATERMARK", n - 1);
    st.rows.push_back(std::move(last));
  }
  const auto m = static_cast<py::ssize_t>(py::len(df_position));
  // Lots are taken in frame row order, so first-in-first-out follows that order and LotChange
  // indices are the frame's row positions.
  for (py::ssize_t k = 0; k < m; ++k) {
    st.lots.push_back({0, py::none(), cell(df_position, "QTY", k), cell(df_position, "TRADE_PRICE", k),
                       cell(df_position, "HIST_VALUE", k), cell(df_position, "FEE", k)});
  }
  const std::vector<LotChange> changes = step_day(c, st, d);
  const Row& row = st.rows.back();
  py::object timestamp = pd.attr("Timestamp")(date_dt);

  auto positions = py::reinterpret_borrow<py::object>(df_position);
  if (row.qty > 0) {
    py::list lot;
    lot.append(timestamp);
    lot.append(d.symbol);
    lot.append(row.qty);
    lot.append(row.trade_price);
    lot.append(mul(row.qty, row.trade_price));
    lot.append(row.fee);
    lot.append(true);
    // The seven values follow the position schema's order, labeled with the given frame's columns.
    py::object new_lot = pd.attr("DataFrame")(py::make_tuple(lot), "columns"_a = df_position.attr("columns"));
    positions = pd.attr("concat")(py::make_tuple(new_lot, df_position));
  } else if (!changes.empty()) {
    // The matched lots are rewritten in the given frame, as the step does.
    py::object columns = df_position.attr("columns");
    // Columns are located by name, because a non-schema frame may place them anywhere.
    auto at = [&](const char* name) { return columns.attr("get_loc")(name); };
    // These writes go through iloc, so they change the caller's df_position in place.
    py::object iloc = df_position.attr("iloc");
    for (const LotChange& ch : changes) {
      py::int_ k(ch.position);
      if (ch.not_delete) {
        rt::set_item(iloc, py::make_tuple(k, at("QTY")), py::int_(ch.qty));
        rt::set_item(iloc, py::make_tuple(k, at("HIST_VALUE")), py::int_(ch.hist_value));
        rt::set_item(iloc, py::make_tuple(k, at("FEE")), py::int_(ch.fee));
      } else {
        rt::set_item(iloc, py::make_tuple(k, at("NOT_DELETE")), py::bool_(false));
      }
    }
    // The boolean mask keeps only the lots still marked live.
    positions = df_position[py::object(df_position[py::str("NOT_DELETE")])];
  }

  py::dict values;
  values["DATE"] = timestamp;
  values["SYMBOL"] = d.symbol;
  values["PRICE"] = row.price;
  values["ORDER"] = row.order;
  values["QTY"] = row.qty;
  values["TRADE_PRICE"] = row.trade_price;
  values["FEE"] = row.fee;
  values["TRADE_TAX"] = row.trade_tax;
  values["SLIPPAGE"] = row.slippage;
  values["CASHFLOW"] = row.cashflow;
  values["CASH"] = row.cash;
  values["POSITION"] = row.position;
  values["AVG_PRICE"] = row.avg_price;
  values["HIST_VALUE"] = row.hist_value;
  values["STOCK_VALUE"] = row.stock_value;
  values["TOTAL_VALUE"] = row.total_value;
  values["REAL_PROFIT"] = row.real_profit;
  values["UNREAL_PROFIT"] = row.unreal_profit;
  values["PROFIT"] = row.profit;
  values["HIGHWATERMARK"] = row.highwatermark;
  values["DRAWDOWN"] = row.drawdown;
  // A Series turned into a one-row frame. concat then aligns it to df_result by column name.
  py::object new_row = pd.attr("Series")(values).attr("to_frame")().attr("T");
  py::object result =
      pd.attr("concat")(py::make_tuple(df_result, new_row), "ignore_index"_a = true).attr("astype")(result_dtypes);
  positions = positions.attr("astype")(position_dtypes);
  rt::set_item(result, py::str("SYMBOL"), py::object(result[py::str("SYMBOL")]).attr("astype")("string"));
  rt::set_item(positions, py::str("SYMBOL"), py::object(positions[py::str("SYMBOL")]).attr("astype")("string"));
  // Lots are sorted by DATE and renumbered from 0.
  positions = positions.attr("sort_values")("DATE").attr("reset_index")("drop"_a = true);
  return py::make_tuple(result, positions);
}

}  // namespace

py::object daily_step_body(rt::Call& c, rt::Arg<"date_dt"> date_dt, rt::Arg<"symbol"> symbol,
                           rt::Arg<"order"> order, rt::Arg<"price"> price, rt::Arg<"df_result"> df_result,
                           rt::Arg<"df_position"> df_position, rt::Arg<"init_cash"> init_cash,
                           rt::Arg<"trade_close"> trade_close, rt::Arg<"allow_loan"> allow_loan,
                           rt::Arg<"broker_fee_percent"> broker, rt::Arg<"exchange_fee_percent"> exchange,
                           rt::Arg<"trade_tax_percent"> tax, rt::Arg<"slippage_tick"> slippage_tick,
                           rt::Arg<"logger"> logger) {
  // The state is read before the day's arguments are converted. A nullopt sends the whole call to
  // the pandas path.
  std::optional<State> st = State::read(df_result, df_position);
  Day d = day_of_call(c, date_dt, symbol, order, price, init_cash, trade_close, allow_loan, broker, exchange, tax,
                      slippage_tick, logger);
  if (!st) return generic_step(c, d, date_dt, df_result, df_position);
  // The step runs on copied values, so only the lot rewrite below touches the caller's frames.
  const std::vector<LotChange> changes = step_day(c, *st, d);
  // The caller's lots that a sell matched are rewritten, as the step does on its own frame.
  if (!changes.empty()) {
    py::object iloc = df_position.attr("iloc");
    for (const LotChange& ch : changes) {
      py::int_ k(ch.position);
      if (ch.not_delete) {
        // Positions 2, 4, 5 and 6 are QTY, HIST_VALUE, FEE and NOT_DELETE in kPositionColumns.
        // has_schema has confirmed that order.
        rt::set_item(iloc, py::make_tuple(k, 2), py::int_(ch.qty));
        rt::set_item(iloc, py::make_tuple(k, 4), py::int_(ch.hist_value));
        rt::set_item(iloc, py::make_tuple(k, 5), py::int_(ch.fee));
      } else {
        rt::set_item(iloc, py::make_tuple(k, 6), py::bool_(false));
      }
    }
  }
  // The returned frames are new ones built from the stepped state.
  return py::make_tuple(st->result_frame(c), st->position_frame(c));
}

}  // namespace ordane::backtest
