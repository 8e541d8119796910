// The whole-period run, the statistics and the chart: the bodies of the
// functions that monotrade.cpp declares, each reading its arguments by name.
#pragma once

#include "engine.hpp"

namespace ordane::backtest {

// The runtime's comparison, and a shorthand for comparing with a small int.
using rt::compare;
inline bool compare(py::handle a, int op, long long b) { return rt::compare(a, py::int_(b), op); }

// runs.cpp
py::object backtest_stock_daily_body(
    rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order, rt::Arg<"start_date"> start_date,
    rt::Arg<"end_date"> end_date, rt::Arg<"init_cash"> init_cash, rt::Arg<"close_on_end"> close_on_end,
    rt::Arg<"allow_loan"> allow_loan, rt::Arg<"broker_fee_percent"> broker_fee_percent,
    rt::Arg<"exchange_fee_percent"> exchange_fee_percent, rt::Arg<"trade_tax_percent"> trade_tax_percent,
    rt::Arg<"slippage_tick"> slippage_tick, rt::Arg<"return_position"> return_position,
    rt::Arg<"use_notadj"> use_notadj, rt::Arg<"logger"> logger, rt::Arg<"logname"> logname,
    rt::Arg<"logpath"> logpath, rt::Arg<"loglevel"> loglevel, rt::Arg<"return_logger"> return_logger);

// report.cpp
py::object stats_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"days_in_year"> days_in_year);
py::object plot_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"title"> title, rt::Arg<"height"> height,
                     rt::Arg<"width"> width);

}  // namespace ordane::backtest
