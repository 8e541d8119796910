// A backtest between two trading days, kept natively: every result row, column
// by column as the result frame lays them out, and the open lots, oldest first.
#pragma once

#include "layout.hpp"

#include "ordane_rt/runtime.hpp"

#include <array>
#include <optional>
#include <vector>

namespace ordane::backtest {

namespace rt = ordane::rt;

// The values of one column; only the vector of its dtype is used.
struct ColumnValues {
  std::vector<int64_t> int64;  // Date (nanoseconds) and Int64 columns
  std::vector<double> float64;
  std::vector<py::object> text;
};

class State {
 public:
  static constexpr size_t kResultWidth = std::size(kResultColumns);

  // Reads frames that have exactly the layout's columns, in order, with its
  // dtypes (a Text column as object or pandas "string", every value an exact
  // str), no missing date and only live lots; nullopt for any other frames,
  // which then take the frames road.
  static std::optional<State> read(py::handle df_result, py::handle df_position);

  size_t rows() const { return rows_; }
  const ColumnValues& column(size_t i) const { return result_[i]; }
  Row last_row() const;
  void append(const Row& row);

  // The latest calendar day of the rows (days since the epoch); nullopt without rows.
  std::optional<int64_t> latest_day() const;
  // Cash before the first row's trade: its CASH minus its CASHFLOW (an int of any size).
  py::object init_cash() const;

  std::vector<Lot> lots;

 private:
  std::array<ColumnValues, kResultWidth> result_;
  size_t rows_ = 0;
  int64_t latest_ns_ = 0;  // the greatest DATE of the rows (valid with rows)
};

}  // namespace ordane::backtest
