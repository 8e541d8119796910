// The whole-period run: an order frame or a trading function over a period.
//
// Both modes hand every trading day to the per-date update, looked up by name in
// the module at the moment of the call.  While that name is still the module's
// own update, the order-frame run keeps the backtest natively between its
// scheduled dates (one `Updater`), so a long run never rebuilds its growing
// frames date after date; the requests, warnings, log lines and errors are those
// of the update calls it stands for.
#include "runs.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace ordane::backtest {
namespace {

using namespace pybind11::literals;

// The arguments of backtest_stock_daily, as bound.
struct RunArgs {
  py::object symbol, order, start_date, end_date, init_cash, close_on_end, allow_loan, broker_fee_percent,
      exchange_fee_percent, trade_tax_percent, slippage_tick, return_position, use_notadj, logger, logname, logpath,
      loglevel, return_logger;
};

constexpr const char* kInvalidSymbol = "존재하지 않는 주식 종목 단축코드: ";

bool contains(py::handle container, py::handle item) {
  const int result = PySequence_Contains(container.ptr(), item.ptr());
  if (result < 0) rt::throw_pending();
  return result == 1;
}


// The returned value: the result frame, then the position frame and the logger
// as asked (return_position is tested first).
py::object shaped(const RunArgs& a, py::object df_result, py::object df_position, py::object logger) {
  const bool with_position = rt::truth(a.return_position);
  const bool with_logger = rt::truth(a.return_logger);
  if (with_position && with_logger) return py::make_tuple(df_result, df_position, logger);
  if (with_position) return py::make_tuple(df_result, df_position);
  if (with_logger) return py::make_tuple(df_result, logger);
  return df_result;
}

// The run's state between update calls: its two frames, or the native
// backtest while the module's update is its own.
class Backtest {
 public:
  Backtest(const rt::Call& c, const RunArgs& a, py::object logger, bool native)
      : c_(c), a_(a), logger_(std::move(logger)),
        df_result_(c.global("EMPTY_DF_RESULT").attr("copy")()),
        df_position_(c.global("EMPTY_DF_POSITION").attr("copy")()) {
    int overflow = 0;
    const long long tick = PyLong_AsLongLongAndOverflow(a.slippage_tick.ptr(), &overflow);
    if (tick == -1 && PyErr_Occurred()) rt::throw_pending();
    // A tick count beyond 64 bits stays with the update called by name (and its errors).
    if (native && overflow == 0) {
      updater_.emplace(c, df_result_, df_position_);
      args_.symbol = a.symbol;
      args_.init_cash = a.init_cash;
      args_.allow_loan = a.allow_loan;
      args_.costs = Costs{as_double(a.broker_fee_percent), as_double(a.exchange_fee_percent),
                          as_double(a.trade_tax_percent), static_cast<int64_t>(tick)};
      args_.slippage_tick = a.slippage_tick;
      args_.percents[0] = a.broker_fee_percent;
      args_.percents[1] = a.exchange_fee_percent;
      args_.percents[2] = a.trade_tax_percent;
      args_.use_notadj = a.use_notadj;
      args_.logger = logger_;
      args_.logname = args_.logpath = args_.loglevel = py::none();
    }
  }

  // The frames as the run stands now (built from the native state when kept there).
  const py::object& df_result() {
    sync();
    return df_result_;
  }
  const py::object& df_position() {
    sync();
    return df_position_;
  }

  // One per-date update for `date` (a pandas timestamp). The native path is
  // taken only by the order-frame run, whose orders are always exact ints.
  void update(py::handle order, py::handle date, bool trade_close) {
    if (!updater_) {
      call_by_name(order, date, trade_close);
      return;
    }
    args_.order = py::reinterpret_borrow<py::object>(order);
    args_.date = py::reinterpret_borrow<py::object>(date);
    args_.trade_close = py::bool_(trade_close);
    updater_->update(args_);
    stale_ = true;
  }

 private:
  void sync() {
    if (updater_ && stale_) {
      py::tuple frames = updater_->frames();
      df_result_ = frames[0];
      df_position_ = frames[1];
      stale_ = false;
    }
  }

  void call_by_name(py::handle order, py::handle date, bool trade_close) {
    const rt::Call& c = c_;
    const RunArgs& a = a_;
    py::object result = c.global("backtest_update_stock_daily")(
        "symbol"_a = a.symbol, "order"_a = order, "date"_a = date, "df_result"_a = df_result_,
        "df_position"_a = df_position_, "init_cash"_a = a.init_cash, "trade_close"_a = py::bool_(trade_close),
        "allow_loan"_a = a.allow_loan, "broker_fee_percent"_a = a.broker_fee_percent,
        "exchange_fee_percent"_a = a.exchange_fee_percent, "trade_tax_percent"_a = a.trade_tax_percent,
        "slippage_tick"_a = a.slippage_tick, "use_notadj"_a = a.use_notadj, "logger"_a = logger_);
    std::vector<py::object> frames = rt::unpack(result, 2);
    df_result_ = frames[0];
    df_position_ = frames[1];
  }

