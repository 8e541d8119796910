// The whole-period run: an order frame or a trading function over a period.
#include "runs.hpp"

namespace ordane::backtest {

py::object backtest_stock_daily_body(rt::Call&) {
  rt::raise(PyExc_NotImplementedError, "backtest_stock_daily");
}

}  // namespace ordane::backtest
