// The native state of a backtest, and how it is read from frames of the layout.
#include "state.hpp"

#include "frame_cells.hpp"

#include "ordane_rt/days.hpp"

#include <pybind11/numpy.h>

#include <algorithm>

namespace ordane::backtest {

namespace {

constexpr int64_t kNaT = INT64_MIN;

using I64Array = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
using F64Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// True when the frame has exactly these columns, in order, with their dtypes.
template <class R, size_t N>
bool has_layout(py::handle df, const Column<R> (&columns)[N]) {
  py::list names = df.attr("columns").attr("tolist")();
  if (py::len(names) != N) return false;
  py::list dtypes = df.attr("dtypes").attr("tolist")();
  for (size_t i = 0; i < N; ++i) {
    py::object name = names[i];
    if (!PyUnicode_Check(name.ptr()) || name.cast<std::string_view>() != columns[i].name) return false;
    const std::string dtype = py::str(py::object(dtypes[i]));
    // The templates hold text columns as object, every frame a step returns as "string".
    if (dtype != dtype_name(columns[i].dtype) && !(columns[i].dtype == Dtype::Text && dtype == "object")) return false;
  }
  return true;
}

py::object values_of(py::handle df, std::string_view name) {
  return py::object(df[py::str(name.data(), name.size())]).attr("to_numpy")();
}

// A column's values into the vector of its dtype; false when the state cannot
// keep them: a missing date, a text that is not an exact str, a lot not live.
template <class R>
bool read_column(py::handle df, const Column<R>& col, ColumnValues& out) {
  switch (col.dtype) {
    case Dtype::Date: {
      I64Array ns = I64Array::ensure(values_of(df, col.name).attr("view")("i8"));
      out.int64.assign(ns.data(), ns.data() + ns.size());
      return std::find(out.int64.begin(), out.int64.end(), kNaT) == out.int64.end();
    }
    case Dtype::Text: {
      py::list values = py::object(df[py::str(col.name.data(), col.name.size())]).attr("tolist")();
      out.text.clear();
      out.text.reserve(py::len(values));
      for (py::handle v : values) {
        if (!PyUnicode_CheckExact(v.ptr())) return false;
        out.text.push_back(py::reinterpret_borrow<py::object>(v));
      }
      return true;
    }
    case Dtype::Int64: {
      I64Array values = I64Array::ensure(values_of(df, col.name));
      out.int64.assign(values.data(), values.data() + values.size());
      return true;
    }
    case Dtype::Float64: {
      F64Array values = F64Array::ensure(values_of(df, col.name));
      out.float64.assign(values.data(), values.data() + values.size());
      return true;
    }
    case Dtype::Bool: {
      // Only the live flag is a Bool column; the state keeps live lots only.
      py::array_t<bool> flags = values_of(df, col.name);
      return std::all_of(flags.data(), flags.data() + flags.size(), [](bool live) { return live; });
    }
    default: return false;
  }
}

}  // namespace

std::optional<State> State::read(py::handle df_result, py::handle df_position) {
  if (!has_layout(df_result, kResultColumns) || !has_layout(df_position, kPositionColumns)) return std::nullopt;
  State st;

  st.rows_ = py::len(df_result);
  if (st.rows_ > 0) {
    for (size_t i = 0; i < kResultWidth; ++i) {
      if (!read_column(df_result, kResultColumns[i], st.result_[i])) return std::nullopt;
    }
    const std::vector<int64_t>& dates = st.result_[column_index(kResultColumns, "DATE")].int64;
    st.latest_ns_ = *std::max_element(dates.begin(), dates.end());
  }

  const size_t m = py::len(df_position);
  if (m > 0) {
    st.lots.resize(m);
    for (const Column<Lot>& col : kPositionColumns) {
      ColumnValues values;
      if (!read_column(df_position, col, values)) return std::nullopt;
      for (size_t i = 0; i < m; ++i) {
        if (col.int64) st.lots[i].*col.int64 = values.int64[i];
        if (col.float64) st.lots[i].*col.float64 = values.float64[i];
        if (col.text) st.lots[i].*col.text = std::move(values.text[i]);
      }
    }
  }
  return st;
}

Row State::last_row() const {
  const size_t i = rows() - 1;
  Row row{};
  for (size_t c = 0; c < kResultWidth; ++c) {
    const Column<Row>& col = kResultColumns[c];
    if (col.int64) row.*col.int64 = result_[c].int64[i];
    if (col.float64) row.*col.float64 = result_[c].float64[i];
    if (col.text) row.*col.text = result_[c].text[i];
  }
  return row;
}

void State::append(const Row& row) {
  latest_ns_ = rows() == 0 ? row.date_ns : std::max(latest_ns_, row.date_ns);
  for (size_t c = 0; c < kResultWidth; ++c) {
    const Column<Row>& col = kResultColumns[c];
    if (col.int64) result_[c].int64.push_back(row.*col.int64);
    if (col.float64) result_[c].float64.push_back(row.*col.float64);
    if (col.text) result_[c].text.push_back(row.*col.text);
  }
  ++rows_;
}

std::optional<int64_t> State::latest_day() const {
  if (rows() == 0) return std::nullopt;
  return days::floor_day(latest_ns_);
}

py::object State::init_cash() const {
  // In Python integers: the difference of two int64 values may not fit one.
  return implied_init_cash([&](size_t column) { return py::int_(result_[column].int64.front()); }, int_difference);
}

}  // namespace ordane::backtest
