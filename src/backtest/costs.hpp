// What one trade costs: the execution price worsened by the slippage ticks, the
// broker and exchange fees, the sell tax, the cash flow and the cash after it.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <cstdint>
#include <optional>

namespace ordane::backtest {

namespace py = pybind11;
namespace rt = ordane::rt;

class Seams;

// The cost settings of a backtest (percentages already floats).
struct Costs {
  double broker_fee_percent = 0.0;
  double exchange_fee_percent = 0.0;
  double trade_tax_percent = 0.0;
  py::object slippage_tick;              // the bound int, any size
  std::optional<int64_t> slippage_ticks;  // the same when it fits 64 bits
};

// The priced trade. Amounts are unbounded integers, as the rule defines them:
// they are formed in 64 bits and, only when a value outgrows that, again with
// Python integers, so that a trade too large for 64 bits is still refused as
// unaffordable. `fits` tells which: the int64 fields are valid only when it is true.
struct Cash {
  bool fits = true;
  int64_t trade_price = 0, fee = 0, trade_tax = 0, cashflow = 0, cash = 0;
  py::object exact_cash;  // the cash after the trade, set when !fits

  bool negative() const;
  // Every field in 64 bits: OverflowError, as converting the integer would, when one does not fit.
  void require_64_bits() const;
};

// Prices a trade of `qty` shares (positive buys, negative sells, 0 nothing) at
// `price`. Asks the module's `ticksize` once for a non-zero quantity (`up=False`
// on a sell); each fee and the sell tax is rounded up on its own.
Cash calculate_cash(const Seams& seams, int64_t price, int64_t qty, const Costs& costs, int64_t prev_cash);

}  // namespace ordane::backtest
