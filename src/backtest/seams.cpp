// The lookups through the module namespace, and how the module's own functions are recognised.
#include "seams.hpp"

#include "book.hpp"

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

// The keyword arguments of one group of settings, in row order, as bound.
void add_settings(py::dict& kwargs, const Settings& s, SettingGroup group) {
  for (size_t k = 0; k < kSettingCount; ++k) {
    if (kSettings[k].group == group) kwargs[kSettings[k].name] = s.bound[k];
  }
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

bool Seams::own_update() const { return global("backtest_update_stock_daily").ptr() == g_own.update; }

bool Seams::own_step() const { return global("_backtest_update_stock_daily").ptr() == g_own.step; }

// The update is passed what its own binding takes, the logger as made.
void Seams::call_update(Book& book, const UpdateRequest& r, const Settings& s) const {
  py::dict kwargs;
  kwargs["symbol"] = r.symbol;
  kwargs["order"] = r.order;
  kwargs["date"] = r.date;
  kwargs["df_result"] = book.result_frame(*this);
  kwargs["df_position"] = book.position_frame(*this);
  kwargs["init_cash"] = r.init_cash;
  kwargs["trade_close"] = r.trade_close;
  add_settings(kwargs, s, SettingGroup::Trade);
  add_settings(kwargs, s, SettingGroup::Price);
  kwargs["logger"] = s.logger();
  take_frames(book, global("backtest_update_stock_daily")(**kwargs));
}

// The step trades at the price the update chose: it takes no price setting.
void Seams::call_step(Book& book, const Day& d, const py::object& price, const Settings& s) const {
  py::dict kwargs;
  kwargs["symbol"] = d.symbol;
  kwargs["order"] = d.order;
  kwargs["date_dt"] = date_of_day(days::floor_day(d.date_ns));
  kwargs["price"] = price;
  kwargs["df_result"] = book.result_frame(*this);
  kwargs["df_position"] = book.position_frame(*this);
  kwargs["init_cash"] = d.init_cash;
  kwargs["trade_close"] = py::bool_(d.trade_close);
  add_settings(kwargs, s, SettingGroup::Trade);
  kwargs["logger"] = s.logger();
  take_frames(book, global("_backtest_update_stock_daily")(**kwargs));
}

py::object Seams::init_cash(Book& book) const {
  py::object calc = global("calc_init_cash_from_df_result");
  if (book.native() && calc.ptr() == g_own.calc_init_cash) return book.state().init_cash();
  return calc(book.result_frame(*this));
}

py::object Seams::tick_size(int64_t price, bool up) const {
  if (up) return global("ticksize")(price);
  return global("ticksize")(price, "up"_a = false);
}

bool Seams::known_stock(const py::object& symbol, const py::object& logger, py::handle date) const {
  py::object stock_symbols = global("_get_stock_symbols")();
  const int known = PySequence_Contains(stock_symbols.ptr(), symbol.ptr());
  if (known < 0) rt::throw_pending();
  if (known) return true;
  refuse(*this, logger, date ? day_text(date) : std::string(), "OrdaneInvalidSymbol",
         rt::concat({py::str("존재하지 않는 주식 종목 단축코드: "), symbol}));
  return false;
}

py::object Seams::date_of_day(int64_t day) const {
  return global("dt").attr("date").attr("fromordinal")(day + days::kEpochOrdinal);
}

void Seams::warn(const char* category, const py::str& message) const {
  py::object warn = global("warnings").attr("warn");
  warn(message, global(category));
}

}  // namespace ordane::backtest
