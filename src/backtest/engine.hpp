// The backtest engine: a single-stock backtest's state kept as typed vectors,
// the daily trading step on that state, and the two frames built from it.
//
// The public functions trade through pandas frames (the result frame and the
// position frame travel in and out of every call). Rebuilding both frames on
// every trading day would make a long backtest quadratic, so the engine reads
// the frames once into a `State`, steps day after day on it (writing the same
// warnings and log lines, in the same order, as the frame-by-frame step), and
// builds the two frames once at the end.
//
// Who uses what:
//   - `_backtest_update_stock_daily` (the daily trading step): State::read,
//     step_day, State::result_frame / position_frame.
//   - `backtest_update_stock_daily` (the per-date update): `Updater`, which
//     keeps the state between the days of one call, or between the calls of a
//     whole-period run, as long as nobody rebinds the step in the module.
//   - the whole-period runs: `Updater` (see below), or the module's
//     `backtest_update_stock_daily` called by name when it has been rebound.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;
using rt::as_double;
using rt::as_int64;

// ---- costs -------------------------------------------------------------------

// The cost settings of a call, as bound (percentages already floats).
struct Costs {
  double broker_fee_percent = 0.0;
  double exchange_fee_percent = 0.0;
  double trade_tax_percent = 0.0;
  int64_t slippage_tick = 0;
};

// What one trade costs (calculate_cash): execution price, fee, tax, cash flow, cash after.
struct Cash {
  int64_t trade_price = 0;
  int64_t fee = 0;
  int64_t trade_tax = 0;
  int64_t cashflow = 0;
  int64_t cash = 0;
};

// Prices a trade of `qty` shares at `price`. Asks the module's `ticksize` (one
// call for a non-zero quantity, `up=False` on a sell); each fee and the sell
// tax is rounded up on its own.
Cash calculate_cash(const rt::Call& c, int64_t price, int64_t qty, const Costs& costs, int64_t prev_cash);

// ---- state ---------------------------------------------------------------------

// One open buy lot: a row of the position frame (NOT_DELETE is always true here).
struct Lot {
  int64_t date_ns;  // DATE, nanoseconds since the epoch
  py::object symbol;
  int64_t qty, trade_price, hist_value, fee;
};

// One row of the result frame.
struct Row {
  int64_t date_ns;
  py::object symbol;
  int64_t price, order, qty, trade_price, position;
  double avg_price;
  int64_t fee, trade_tax, slippage, cashflow, cash, hist_value, stock_value, total_value, real_profit,
      unreal_profit, profit, highwatermark, drawdown;
};

// A backtest between two days: every result row and the open lots, oldest first.
struct State {
  std::vector<Row> rows;
  std::vector<Lot> lots;

  // Reads frames that have exactly the schema's columns, in order, with its
  // dtypes (SYMBOL as object or pandas "string", every value a str, no NaT);
  // nullopt otherwise: those frames take the generic pandas path.
  static std::optional<State> read(py::handle df_result, py::handle df_position);

  // The latest calendar day of the rows (days since the epoch); nullopt without rows.
  std::optional<int64_t> latest_day() const;
  // Cash before the first row's trade: its CASH minus its CASHFLOW.
  int64_t init_cash() const;

  // Frames with the schema's columns and dtypes (SYMBOL as "string") and a
  // range index; built from the vectors in one go.
  py::object result_frame(const rt::Call& c) const;
  py::object position_frame(const rt::Call& c) const;
};

// ---- the day step ----------------------------------------------------------------

// The inputs of one trading day, as the step receives them.
struct Day {
  int64_t date_ns;        // the day at midnight
  std::string date_text;  // the day as "%Y-%m-%d", for the log lines
  py::object symbol;      // exact str
  int64_t order;
  int64_t price;
  int64_t init_cash;      // read only when there are no rows yet
  bool trade_close;
  py::object allow_loan;  // its truth is taken only when the cash would go below zero
  Costs costs;
  py::object logger;
};

// A lot that a sell consumed, by its position among the lots before the day:
// what the step writes back into that row of the caller's position frame.
struct LotChange {
  size_t position;
  int64_t qty, hist_value, fee;
  bool not_delete;
};

// The daily trading step on `state`: liquidation, short-sale and loan rules,
// costing, first-in-first-out booking, valuation, one new row; the lots stay
// sorted by DATE. Writes its warnings and log lines as it goes. Returns the
// lots changed by a sell (empty on other days).
std::vector<LotChange> step_day(const rt::Call& c, State& state, const Day& day);

