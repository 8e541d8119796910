// The whole-period run, the statistics and the chart: the bodies of the
// functions that monotrade.cpp declares.
#pragma once

#include "settings.hpp"

namespace ordane::backtest {

// The run's own arguments; its settings come from `reader`.
struct RunRequest {
  py::object symbol, order, start_date, end_date, init_cash, close_on_end, return_position, return_logger;
};
py::object run_body(rt::Call& c, const SettingsReader& reader, const RunRequest& request);

// report.cpp
py::object stats_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"days_in_year"> days_in_year);
py::object plot_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"title"> title, rt::Arg<"height"> height,
                     rt::Arg<"width"> width);

}  // namespace ordane::backtest
