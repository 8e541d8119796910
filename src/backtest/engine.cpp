// Costs, the daily trading step and the frames of a backtest.
#include "engine.hpp"

namespace ordane::backtest {

namespace {
// Kept for the life of the process (never released at interpreter exit).
PyObject* g_native_step = nullptr;
}

void set_native_step(py::handle step) { g_native_step = step.inc_ref().ptr(); }
bool step_is_native(const rt::Call& c) { return c.global("_backtest_update_stock_daily").ptr() == g_native_step; }

py::object daily_step_body(rt::Call&) { rt::raise(PyExc_NotImplementedError, "_backtest_update_stock_daily"); }

}  // namespace ordane::backtest
