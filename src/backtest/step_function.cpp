// The daily step on frames: the native state for frames of the layout, the
// frames road for any other.
#include "step_function.hpp"

#include "frame_cells.hpp"
#include "frames.hpp"

#include <algorithm>

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

py::str name_of(std::string_view name) { return py::str(name.data(), name.size()); }

// The result columns of the fields a day carries, found at compile time.
constexpr auto kCarriedColumns = [] {
  std::array<size_t, std::size(kCarriedFields)> out{};
  for (size_t k = 0; k < out.size(); ++k) out[k] = field_index(kResultColumns, kCarriedFields[k]);
  return out;
}();

// A column a sell rewrites in a lot it consumes in part.
bool resold(const Column<Lot>& col) {
  return col.int64 && std::find(std::begin(kResoldFields), std::end(kResoldFields), col.int64) != std::end(kResoldFields);
}

// The lots a sell consumed, rewritten in the position frame the step was given:
// a lot sold in part gets its resold fields, a lot sold whole its live flag cleared.
void write_back(py::handle df_position, const std::vector<SoldLot>& sold) {
  if (sold.empty()) return;
  py::object columns = df_position.attr("columns");
  auto at = [&](std::string_view name) { return columns.attr("get_loc")(name_of(name)); };
  py::object iloc = df_position.attr("iloc");
  for (const SoldLot& lot : sold) {
    py::int_ k(lot.lot_index);
    if (lot.not_delete) {
      for (const Column<Lot>& col : kPositionColumns) {
        if (resold(col)) rt::set_item(iloc, py::make_tuple(k, at(col.name)), py::int_(lot.left.*col.int64));
      }
    } else {
      rt::set_item(iloc, py::make_tuple(k, at(kPositionColumns[kLiveFlag].name)), py::bool_(false));
    }
  }
}

// A value of the row as the frames road puts it into a frame (a date as the day's timestamp).
py::object field(const Row& row, const Column<Row>& col, const py::object& timestamp) {
  if (col.dtype == Dtype::Date) return timestamp;
  if (col.text) return row.*col.text;
  if (col.int64) return py::int_(row.*col.int64);
  if (col.float64) return py::float_(row.*col.float64);
  return py::none();
}

// The frames road: the same day step on the values the frames carry (the
// money of the last row, the lots by position), with the frames assembled as
// pandas assembles them: the new row takes the given frame's columns and
// dtypes, the lots are sorted by DATE.
py::object frames_road(const Seams& seams, const Day& d, py::handle date_dt, py::handle df_result,
                       py::handle df_position, const Settings& s) {
  py::object pd = seams.pd();
  py::object result_dtypes = df_result.attr("dtypes");
  py::object position_dtypes = df_position.attr("dtypes");

  State st;
  const auto n = static_cast<py::ssize_t>(py::len(df_result));
  if (n > 0) {
    Row last{};
    last.date_ns = d.date_ns;
    last.symbol = d.symbol;
    for (size_t k = 0; k < std::size(kCarriedFields); ++k) {
      last.*kCarriedFields[k] = rt::as_int64(int_cell(df_result, kResultColumns[kCarriedColumns[k]].name, n - 1));
    }
    st.append(last);
  }
  // The lots' numbers by position (their dates and codes are not needed for the day).
  const auto m = static_cast<py::ssize_t>(py::len(df_position));
  for (py::ssize_t k = 0; k < m; ++k) {
    Lot lot{0, py::none()};
    for (const Column<Lot>& col : kPositionColumns) {
      if (col.dtype == Dtype::Int64) lot.*col.int64 = rt::as_int64(int_cell(df_position, col.name, k));
    }
    st.lots.push_back(std::move(lot));
  }
  const std::vector<SoldLot> sold = step_day(seams, st, d, s);
  const Row row = st.last_row();
  py::object timestamp = pd.attr("Timestamp")(date_dt);

  auto positions = py::reinterpret_borrow<py::object>(df_position);
  if (row.qty > 0) {
    // The new lot, matched to the given frame's columns by position.
    const Lot bought{d.date_ns, d.symbol, row.qty, row.trade_price, row.qty * row.trade_price, row.fee};
    py::list lot;
    for (const Column<Lot>& col : kPositionColumns) {
      if (col.dtype == Dtype::Date) lot.append(timestamp);
      else if (col.text) lot.append(bought.*col.text);
      else if (col.int64) lot.append(bought.*col.int64);
      else if (col.float64) lot.append(bought.*col.float64);
      else lot.append(true);  // the live flag
    }
    py::object new_lot = pd.attr("DataFrame")(py::make_tuple(lot), "columns"_a = df_position.attr("columns"));
    positions = pd.attr("concat")(py::make_tuple(new_lot, df_position));
  } else if (!sold.empty()) {
    write_back(df_position, sold);
    positions = df_position[py::object(df_position[name_of(kPositionColumns[kLiveFlag].name)])];
  }

  // The row as a mapping in its new-row order, then one row under the given frame.
  py::dict values;
  for (size_t i : kNewRowOrder) values[name_of(kResultColumns[i].name)] = field(row, kResultColumns[i], timestamp);
  py::object new_row = pd.attr("Series")(values).attr("to_frame")().attr("T");
  py::object result =
      pd.attr("concat")(py::make_tuple(df_result, new_row), "ignore_index"_a = true).attr("astype")(result_dtypes);
  positions = positions.attr("astype")(position_dtypes);
  // Text columns are pandas "string", whatever the given frames held.
  auto as_strings = [](const py::object& frame, std::string_view name) {
    rt::set_item(frame, name_of(name), py::object(frame[name_of(name)]).attr("astype")("string"));
  };
  for (const Column<Row>& col : kResultColumns) {
    if (col.dtype == Dtype::Text) as_strings(result, col.name);
  }
  for (const Column<Lot>& col : kPositionColumns) {
    if (col.dtype == Dtype::Text) as_strings(positions, col.name);
  }
  constexpr std::string_view kBuyDate = kPositionColumns[column_index(kPositionColumns, "DATE")].name;
  positions = positions.attr("sort_values")(name_of(kBuyDate)).attr("reset_index")("drop"_a = true);
  return py::make_tuple(result, positions);
}

}  // namespace

py::object step_frames(const Seams& seams, const Day& d, py::handle date_dt, py::handle df_result,
                       py::handle df_position, const Settings& s) {
  std::optional<State> st = State::read(df_result, df_position);
  if (!st) return frames_road(seams, d, date_dt, df_result, df_position, s);
  write_back(df_position, step_day(seams, *st, d, s));
  py::object pd = seams.pd();
  return py::make_tuple(make_result_frame(pd, *st), make_position_frame(pd, *st));
}

py::object daily_step_body(rt::Call& c, const SettingsReader& reader, py::handle date_dt, py::handle symbol,
                           py::handle order, py::handle price, py::handle df_result, py::handle df_position,
                           py::handle init_cash, py::handle trade_close) {
  const Seams seams(c);
  const Settings s = reader.read(c);
  Day d;
  d.symbol = py::reinterpret_borrow<py::object>(symbol);
  d.order = rt::as_int64(order);
  d.price = rt::as_int64(price);
  d.init_cash = py::reinterpret_borrow<py::object>(init_cash);
  d.date_ns = rt::as_int64(seams.pd().attr("Timestamp")(date_dt).attr("value"));
  d.date_text = day_text(date_dt);
  d.trade_close = rt::truth(trade_close);
  return step_frames(seams, d, date_dt, df_result, df_position, s);
}

}  // namespace ordane::backtest
