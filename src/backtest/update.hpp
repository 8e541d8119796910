// The per-date update: a backtest advanced to a date, one daily step per
// trading day after its latest result row, from one price request.
#pragma once

#include "book.hpp"
#include "seams.hpp"

namespace ordane::backtest {

// What one call of backtest_update_stock_daily does after binding, on `book`:
// logger, date, initial cash, the date and stock-code tests, the one price
// request, the limit refusals, one daily step per trading day. Returns false
// when the stock code is not a valid one: the book then holds copies of the
// frames it was given.
bool update(const Seams& seams, Book& book, const UpdateRequest& request, Settings& settings);

// The body of backtest_update_stock_daily, reading its settings with `reader`.
py::object update_body(rt::Call& c, const SettingsReader& reader, const UpdateRequest& request,
                       py::handle df_result, py::handle df_position, py::handle return_logger);

}  // namespace ordane::backtest
