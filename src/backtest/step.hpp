// The daily trading step on the native state: the liquidation, short-sale and
// loan rules, the costing, first-in-first-out booking of the lots, the
// valuation and one new result row, with the day's warnings and log lines.
#pragma once

#include "seams.hpp"
#include "settings.hpp"
#include "state.hpp"

#include <string>
#include <vector>

namespace ordane::backtest {

// date.strftime("%Y-%m-%d"), for the log lines. Written natively where that
// gives the same text: an exact datetime.date or datetime.datetime of the
// years 1000 to 9999 (strftime writes earlier years without leading zeros).
std::string day_text(py::handle date);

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

// What a day carries from the last result row; the frames road reads just
// these cells of a given frame.
inline constexpr int64_t Row::*kCarriedFields[] = {&Row::cash, &Row::total_value, &Row::profit, &Row::highwatermark};

// A lot that a sell consumed: what the step writes back into that lot's row of
// the position frame it was given (`lot_index`: the lot's row before the day).
// A lot sold in part keeps its row with the fields of kResoldFields rewritten;
// a lot sold whole has its live flag cleared.
struct SoldLot {
  size_t lot_index;
  Lot left;  // the lot as the sell left it
  bool not_delete;
};
inline constexpr int64_t Lot::*kResoldFields[] = {&Lot::qty, &Lot::hist_value, &Lot::fee};

// Steps `state` over one day. Returns the lots a sell consumed (none on other days).
std::vector<SoldLot> step_day(const Seams& seams, State& state, const Day& day, const Settings& settings);

// "6," of the format mini-language: at least six characters, groups of three.
std::string format_qty(int64_t value);

// A refused trade or stock code: the warning of `category` (a name of the
// module's warning classes) with `message`, then the logger's warning line
// "[<date>] <category> message" ("<category> message" without a date).
// The message is a Python text: a stock code is written as it was given.
void refuse(const Seams& seams, const py::object& logger, const std::string& date_text, const char* category,
            const py::str& message);

// logger.info(text), called as a method.
void log_info(const py::object& logger, const std::string& text);

}  // namespace ordane::backtest
