// The daily step as a function of frames (`_backtest_update_stock_daily`):
// frames of the layout are read into a state and stepped natively; any other
// frames take the frames road, where the new row and the lots are put together
// the way pandas puts them together (the given columns and dtypes).
#pragma once

#include "step.hpp"

namespace ordane::backtest {

// Steps the caller's frames over one day; returns (result frame, position frame).
// On a sell day the lots the sell consumed are rewritten in `df_position` itself.
py::object step_frames(const Seams& seams, const Day& day, py::handle date_dt, py::handle df_result,
                       py::handle df_position, const Settings& settings);

// The body of `_backtest_update_stock_daily`, reading its settings with `reader`.
py::object daily_step_body(rt::Call& c, const SettingsReader& reader, py::handle date_dt, py::handle symbol,
                           py::handle order, py::handle price, py::handle df_result, py::handle df_position,
                           py::handle init_cash, py::handle trade_close);

}  // namespace ordane::backtest
