// What is read from a result frame by Python's rules: a cell as an int, and
// the initial cash the frame implies. Shared by the backtest and its `utils`
// module, each on its own kind of values.
#pragma once

#include "layout.hpp"

namespace ordane::backtest {

// int(df[column].iloc[row]): numpy integers become exact ints, a NaN fails loudly.
inline py::object int_cell(py::handle df, std::string_view column, py::ssize_t row) {
  py::object value = py::object(df[py::str(column.data(), column.size())]).attr("iloc")[py::int_(row)];
  auto as_int = py::reinterpret_steal<py::object>(PyNumber_Long(value.ptr()));
  if (!as_int) rt::throw_pending();
  return as_int;
}

// a - b of Python integers (any size).
inline py::object int_difference(py::handle a, py::handle b) {
  auto difference = py::reinterpret_steal<py::object>(PyNumber_Subtract(a.ptr(), b.ptr()));
  if (!difference) rt::throw_pending();
  return difference;
}

inline constexpr size_t kCashColumn = column_index(kResultColumns, "CASH");
inline constexpr size_t kCashflowColumn = column_index(kResultColumns, "CASHFLOW");

// The cash before the first day's trade. Each row's CASH is the cash before
// the day plus that day's CASHFLOW (also on a refused day, whose cash flow is
// 0), so the first row gives the starting cash back. `first_value(column)`
// reads a column's first value (CASH first) and `minus` subtracts in the
// caller's own types (Python ints, numpy scalars).
template <class FirstValue, class Minus>
auto implied_init_cash(FirstValue&& first_value, Minus&& minus) {
  auto cash = first_value(kCashColumn);
  auto cashflow = first_value(kCashflowColumn);
  return minus(cash, cashflow);
}

}  // namespace ordane::backtest
