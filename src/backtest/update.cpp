// The per-date update: a backtest advanced to a date, one daily step per trading day.
#include "engine.hpp"

namespace ordane::backtest {

namespace {
// Kept for the life of the process (never released at interpreter exit).
PyObject* g_native_update = nullptr;
PyObject* g_native_init_cash = nullptr;
}

void set_native_update(py::handle update, py::handle calc_init_cash) {
  g_native_update = update.inc_ref().ptr();
  g_native_init_cash = calc_init_cash.inc_ref().ptr();
}
bool update_is_native(const rt::Call& c) { return c.global("backtest_update_stock_daily").ptr() == g_native_update; }

py::object update_body(rt::Call&) { rt::raise(PyExc_NotImplementedError, "backtest_update_stock_daily"); }

}  // namespace ordane::backtest
