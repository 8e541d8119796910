// The daily trading step on the native state: the liquidation, short-sale and
// loan rules, the costing, first-in-first-out booking of the lots, the
// valuation and one new result row, with the day's warnings and log lines.
#pragma once

#include "settings.hpp"
#include "state.hpp"

#include <string>
#include <vector>

namespace ordane::backtest {

// One trading day, as the step receives it.
struct Day {
  int64_t date_ns;        // the day at midnight
  std::string date_text;  // the day as "%Y-%m-%d", for the log lines
  py::object symbol;      // exact str
  int64_t order;
  int64_t price;
  py::object init_cash;   // exact int; read only when there are no rows yet
  bool trade_close;
};

// A lot that a sell consumed: what the step writes back into that lot's row of
// the position frame it was given (`lot_index`: the lot's row before the day).
struct SoldLot {
  size_t lot_index;
  int64_t qty, hist_value, fee;
  bool not_delete;
};

// Steps `state` over one day. Returns the lots a sell consumed (none on other days).
std::vector<SoldLot> step_day(const rt::Call& c, State& state, const Day& day, const Settings& settings);

// "6," of the format mini-language: at least six characters, groups of three.
std::string format_qty(int64_t value);

// A refused trade or stock code: the warning of `category` (a name of the
// module's warning classes) with `message`, then the logger's warning line
// "[<date>] <category> message" ("<category> message" without a date).
// The message is a Python text: a stock code is written as it was given.
void refuse(const rt::Call& c, const py::object& logger, const std::string& date_text, const char* category,
            const py::str& message);

// logger.info(text), called as a method.
void log_info(const py::object& logger, const std::string& text);

}  // namespace ordane::backtest
