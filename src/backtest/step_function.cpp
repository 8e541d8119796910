// The daily step on frames: the native state for frames of the layout, the
// frames road for any other.
#include "step_function.hpp"

#include "frames.hpp"

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// A cell of the frame as an exact int (numpy scalars included).
int64_t cell(py::handle df, const char* column, py::ssize_t row) {
  py::object v = py::object(df[py::str(column)]).attr("iloc")[py::int_(row)];
  auto i = py::reinterpret_steal<py::object>(PyNumber_Long(v.ptr()));
  if (!i) rt::throw_pending();
  return rt::as_int64(i);
}

// The lots a sell consumed, rewritten in the position frame the step was given.
void write_back(py::handle df_position, const std::vector<SoldLot>& sold) {
  if (sold.empty()) return;
  py::object columns = df_position.attr("columns");
  auto at = [&](const char* name) { return columns.attr("get_loc")(name); };
  py::object iloc = df_position.attr("iloc");
  for (const SoldLot& lot : sold) {
    py::int_ k(lot.lot_index);
    if (lot.not_delete) {
      rt::set_item(iloc, py::make_tuple(k, at("QTY")), py::int_(lot.qty));
      rt::set_item(iloc, py::make_tuple(k, at("HIST_VALUE")), py::int_(lot.hist_value));
      rt::set_item(iloc, py::make_tuple(k, at("FEE")), py::int_(lot.fee));
    } else {
      rt::set_item(iloc, py::make_tuple(k, at("NOT_DELETE")), py::bool_(false));
    }
  }
}

// A value of the row as the frames road puts it into a frame (DATE as the day's timestamp).
py::object field(const Row& row, std::string_view name, const py::object& timestamp) {
  for (const Column<Row>& col : kResultColumns) {
    if (col.name != name) continue;
    if (col.dtype == Dtype::Date) return timestamp;
    if (col.text) return row.*col.text;
    if (col.int64) return py::int_(row.*col.int64);
    if (col.float64) return py::float_(row.*col.float64);
  }
  return py::none();
}

// The frames road: the same day step on the values the frames carry (the
// money of the last row, the lots by position), with the frames assembled as
// pandas assembles them: the new row takes the given frame's columns and
// dtypes, the lots are sorted by DATE.
py::object frames_road(const rt::Call& c, const Day& d, py::handle date_dt, py::handle df_result,
                       py::handle df_position, const Settings& s) {
  py::object pd = c.global("pd");
  py::object result_dtypes = df_result.attr("dtypes");
  py::object position_dtypes = df_position.attr("dtypes");

  State st;
  const auto n = static_cast<py::ssize_t>(py::len(df_result));
  if (n > 0) {
    Row last{};
    last.date_ns = d.date_ns;
    last.symbol = d.symbol;
    last.cash = cell(df_result, "CASH", n - 1);
    last.total_value = cell(df_result, "TOTAL_VALUE", n - 1);
    last.profit = cell(df_result, "PROFIT", n - 1);
    last.highwatermark = cell(df_result, "HIGHWATERMARK", n - 1);
    st.append(last);
  }
  const auto m = static_cast<py::ssize_t>(py::len(df_position));
  for (py::ssize_t k = 0; k < m; ++k) {
    st.lots.push_back({0, py::none(), cell(df_position, "QTY", k), cell(df_position, "TRADE_PRICE", k),
                       cell(df_position, "HIST_VALUE", k), cell(df_position, "FEE", k)});
  }
  const std::vector<SoldLot> sold = step_day(c, st, d, s);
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
      else lot.append(true);  // NOT_DELETE
    }
    py::object new_lot = pd.attr("DataFrame")(py::make_tuple(lot), "columns"_a = df_position.attr("columns"));
    positions = pd.attr("concat")(py::make_tuple(new_lot, df_position));
  } else if (!sold.empty()) {
    write_back(df_position, sold);
    positions = df_position[py::object(df_position[py::str("NOT_DELETE")])];
  }

  // The row as a mapping, in the order the step has always built it, then one row under the given frame.
  py::dict values;
  for (const char* name : {"DATE", "SYMBOL", "PRICE", "ORDER", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "SLIPPAGE",
                           "CASHFLOW", "CASH", "POSITION", "AVG_PRICE", "HIST_VALUE", "STOCK_VALUE", "TOTAL_VALUE",
                           "REAL_PROFIT", "UNREAL_PROFIT", "PROFIT", "HIGHWATERMARK", "DRAWDOWN"}) {
    values[name] = field(row, name, timestamp);
  }
  py::object new_row = pd.attr("Series")(values).attr("to_frame")().attr("T");
  py::object result =
      pd.attr("concat")(py::make_tuple(df_result, new_row), "ignore_index"_a = true).attr("astype")(result_dtypes);
  positions = positions.attr("astype")(position_dtypes);
  rt::set_item(result, py::str("SYMBOL"), py::object(result[py::str("SYMBOL")]).attr("astype")("string"));
  rt::set_item(positions, py::str("SYMBOL"), py::object(positions[py::str("SYMBOL")]).attr("astype")("string"));
  positions = positions.attr("sort_values")("DATE").attr("reset_index")("drop"_a = true);
  return py::make_tuple(result, positions);
}

}  // namespace

py::object step_frames(const rt::Call& c, const Day& d, py::handle date_dt, py::handle df_result,
                       py::handle df_position, const Settings& s) {
  std::optional<State> st = State::read(df_result, df_position);
  if (!st) return frames_road(c, d, date_dt, df_result, df_position, s);
  write_back(df_position, step_day(c, *st, d, s));
  py::object pd = c.global("pd");
  return py::make_tuple(make_result_frame(pd, *st), make_position_frame(pd, *st));
}

py::object daily_step_body(rt::Call& c, const SettingsReader& reader, py::handle date_dt, py::handle symbol,
                           py::handle order, py::handle price, py::handle df_result, py::handle df_position,
                           py::handle init_cash, py::handle trade_close) {
  const Settings s = reader.read(c);
  Day d;
  d.symbol = py::reinterpret_borrow<py::object>(symbol);
  d.order = rt::as_int64(order);
  d.price = rt::as_int64(price);
  d.init_cash = py::reinterpret_borrow<py::object>(init_cash);
  d.date_ns = rt::as_int64(c.global("pd").attr("Timestamp")(date_dt).attr("value"));
  d.date_text = date_dt.attr("strftime")("%Y-%m-%d").cast<std::string>();
  d.trade_close = rt::truth(trade_close);
  return step_frames(c, d, date_dt, df_result, df_position, s);
}

}  // namespace ordane::backtest
