// The whole-period run: an order frame or a trading function over a period.
//
// Both modes advance one book, the backtest between its days, through the
// per-date update as the module binds it at that moment (see seams.hpp): the
// module's own update keeps the book native from the first day to the last, so
// a long run never rebuilds its growing frames day after day; frames are made
// where Python code must see them (the trading function, a rebound update, the
// result).
#include "runs.hpp"

#include "update.hpp"

#include "checked.hpp"

namespace ordane::backtest {
namespace {

using namespace pybind11::literals;

bool contains(py::handle container, py::handle item) {
  const int result = PySequence_Contains(container.ptr(), item.ptr());
  if (result < 0) rt::throw_pending();
  return result == 1;
}

// The returned value: the result frame, then the position frame and the logger
// as asked (return_position is tested first).
py::object shaped(const RunRequest& r, py::object df_result, py::object df_position, py::object logger) {
  const bool with_position = rt::truth(r.return_position);
  const bool with_logger = rt::truth(r.return_logger);
  if (with_position && with_logger) return py::make_tuple(df_result, df_position, logger);
  if (with_position) return py::make_tuple(df_result, df_position);
  if (with_logger) return py::make_tuple(df_result, logger);
  return df_result;
}

// One per-date update of the run, through the module's update as bound now.
void update_book(const Seams& seams, Book& book, const UpdateRequest& request, Settings& s) {
  if (!seams.own_update()) {
    seams.call_update(book, request, s);
    return;
  }
  // What the update's binding would refuse: the run's other arguments passed it already.
  require_int_argument("order", request.order);
  update(seams, book, request, s);
}

// The order frame's DATE as datetime64; a conversion failure of the Exception
// family becomes the run's own ValueError, raised while handling it.
void convert_dates(const Seams& seams, py::object& df_order) {
  py::object dates = df_order["DATE"];
  if (seams.is_datetime64_ns_dtype(dates)) return;
  py::object converted;
  try {
    converted = seams.pd().attr("to_datetime")(dates);
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_Exception)) throw;
    PyObject* handled = PyErr_GetHandledException();
    PyErr_SetHandledException(error.value().ptr());
    PyErr_SetString(PyExc_ValueError, "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님");
    PyErr_SetHandledException(handled);
    Py_XDECREF(handled);
    throw py::error_already_set();
  }
  rt::set_item(df_order, py::str("DATE"), converted);
}

// start_date or end_date taken from the order dates: `reduce` is "min" or "max".
py::object period_bound(const Seams& seams, const py::object& df_order, const char* reduce, const char* message) {
  py::object dates = df_order["DATE"];
  if (seams.is_datetime64_ns_dtype(dates)) return dates.attr(reduce)().attr("strftime")("%Y%m%d");
  if (seams.is_string_dtype(dates)) return dates.attr("values").attr(reduce)();
  rt::raise(PyExc_ValueError, message);
}

