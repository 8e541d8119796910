// The calls through the module namespace, and how the module's own functions are recognised.
#include "seams.hpp"

#include "ordane_rt/days.hpp"

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// The module's own functions, remembered once at start-up and kept for the life
// of the process (the module is made once per process).
struct Own {
  PyObject* update = nullptr;
  PyObject* step = nullptr;
  PyObject* calc_init_cash = nullptr;
};
Own g_own;

// The keyword arguments of the trade settings, in their declaration order, as bound.
void add_trade_settings(py::dict& kwargs, const Settings& s) {
  for (size_t k = 0; k < kTradeSettings.size(); ++k) kwargs[kTradeSettings[k].name] = s.trade_arguments[k];
}

void take_frames(Book& book, const py::object& result) {
  std::vector<py::object> frames = rt::unpack(result, 2);
  book.set_frames(frames[0], frames[1]);
}

}  // namespace

void Seams::remember_own(const py::dict& ns) {
  g_own.update = py::object(ns["backtest_update_stock_daily"]).release().ptr();
  g_own.step = py::object(ns["_backtest_update_stock_daily"]).release().ptr();
  g_own.calc_init_cash = py::object(ns["calc_init_cash_from_df_result"]).release().ptr();
}

bool Seams::own_update() const { return c_.global("backtest_update_stock_daily").ptr() == g_own.update; }

bool Seams::own_step() const { return c_.global("_backtest_update_stock_daily").ptr() == g_own.step; }

void Seams::call_update(Book& book, const UpdateRequest& r, const Settings& s) const {
  py::dict kwargs;
  kwargs["symbol"] = r.symbol;
  kwargs["order"] = r.order;
  kwargs["date"] = r.date;
  kwargs["df_result"] = book.result_frame(c_);
  kwargs["df_position"] = book.position_frame(c_);
  kwargs["init_cash"] = r.init_cash;
  kwargs["trade_close"] = r.trade_close;
  add_trade_settings(kwargs, s);
  kwargs["use_notadj"] = s.use_notadj;
  kwargs["logger"] = s.logger;
  take_frames(book, c_.global("backtest_update_stock_daily")(**kwargs));
}

void Seams::call_step(Book& book, const Day& d, const py::object& price, const Settings& s) const {
  py::dict kwargs;
  kwargs["symbol"] = d.symbol;
  kwargs["order"] = d.order;
  kwargs["date_dt"] = c_.global("dt").attr("date").attr("fromordinal")(days::floor_day(d.date_ns) + days::kEpochOrdinal);
  kwargs["price"] = price;
  kwargs["df_result"] = book.result_frame(c_);
  kwargs["df_position"] = book.position_frame(c_);
  kwargs["init_cash"] = d.init_cash;
  kwargs["trade_close"] = py::bool_(d.trade_close);
  add_trade_settings(kwargs, s);
  kwargs["logger"] = s.logger;
  take_frames(book, c_.global("_backtest_update_stock_daily")(**kwargs));
}

py::object Seams::init_cash(Book& book) const {
  py::object calc = c_.global("calc_init_cash_from_df_result");
  if (book.native() && calc.ptr() == g_own.calc_init_cash) return book.state().init_cash();
  return calc(book.result_frame(c_));
}

}  // namespace ordane::backtest