  const rt::Call& c_;
  const RunArgs& a_;
  py::object logger_;
  py::object df_result_, df_position_;
  std::optional<Updater> updater_;
  UpdateArgs args_;
  bool stale_ = false;
};

// The order frame's DATE as datetime64; a conversion failure of the Exception
// family becomes the run's own ValueError, raised while handling it.
void convert_dates(const rt::Call& c, py::object& df_order) {
  py::object dates = df_order["DATE"];
  if (rt::truth(c.global("is_datetime64_ns_dtype")(dates))) return;
  py::object converted;
  try {
    converted = c.global("pd").attr("to_datetime")(dates);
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
py::object period_bound(const rt::Call& c, const py::object& df_order, const char* reduce, const char* message) {
  py::object dates = df_order["DATE"];
  if (rt::truth(c.global("is_datetime64_ns_dtype")(dates))) return dates.attr(reduce)().attr("strftime")("%Y%m%d");
  if (rt::truth(c.global("is_string_dtype")(dates))) return dates.attr("values").attr(reduce)();
  rt::raise(PyExc_ValueError, message);
}

void run_order_frame(const rt::Call& c, const RunArgs& a, Backtest& backtest) {
  py::object pd = c.global("pd");
  py::object df_order = a.order.attr("copy")();
  py::object columns = df_order.attr("columns");
  if (!contains(columns, py::str("DATE"))) rt::raise(PyExc_ValueError, "날짜 열 'DATE' 없음");
  if (!contains(columns, py::str("ORDER"))) rt::raise(PyExc_ValueError, "수문수량 열 'ORDER' 없음");
  if (!rt::truth(c.global("is_integer_dtype")(df_order["ORDER"]))) {
    rt::raise(PyExc_ValueError, "주문수량 열 형식이 정수가 아님");
  }
  convert_dates(c, df_order);
  if (rt::truth(df_order["DATE"].attr("duplicated")().attr("any")())) rt::raise(PyExc_ValueError, "중복된 날짜가 존재");
  py::object weekday = df_order["DATE"].attr("dt").attr("dayofweek");
  if (rt::truth(weekday.attr("__ge__")(5).attr("any")())) rt::raise(PyExc_ValueError, "주말인 날짜가 존재");

  py::object start_date = a.start_date;
  py::object end_date = a.end_date;
  if (start_date.is_none()) {
    start_date = period_bound(c, df_order, "min", "start_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
  }
  if (end_date.is_none()) {
    end_date = period_bound(c, df_order, "max", "end_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함");
  }

  py::list close_columns;
  for (const char* name : {"DATE", "SYMBOL", "CLOSE"}) close_columns.append(py::str(name));
  py::object df_close = c.global("daily_stock")(a.symbol, start_date, end_date)[close_columns];
  py::object trading_days = df_close["DATE"];
  py::object start_date_ts = trading_days.attr("iloc")[py::int_(0)];
  py::object end_date_ts = trading_days.attr("iloc")[py::int_(-1)];

  // Orders outside the trading range are dropped; inside it they must fall on trading days.
  df_order = df_order[df_order["DATE"].attr("__ge__")(start_date_ts)];
  df_order = df_order[df_order["DATE"].attr("__le__")(end_date_ts)];
  py::object off_days = df_order["DATE"].attr("isin")(trading_days).attr("__invert__")();
  if (rt::truth(off_days.attr("any")())) rt::raise(PyExc_Exception, "주문 데이터프레임에 주문 불가능 날자 포함");

  py::object df = pd.attr("merge")(df_close, df_order, "on"_a = "DATE", "how"_a = "left").attr("fillna")(0);
  rt::set_item(df, py::str("ORDER"), df["ORDER"].attr("astype")(c.global("np").attr("int64")));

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
  const py::object& close_on_end = a.close_on_end;
  for (size_t i = 0; i < dates.size(); ++i) {
    py::object date = dates[i];
    const bool trade_close = rt::truth(close_on_end) && rt::equals(date, end_date_ts);
    backtest.update(orders[i], date, trade_close);
  }
}

void run_trading_function(const rt::Call& c, const RunArgs& a, Backtest& backtest, const py::object& logger) {
  const py::object& trade_func = a.order;
  py::list params_name(c.global("inspect").attr("signature")(trade_func).attr("parameters"));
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
  if (a.start_date.is_none() || a.end_date.is_none()) {
    rt::raise(PyExc_ValueError, "주문정보가 함수인 경우 반드시 날짜 입력");
  }
  py::object date2dt = c.global("_date2dt");
  py::object start_date_dt = date2dt(a.start_date);
  py::object end_date_dt = date2dt(a.end_date);
  if (compare(start_date_dt, end_date_dt, Py_GT)) rt::raise(PyExc_ValueError, "시작일이 종료일보다 나중");

  py::object df_price = c.global("daily_stock")(a.symbol, start_date_dt, end_date_dt);
  py::object date_range = df_price["DATE"];
  py::object end_date_dt_new = date_range.attr("iloc")[py::int_(-1)].attr("to_pydatetime")().attr("date")();
  if (compare(end_date_dt, end_date_dt_new, Py_NE)) {
    logger.attr("info")(py::str("종료일 수정: ") + end_date_dt.attr("strftime")("%Y-%m-%d") + py::str(" -> ") +
                        end_date_dt_new.attr("strftime")("%Y-%m-%d"));
    end_date_dt = end_date_dt_new;
  }

  const py::object& symbol = a.symbol;
  const py::object& close_on_end = a.close_on_end;
  for (py::handle date_i_ts : date_range) {
    py::object date_i_dt = date_i_ts.attr("to_pydatetime")().attr("date")();
    py::object order_i = trade_func(symbol, date_i_dt, backtest.df_result(), backtest.df_position(), logger);
    const bool trade_close = rt::truth(close_on_end) && rt::equals(date_i_dt, end_date_dt);
    backtest.update(order_i, date_i_ts, trade_close);
  }
}

}  // namespace

py::object backtest_stock_daily_body(
    rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order, rt::Arg<"start_date"> start_date,
    rt::Arg<"end_date"> end_date, rt::Arg<"init_cash"> init_cash, rt::Arg<"close_on_end"> close_on_end,
    rt::Arg<"allow_loan"> allow_loan, rt::Arg<"broker_fee_percent"> broker_fee_percent,
    rt::Arg<"exchange_fee_percent"> exchange_fee_percent, rt::Arg<"trade_tax_percent"> trade_tax_percent,
    rt::Arg<"slippage_tick"> slippage_tick, rt::Arg<"return_position"> return_position,
    rt::Arg<"use_notadj"> use_notadj, rt::Arg<"logger"> logger_arg, rt::Arg<"logname"> logname,
    rt::Arg<"logpath"> logpath, rt::Arg<"loglevel"> loglevel, rt::Arg<"return_logger"> return_logger) {
  const RunArgs a{symbol,          order,      start_date,         end_date,          init_cash,
                  close_on_end,    allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent,
                  slippage_tick,   return_position, use_notadj,   logger_arg,        logname,
                  logpath,         loglevel,   return_logger};
  py::object logger = a.logger;
  if (logger.is_none()) logger = c.global("get_logger")(a.logname, a.logpath, a.loglevel);

  py::object stock_symbols = c.global("_get_stock_symbols")();
  if (!contains(stock_symbols, symbol)) {
    c.global("warnings").attr("warn")(py::str(kInvalidSymbol) + symbol, c.global("OrdaneInvalidSymbol"));
    logger.attr("warning")(py::str("<OrdaneInvalidSymbol> ") + py::str(kInvalidSymbol) + symbol);
    return shaped(a, py::none(), py::none(), logger);
  }

  if (compare(a.init_cash, py::int_(0), Py_LT)) rt::raise(PyExc_ValueError, "초기 현금이 음수");
  if (as_double(a.broker_fee_percent) < 0.0) rt::raise(PyExc_ValueError, "증권사 수수료율이 음수");
  if (as_double(a.exchange_fee_percent) < 0.0) rt::raise(PyExc_ValueError, "유관기관 수수료율이 음수");
  if (as_double(a.trade_tax_percent) < 0.0) rt::raise(PyExc_ValueError, "증권양도세율이 음수");

  if (rt::isinstance(order, c.global("pd").attr("DataFrame"))) {
    // The trading function sees frames every day, so only this mode keeps the state natively.
    Backtest backtest(c, a, logger, update_is_native(c));
    run_order_frame(c, a, backtest);
    return shaped(a, backtest.df_result(), backtest.df_position(), logger);
  }
  if (PyCallable_Check(order.ptr())) {
    Backtest backtest(c, a, logger, false);
    run_trading_function(c, a, backtest, logger);
    return shaped(a, backtest.df_result(), backtest.df_position(), logger);
  }
  rt::raise(PyExc_ValueError, "order 인수는 데이터프레임이나 함수이어야 함");
}

}  // namespace ordane::backtest
