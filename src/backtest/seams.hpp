// Every name the backtest reads from its module namespace, looked up at the
// moment of each use, never kept from start-up: the functions it calls by name
// (the per-date update, the daily step, the initial-cash helper), the data and
// helper functions (daily_stock, ticksize, _get_stock_symbols, _date2dt,
// get_logger, ...), the modules (pd, np, dt, ...) and the warning classes.
// A caller may rebind any of them, to watch the calls or to change what a day
// does; the next use sees the new binding. While the update, the step or the
// helper is still the module's own function, the backtest does its work
// natively on its state instead of calling it; what its binding would refuse
// is then refused the same way (checked.hpp). Every such lookup goes through here.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <cstdint>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;

class Book;
struct Day;
struct Settings;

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

  // ---- the module's functions called by name ----------------------------------------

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
  // backtest_stats_stock_daily(df_result), for the chart.
  py::object stats(py::handle df_result) const { return global("backtest_stats_stock_daily")(df_result); }

  // ---- data and helpers ---------------------------------------------------------------

  py::object daily_stock(py::handle symbol, py::handle start_date, py::handle end_date) const {
    return global("daily_stock")(symbol, start_date, end_date);
  }
  // ticksize(price) for a buy, ticksize(price, up=False) for a sell.
  py::object tick_size(int64_t price, bool up) const;
  // `symbol` is one of _get_stock_symbols(); otherwise it is refused (OrdaneInvalidSymbol,
  // with the day of `date` in the log line unless `date` is null) and false returned.
  bool known_stock(const py::object& symbol, const py::object& logger, py::handle date = {}) const;
  py::object date2dt(py::handle date) const { return global("_date2dt")(date); }
  // dt.date of a day counted from the epoch.
  py::object date_of_day(int64_t day) const;
  py::object get_logger(py::handle logname, py::handle logpath, py::handle loglevel) const {
    return global("get_logger")(logname, logpath, loglevel);
  }
  // warnings.warn(message, <category>), the category one of the module's warning classes.
  void warn(const char* category, const py::str& message) const;
  // A copy of EMPTY_DF_RESULT or EMPTY_DF_POSITION.
  py::object empty_result() const { return global("EMPTY_DF_RESULT").attr("copy")(); }
  py::object empty_position() const { return global("EMPTY_DF_POSITION").attr("copy")(); }
  // The module's `copy` function (a shallow copy).
  py::object copy() const { return global("copy"); }
  // inspect.signature(func).parameters
  py::object parameters(py::handle func) const { return global("inspect").attr("signature")(func).attr("parameters"); }
  bool is_datetime64_ns_dtype(py::handle values) const { return rt::truth(global("is_datetime64_ns_dtype")(values)); }
  bool is_string_dtype(py::handle values) const { return rt::truth(global("is_string_dtype")(values)); }
  bool is_integer_dtype(py::handle values) const { return rt::truth(global("is_integer_dtype")(values)); }

  // ---- modules and classes -------------------------------------------------------------

  py::object pd() const { return global("pd"); }
  py::object np() const { return global("np"); }
  py::object go() const { return global("go"); }
  py::object ordered_dict() const { return global("OrderedDict")(); }
  py::object make_subplots() const { return global("make_subplots"); }
  py::object modify_fig_config(py::handle fig) const { return global("_modify_fig_config")(fig); }

 private:
  py::object global(const char* name) const { return c_.global(name); }

  const rt::Call& c_;
};

}  // namespace ordane::backtest
