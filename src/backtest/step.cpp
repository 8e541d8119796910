// The daily trading step, in the order a trader reads it: what the day starts
// with, the liquidation and short-sale rules, the costing and the loan rule,
// the booking (buy, or sell first in, first out), the valuation, the day line.
#include "step.hpp"

#include "checked.hpp"

#include "ordane_rt/days.hpp"

#include <datetime.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ordane::backtest {

namespace {

// The frames store 64-bit integers: a value beyond them fails as converting it would.
[[noreturn]] void too_large() { rt::raise(PyExc_OverflowError, "Python int too large to convert to C long"); }

int64_t fits(std::optional<int64_t> r) {
  if (!r) too_large();
  return *r;
}
int64_t add(int64_t a, int64_t b) { return fits(checked_add(a, b)); }
int64_t sub(int64_t a, int64_t b) { return fits(checked_sub(a, b)); }
int64_t mul(int64_t a, int64_t b) { return fits(checked_mul(a, b)); }
int64_t absolute(int64_t a) { return fits(checked_abs(a)); }

// int(x) of a float: truncation toward zero, with the interpreter's errors.
int64_t truncate(double x) {
  if (std::isnan(x)) rt::raise(PyExc_ValueError, "cannot convert float NaN to integer");
  if (std::isinf(x)) rt::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
  return fits(whole_to_int64(std::trunc(x)));
}

// What the lots and the last row carry into the day.
struct Carried {
  int64_t position = 0;     // shares held before the day
  double avg_price = 0.0;   // book value per share held
  int64_t cash, total_value, profit = 0;
  std::optional<int64_t> highwatermark;  // none before the first row
};

// Of the last row only kCarriedFields are read: the frames road fills just those.
Carried carry(const State& st, const Day& d) {
  Carried k;
  int64_t hist_value = 0;
  for (const Lot& lot : st.lots) {
    k.position = add(k.position, lot.qty);
    hist_value = add(hist_value, lot.hist_value);
  }
  if (!st.lots.empty()) k.avg_price = static_cast<double>(hist_value) / static_cast<double>(k.position);
  if (st.rows() > 0) {
    const Row last = st.last_row();
    k.cash = last.cash;
    k.total_value = last.total_value;
    k.profit = last.profit;
    k.highwatermark = last.highwatermark;
  } else {
    k.cash = k.total_value = rt::as_int64(d.init_cash);
  }
  return k;
}

// Sum of QTY x TRADE_PRICE over sum of QTY: the average buy price of the lots.
double average_price(const std::vector<Lot>& lots) {
  if (lots.empty()) return 0.0;
  int64_t value = 0, shares = 0;
  for (const Lot& lot : lots) {
    value = add(value, mul(lot.qty, lot.trade_price));
    shares = add(shares, lot.qty);
  }
  return static_cast<double>(value) / static_cast<double>(shares);
}

// What the day's booking gives.
struct Booked {
  double avg_price;
  int64_t real_profit, slippage;
};

// A buy adds its lot; its fee is realised on the day.
Booked buy(State& st, const Day& d, int64_t qty, const Cash& cash) {
  st.lots.insert(st.lots.begin(), Lot{d.date_ns, d.symbol, qty, cash.trade_price, mul(qty, cash.trade_price), cash.fee});
  return {average_price(st.lots), sub(0, cash.fee), absolute(mul(sub(cash.trade_price, d.price), qty))};
}

// A sell consumes the oldest lots first; a lot sold in part keeps the share of
// its fee that belongs to the shares left. The realised profit is the proceeds
// after fee and tax minus the buy value of the shares sold.
Booked sell_first_in_first_out(State& st, const Day& d, int64_t qty, const Cash& cash, std::vector<SoldLot>& sold) {
  std::vector<Lot>& lots = st.lots;
  int64_t remain = qty;  // negative: what is still to be matched
  int64_t bought = 0;    // buy value of the shares sold
  size_t used_up = 0;    // lots consumed whole, from the front
  for (size_t k = 0; k < lots.size(); ++k) {
    Lot& lot = lots[k];
    const int64_t left = add(lot.qty, remain);
    if (left > 0) {
      const int64_t old_qty = lot.qty;
      lot.qty = left;
      lot.hist_value = mul(lot.qty, lot.trade_price);
      const double ratio = static_cast<double>(lot.qty) / static_cast<double>(old_qty);
      lot.fee = truncate(ratio * static_cast<double>(lot.fee));
      bought = add(bought, absolute(mul(remain, lot.trade_price)));
      sold.push_back({k, lot, true});
      break;
    }
    ++used_up;
    sold.push_back({k, lot, false});
    if (left == 0) {
      bought = add(bought, absolute(mul(remain, lot.trade_price)));
      break;
    }
    remain = add(remain, lot.qty);
    bought = add(bought, mul(lot.qty, lot.trade_price));
  }
  lots.erase(lots.begin(), lots.begin() + static_cast<std::ptrdiff_t>(used_up));
  return {average_price(lots), sub(cash.cashflow, bought), absolute(mul(sub(d.price, cash.trade_price), qty))};
}

// The day's row: the trade as made, then the holding valued at the day's price.
Row value(const Day& d, const Carried& k, int64_t qty, int64_t position, const Cash& cash, const Booked& b) {
  Row row{};
  row.date_ns = d.date_ns;
  row.symbol = d.symbol;
  row.price = d.price;
  row.order = d.order;
  row.qty = qty;
  row.trade_price = cash.trade_price;
  row.position = position;
  row.avg_price = b.avg_price;
  row.fee = cash.fee;
  row.trade_tax = cash.trade_tax;
  row.slippage = b.slippage;
  row.cashflow = cash.cashflow;
  row.cash = cash.cash;
  row.real_profit = b.real_profit;
  row.hist_value = truncate(static_cast<double>(position) * b.avg_price);
  row.stock_value = mul(position, d.price);
  row.unreal_profit = sub(row.stock_value, row.hist_value);
  row.total_value = add(cash.cash, row.stock_value);
  // The first row's mark is the initial cash, whatever the day's value.
  row.highwatermark = !k.highwatermark                           ? rt::as_int64(d.init_cash)
                      : *k.highwatermark > row.total_value ? *k.highwatermark
                                                           : row.total_value;
  row.drawdown = sub(row.highwatermark, row.total_value);
  row.profit = add(k.profit, sub(row.total_value, k.total_value));
  return row;
}

int64_t narrow(__int128 v) {
  if (v < INT64_MIN || v > INT64_MAX) too_large();
  return static_cast<int64_t>(v);
}

// logger.<level>(text), called as a method: no bound method or argument tuple per line.
void log_line(const py::object& logger, PyObject* level, const py::str& text) {
  PyObject* result = PyObject_CallMethodOneArg(logger.ptr(), level, text.ptr());
  if (result == nullptr) rt::throw_pending();
  Py_DECREF(result);
}

// The two level names, interned once and kept for the life of the process.
PyObject* info_name() {
  static PyObject* const name = PyUnicode_InternFromString("info");
  return name;
}
PyObject* warning_name() {
  static PyObject* const name = PyUnicode_InternFromString("warning");
  return name;
}

}  // namespace

