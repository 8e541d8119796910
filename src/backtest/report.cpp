// The statistics of a result frame and its chart.
#include "runs.hpp"

namespace ordane::backtest {

py::object stats_body(rt::Call&) { rt::raise(PyExc_NotImplementedError, "backtest_stats_stock_daily"); }

py::object plot_body(rt::Call&) { rt::raise(PyExc_NotImplementedError, "backtest_plot_stock_daily"); }

}  // namespace ordane::backtest