// "6," of the format mini-language: at least six characters, groups of three.
std::string format_qty(int64_t value);

// ---- the per-date update -------------------------------------------------------

// The module's own daily step function object, set at start-up: the update
// keeps its state natively only while the module's name still refers to it.
void set_native_step(py::handle step);
bool step_is_native(const rt::Call& c);

// Days since the epoch of a datetime.date (or anything with toordinal()).
int64_t epoch_day(py::handle date);
// A datetime.date of the module's `dt` for days since the epoch.
py::object make_date(const rt::Call& c, int64_t epoch_day);

// The per-date update of one backtest, kept natively between calls. Each
// `update` does exactly what one call of `backtest_update_stock_daily` does
// after binding (logger, date, initial cash, the date and stock-code tests, the
// one price request, the limit refusals, one daily step per trading day), with
// the same requests, warnings, log lines and errors, but keeps the frames as a
// State; `frames` builds them when the caller needs them.
//
// The whole-period run on an order frame uses it when the module's
// `backtest_update_stock_daily` is still this module's own function
// (`update_is_native`); otherwise it calls that name with frames each time.
struct UpdateArgs {
  py::object symbol;       // exact str
  py::object order;        // exact int
  py::object date;         // DATE_IN
  py::object init_cash;    // exact int
  py::object trade_close;  // truth value
  py::object allow_loan;
  Costs costs;
  py::object slippage_tick;  // the bound object (handed to a rebound step unchanged)
  py::object percents[3];    // the bound floats (same)
  py::object use_notadj;     // truth value
  py::object logger;         // None: one is made with get_logger(logname, logpath, loglevel)
  py::object logname, logpath, loglevel;
};

class Updater {
 public:
  // Starts from the caller's frames (None: no rows / no lots yet).
  Updater(const rt::Call& c, py::object df_result, py::object df_position);

  // One per-date update. Returns false when the stock code is not a valid one
  // (the update then returns copies of the frames it was given).
  bool update(UpdateArgs& args);

  // The logger of the last update (made by get_logger when none was given).
  const py::object& logger() const { return logger_; }
  // (result frame, position frame); the position frame may be None only after
  // an invalid-code update of a backtest started without one.
  py::tuple frames() const;

 private:
  const rt::Call& c_;
  std::optional<State> state_;  // set while the frames are kept natively
  py::object df_result_, df_position_;  // the frames otherwise (may be None)
  py::object logger_;
};

// The module's own update and initial-cash helper, set at start-up.
void set_native_update(py::handle update, py::handle calc_init_cash);
bool update_is_native(const rt::Call& c);

// The bodies of the two functions (their declarations are in monotrade.cpp).
py::object daily_step_body(rt::Call& c, rt::Arg<"date_dt"> date_dt, rt::Arg<"symbol"> symbol,
                           rt::Arg<"order"> order, rt::Arg<"price"> price, rt::Arg<"df_result"> df_result,
                           rt::Arg<"df_position"> df_position, rt::Arg<"init_cash"> init_cash,
                           rt::Arg<"trade_close"> trade_close, rt::Arg<"allow_loan"> allow_loan,
                           rt::Arg<"broker_fee_percent"> broker, rt::Arg<"exchange_fee_percent"> exchange,
                           rt::Arg<"trade_tax_percent"> tax, rt::Arg<"slippage_tick"> slippage_tick,
                           rt::Arg<"logger"> logger);
py::object update_body(rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order, rt::Arg<"date"> date,
                       rt::Arg<"df_result"> df_result, rt::Arg<"df_position"> df_position,
                       rt::Arg<"init_cash"> init_cash, rt::Arg<"trade_close"> trade_close,
                       rt::Arg<"allow_loan"> allow_loan, rt::Arg<"broker_fee_percent"> broker,
                       rt::Arg<"exchange_fee_percent"> exchange, rt::Arg<"trade_tax_percent"> tax,
                       rt::Arg<"slippage_tick"> slippage_tick, rt::Arg<"use_notadj"> use_notadj,
                       rt::Arg<"logger"> logger, rt::Arg<"logname"> logname, rt::Arg<"logpath"> logpath,
                       rt::Arg<"loglevel"> loglevel, rt::Arg<"return_logger"> return_logger);

}  // namespace ordane::backtest
