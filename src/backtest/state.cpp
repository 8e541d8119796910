// The native state of a backtest, and how it is read from frames of the layout.
#include "state.hpp"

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
    // The templates hold SYMBOL as object, every frame a step returns as "string".
    if (dtype != dtype_name(columns[i].dtype) && !(columns[i].dtype == Dtype::Text && dtype == "object")) return false;
  }
  return true;
}

py::object column_of(py::handle df, std::string_view name) { return df[py::str(name.data(), name.size())]; }

I64Array int64_values(py::handle df, std::string_view name) {
  return I64Array::ensure(column_of(df, name).attr("to_numpy")());
}

// DATE as nanoseconds; false when a date is missing.
bool date_values(py::handle df, std::vector<int64_t>& out) {
  I64Array ns = I64Array::ensure(column_of(df, "DATE").attr("to_numpy")().attr("view")("i8"));
  out.assign(ns.data(), ns.data() + ns.size());
  return std::find(out.begin(), out.end(), kNaT) == out.end();
}

// SYMBOL's values, all exact str; false when one is not.
bool text_values(py::handle df, std::vector<py::object>& out) {
  py::list values = column_of(df, "SYMBOL").attr("tolist")();
  out.clear();
  out.reserve(py::len(values));
  for (py::handle v : values) {
    if (!PyUnicode_CheckExact(v.ptr())) return false;
    out.push_back(py::reinterpret_borrow<py::object>(v));
  }
  return true;
}

}  // namespace

std::optional<State> State::read(py::handle df_result, py::handle df_position) {
  if (!has_layout(df_result, kResultColumns) || !has_layout(df_position, kPositionColumns)) return std::nullopt;
  State st;

  if (py::len(df_result) > 0) {
    for (size_t i = 0; i < kResultWidth; ++i) {
      const Column<Row>& col = kResultColumns[i];
      ColumnValues& out = st.result_[i];
      switch (col.dtype) {
        case Dtype::Date:
          if (!date_values(df_result, out.int64)) return std::nullopt;
          break;
        case Dtype::Text:
          if (!text_values(df_result, out.text)) return std::nullopt;
          break;
        case Dtype::Int64: {
          I64Array values = int64_values(df_result, col.name);
          out.int64.assign(values.data(), values.data() + values.size());
          break;
        }
        case Dtype::Float64: {
          F64Array values = F64Array::ensure(column_of(df_result, col.name).attr("to_numpy")());
          out.float64.assign(values.data(), values.data() + values.size());
          break;
        }
        default: break;  // Bool: the live flag is not kept
      }
    }
    const std::vector<int64_t>& dates = st.result_[column_index(kResultColumns, "DATE")].int64;
    st.latest_ns_ = *std::max_element(dates.begin(), dates.end());
  }

  const size_t m = py::len(df_position);
  if (m > 0) {
    std::vector<int64_t> dates;
    std::vector<py::object> symbols;
    if (!date_values(df_position, dates) || !text_values(df_position, symbols)) return std::nullopt;
    py::array_t<bool> live = column_of(df_position, "NOT_DELETE").attr("to_numpy")();
    I64Array qty = int64_values(df_position, "QTY"), price = int64_values(df_position, "TRADE_PRICE");
    I64Array hist = int64_values(df_position, "HIST_VALUE"), fee = int64_values(df_position, "FEE");
    st.lots.reserve(m);
    for (size_t i = 0; i < m; ++i) {
      if (!live.data()[i]) return std::nullopt;
      st.lots.push_back({dates[i], std::move(symbols[i]), qty.data()[i], price.data()[i], hist.data()[i],
                         fee.data()[i]});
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
}

std::optional<int64_t> State::latest_day() const {
  if (rows() == 0) return std::nullopt;
  return days::floor_day(latest_ns_);
}

py::object State::init_cash() const {
  const int64_t cash = result_[column_index(kResultColumns, "CASH")].int64.front();
  const int64_t cashflow = result_[column_index(kResultColumns, "CASHFLOW")].int64.front();
  return py::int_(py::int_(cash).attr("__sub__")(py::int_(cashflow)));
}

}  // namespace ordane::backtest
