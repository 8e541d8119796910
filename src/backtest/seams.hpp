// The names the backtest calls through its module namespace, looked up at the
// moment of each call: the per-date update, the daily step and the helper that
// derives the initial cash. A caller may rebind any of them (to watch the calls,
// or to change what a day does); the rebound function is then called by name,
// with frames and the keyword arguments these calls always pass. While a name
// is still the module's own function, the backtest does its work natively on
// its state instead. Every such call goes through here.
#pragma once

#include "book.hpp"

namespace ordane::backtest {

// What one per-date update is asked for, besides the settings.
struct UpdateRequest {
  py::object symbol;       // exact str
  py::object order;        // exact int for the module's own update
  py::object date;         // DATE_IN
  py::object init_cash;    // exact int
  py::object trade_close;  // truth value
};

class Seams {
 public:
  // At start-up, once the module's functions exist: remembers them.
  static void remember_own(const py::dict& ns);

  explicit Seams(const rt::Call& c) : c_(c) {}

  // backtest_update_stock_daily, as bound now, is the module's own.
  bool own_update() const;
  // _backtest_update_stock_daily, as bound now, is the module's own.
  bool own_step() const;

  // The update called by name with the book's frames; the book takes the two frames it returns.
  void call_update(Book& book, const UpdateRequest& request, const Settings& settings) const;
  // The daily step called by name with the book's frames; the book takes the two frames it returns.
  void call_step(Book& book, const Day& day, const py::object& price, const Settings& settings) const;
  // calc_init_cash_from_df_result of the book's result frame (native: the state's own figure).
  py::object init_cash(Book& book) const;

 private:
  const rt::Call& c_;
};

}  // namespace ordane::backtest
