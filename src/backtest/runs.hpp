// The whole-period run, the statistics and the chart: the bodies that
// monotrade.cpp declares with their signatures. Each receives its arguments
// bound and converted by the runtime, in parameter order:
//   backtest_stock_daily: symbol, order, start_date, end_date, init_cash,
//     close_on_end, allow_loan, broker_fee_percent, exchange_fee_percent,
//     trade_tax_percent, slippage_tick, return_position, use_notadj, logger,
//     logname, logpath, loglevel, return_logger
//   backtest_stats_stock_daily: df_result, days_in_year
//   backtest_plot_stock_daily: df_result, title, height, width
#pragma once

#include "engine.hpp"

namespace ordane::backtest {

py::object backtest_stock_daily_body(rt::Call& c);  // runs.cpp
py::object stats_body(rt::Call& c);                 // report.cpp
py::object plot_body(rt::Call& c);                  // report.cpp

}  // namespace ordane::backtest