void run_order_frame(const Seams& seams, const RunRequest& r, Settings& s, Book& book) {
  py::object pd = seams.pd();
  py::object df_order = r.order.attr("copy")();
  py::object columns = df_order.attr("columns");
  if (!contains(columns, py::str("DATE"))) rt::raise(PyExc_ValueError, "날짜 열 'DATE' 없음");
  if (!contains(columns, py::str("ORDER"))) rt::raise(PyExc_ValueError, "수문수량 열 'ORDER' 없음");
  if (!seams.is_integer_dtype(df_order["ORDER"])) {
    rt::raise(PyExc_ValueError, "주문수량 열 형식이 정수가 아님");
  }
  convert_dates(seams, df_order);
  if (rt::truth(df_order["DATE"].attr("duplicated")().attr("any")())) rt::raise(PyExc_ValueError, "중복된 날짜가 존재");
  py::object weekday = df_order["DATE"].attr("dt").attr("dayofweek");
  if (rt::truth(weekday.attr("__ge__")(5).attr("any")())) rt::raise(PyExc_ValueError, "주말인 날짜가 존재");

  py::object start_date = r.start_date;
  py::object end_date = r.end_date;
  if (start_date.is_none()) {
    start_date = period_bound(seams, df_order, "min", "start_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
  }
  if (end_date.is_none()) {
    end_date = period_bound(seams, df_order, "max", "end_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
  }

  py::list close_columns;
  for (const char* name : {"DATE", "SYMBOL", "CLOSE"}) close_columns.append(py::str(name));
  py::object df_close = seams.daily_stock(r.symbol, start_date, end_date)[close_columns];
  py::object trading_days = df_close["DATE"];
  py::object start_date_ts = trading_days.attr("iloc")[py::int_(0)];
  py::object end_date_ts = trading_days.attr("iloc")[py::int_(-1)];

  // Orders outside the trading range are dropped; inside it they must fall on trading days.
  df_order = df_order[df_order["DATE"].attr("__ge__")(start_date_ts)];
  df_order = df_order[df_order["DATE"].attr("__le__")(end_date_ts)];
  py::object off_days = df_order["DATE"].attr("isin")(trading_days).attr("__invert__")();
  if (rt::truth(off_days.attr("any")())) rt::raise(PyExc_Exception, "주문 데이터프레임에 주문 불가능 날자 포함");

  py::object df = pd.attr("merge")(df_close, df_order, "on"_a = "DATE", "how"_a = "left").attr("fillna")(0);
  rt::set_item(df, py::str("ORDER"), df["ORDER"].attr("astype")(seams.np().attr("int64")));

  // The schedule: the first trading day, every day with an order, the last trading day.
  py::object days = df["DATE"];
  py::object at_start = days.attr("__eq__")(start_date_ts);
  py::object with_order = df["ORDER"].attr("__ne__")(0);
  py::object at_end = days.attr("__eq__")(end_date_ts);
  py::object schedule;
  if (rt::truth(days.attr("is_monotonic_increasing")) && rt::truth(days.attr("is_unique"))) {
    // Every row has its own date, the first row is the first day and the last
    // row the last: the three tables stacked without repeats are the rows that
    // belong to any of them, in the frame's order.
    schedule = df[at_start.attr("__or__")(with_order).attr("__or__")(at_end)];
  } else {
    py::list parts;
    parts.append(df[at_start]);
    parts.append(df[with_order]);
    parts.append(df[at_end]);
    schedule = pd.attr("concat")(parts).attr("drop_duplicates")().attr("reset_index")("drop"_a = true);
  }

  py::list dates = schedule["DATE"].attr("tolist")();
  py::list orders = schedule["ORDER"].attr("tolist")();
  for (size_t i = 0; i < dates.size(); ++i) {
    py::object date = dates[i];
    const bool trade_close = rt::truth(r.close_on_end) && rt::equals(date, end_date_ts);
    update_book(seams, book, {r.symbol, orders[i], date, r.init_cash, py::bool_(trade_close)}, s);
  }
}

void run_trading_function(const Seams& seams, const RunRequest& r, Settings& s, Book& book) {
  const py::object& trade_func = r.order;
  py::list params_name(seams.parameters(trade_func));
  if (params_name.size() < 5) rt::raise(PyExc_ValueError, "order 함수의 인수개수가 5 미만");
  static const char* const kExpected[][2] = {
      {"symbol", "order 함수의 첫번째 인수이름이 symbol 아님"},
      {"date", "order 함수의 두번째 인수이름이 date 아님"},
      {"df_result", "order 함수의 세번째 인수이름이 df_result 아님"},
      {"df_position", "order 함수의 네번째 인수이름이 df_position 아님"},
      {"logger", "order 함수의 다섯번째 인수이름이 logger 아님"},
  };
  for (size_t i = 0; i < 5; ++i) {
    if (!rt::equals(params_name[i], py::str(kExpected[i][0]))) rt::raise(PyExc_ValueError, kExpected[i][1]);
  }
  if (r.start_date.is_none() || r.end_date.is_none()) {
    rt::raise(PyExc_ValueError, "주문정보가 함수인 경우 반드시 날짜 입력");
  }
  py::object start_date_dt = seams.date2dt(r.start_date);
  py::object end_date_dt = seams.date2dt(r.end_date);
  if (rt::compare(start_date_dt, end_date_dt, Py_GT)) rt::raise(PyExc_ValueError, "시작일이 종료일보다 나중");

  py::object df_price = seams.daily_stock(r.symbol, start_date_dt, end_date_dt);
  py::object date_range = df_price["DATE"];
  py::object end_date_dt_new = date_range.attr("iloc")[py::int_(-1)].attr("to_pydatetime")().attr("date")();
  if (rt::compare(end_date_dt, end_date_dt_new, Py_NE)) {
    log_info(s.logger(), "종료일 수정: " + day_text(end_date_dt) + " -> " + day_text(end_date_dt_new));
    end_date_dt = end_date_dt_new;
  }

  // Each day the function sees the frames as they stand, before that day's update.
  for (py::handle date_i_ts : date_range) {
    py::object date_i_dt = date_i_ts.attr("to_pydatetime")().attr("date")();
    auto [df_result, df_position] = book.hand_out(seams);
    py::object order_i = trade_func(r.symbol, date_i_dt, df_result, df_position, s.logger());
    book.take_back();
    const bool trade_close = rt::truth(r.close_on_end) && rt::equals(date_i_dt, end_date_dt);
    update_book(seams, book, {r.symbol, order_i, py::reinterpret_borrow<py::object>(date_i_ts), r.init_cash,
                          py::bool_(trade_close)}, s);
  }
}

}  // namespace

py::object run_body(rt::Call& c, const SettingsReader& reader, const RunRequest& r) {
  const Seams seams(c);
  Settings s = reader.read(c);
  const py::object logger = s.ensure_logger(seams);

  if (!seams.known_stock(r.symbol, logger)) return shaped(r, py::none(), py::none(), logger);

  if (rt::compare(r.init_cash, py::int_(0), Py_LT)) rt::raise(PyExc_ValueError, "초기 현금이 음수");
  if (s.costs.broker_fee_percent < 0.0) rt::raise(PyExc_ValueError, "증권사 수수료율이 음수");
  if (s.costs.exchange_fee_percent < 0.0) rt::raise(PyExc_ValueError, "유관기관 수수료율이 음수");
  if (s.costs.trade_tax_percent < 0.0) rt::raise(PyExc_ValueError, "증권양도세율이 음수");

  // The position template is copied first: a caller who rebinds the templates sees this order.
  py::object df_position = seams.empty_position();
  Book book(seams.empty_result(), df_position);
  if (rt::isinstance(r.order, seams.pd().attr("DataFrame"))) {
    run_order_frame(seams, r, s, book);
  } else if (PyCallable_Check(r.order.ptr())) {
    run_trading_function(seams, r, s, book);
  } else {
    rt::raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
  }
  return shaped(r, book.result_frame(seams), book.position_frame(seams), logger);
}

}  // namespace ordane::backtest