std::string day_text(py::handle date) {
  // The C API of datetime, imported once; without it every date takes strftime.
  static const bool have_api = [] {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) PyErr_Clear();
    return PyDateTimeAPI != nullptr;
  }();
  if (have_api && (PyDate_CheckExact(date.ptr()) || PyDateTime_CheckExact(date.ptr()))) {
    const int year = PyDateTime_GET_YEAR(date.ptr());
    if (year >= 1000) {
      return days::iso_text(days::from_civil(year, PyDateTime_GET_MONTH(date.ptr()), PyDateTime_GET_DAY(date.ptr())));
    }
  }
  return date.attr("strftime")("%Y-%m-%d").cast<std::string>();
}

void log_info(const py::object& logger, const std::string& text) { log_line(logger, info_name(), py::str(text)); }

void refuse(const Seams& seams, const py::object& logger, const std::string& date_text, const char* category,
            const py::str& message) {
  seams.warn(category, message);
  const std::string tag = (date_text.empty() ? "" : "[" + date_text + "] ") + "<" + category + "> ";
  log_line(logger, warning_name(), rt::concat({py::str(tag), message}));
}

std::string format_qty(int64_t value) {
  const bool negative = value < 0;
  // Digits of the magnitude, computed unsigned so that INT64_MIN is fine too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    grouped.push_back(digits[i]);
    const size_t left = digits.size() - i - 1;
    if (left > 0 && left % 3 == 0) grouped.push_back(',');
  }
  if (negative) grouped.insert(grouped.begin(), '-');
  if (grouped.size() < 6) grouped.insert(0, 6 - grouped.size(), ' ');
  return grouped;
}

std::vector<SoldLot> step_day(const Seams& seams, State& st, const Day& d, const Settings& s) {
  const Carried k = carry(st, d);

  int64_t qty = d.order;
  if (d.trade_close) {
    log_info(s.logger(), "정리 매매: 주문수량 무시하고 잔고 매도");
    qty = sub(0, k.position);
  }
  // The holding after the day, in 128 bits until the rules below have decided on the trade.
  __int128 position = static_cast<__int128>(k.position) + qty;

  // A sell beyond the holding is refused whole, never cut down.
  if (position < 0) {
    refuse(seams, s.logger(), d.date_text, "OrdaneNotAllowShort", py::str("공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"));
    qty = 0;
    position = k.position;
  }

  Cash cash = calculate_cash(seams, d.price, qty, s.costs, k.cash);
  // Tested every day: a carried negative cash is refused even without an order.
  if (cash.negative() && !rt::truth(s.get<"allow_loan">())) {
    refuse(seams, s.logger(), d.date_text, "OrdaneNotAllowLoan", py::str("융자 금지 오류: 매매가능 현금 미보유"));
    qty = 0;
    position = k.position;
    cash = calculate_cash(seams, d.price, qty, s.costs, k.cash);
  }
  cash.require_64_bits();
  const int64_t held = narrow(position);

  std::vector<SoldLot> sold;
  const Booked booked = qty > 0   ? buy(st, d, qty, cash)
                        : qty < 0 ? sell_first_in_first_out(st, d, qty, cash, sold)
                                  : Booked{k.avg_price, 0, 0};
  st.append(value(d, k, qty, held, cash, booked));

  // Lots are nearly always in order already; the sort would only allocate its buffer.
  auto by_date = [](const Lot& a, const Lot& b) { return a.date_ns < b.date_ns; };
  if (!std::is_sorted(st.lots.begin(), st.lots.end(), by_date)) std::stable_sort(st.lots.begin(), st.lots.end(), by_date);

  log_info(s.logger(), "[" + d.date_text + "] 종목: " + d.symbol.cast<std::string>() + ", 주문전 보유수량: " +
                         format_qty(k.position) + " 주문수량: " + format_qty(d.order) + ", 매매수량: " +
                         format_qty(qty) + ", 주문후 보유수량: " + format_qty(held));
  return sold;
}

}  // namespace ordane::backtest
