// The per-date update: a backtest advanced to a date, one daily step per
// trading day after its latest result, from one price request.
#include "engine.hpp"

#include <pybind11/numpy.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// Kept for the life of the process (never released at interpreter exit).
PyObject* g_native_update = nullptr;
PyObject* g_native_init_cash = nullptr;

constexpr int64_t kNsPerDay = 86'400'000'000'000LL;
constexpr int64_t kEpochOrdinal = 719'163;  // date(1970, 1, 1).toordinal()

int64_t floor_day(int64_t ns) { return ns >= 0 ? ns / kNsPerDay : -((-ns + kNsPerDay - 1) / kNsPerDay); }

// "%Y-%m-%d" of a day counted from the epoch (proleptic Gregorian calendar).
std::string day_text(int64_t days) {
  const int64_t z = days + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year >= 0 && year <= 9999) {
    // The common case without printf: one string of ten characters.
    std::string text = "0000-00-00";
    for (int k = 3, y = static_cast<int>(year); k >= 0; --k, y /= 10) text[k] = static_cast<char>('0' + y % 10);
    text[5] = static_cast<char>('0' + month / 10);
    text[6] = static_cast<char>('0' + month % 10);
    text[8] = static_cast<char>('0' + day / 10);
    text[9] = static_cast<char>('0' + day % 10);
    return text;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return buf;
}


// An integer column of a price frame: int64 values read straight from the
// array when the column is one, else the values as Python objects.
struct IntColumn {
  std::vector<int64_t> native;
  py::list objects;
  bool is_native = false;
};

// The trading days of a price frame, read once: calendar day, price, CHG_TYPE.
struct PriceDays {
  std::vector<int64_t> day;
  IntColumn price;  // CLOSE or CLOSE_NOTADJ, as int() when the day is processed
  IntColumn chg_type;
};

// A price frame's columns without building a Series: pandas' block manager
// hands them out directly, several times cheaper than `df[name]` on every
// request. Frames without a block manager, or with the name twice, take `df[name]`.
class Columns {
 public:
  explicit Columns(py::handle df) : df_(df) {
    py::object mgr = py::getattr(df, "_mgr", py::none());
    if (!mgr.is_none() && py::hasattr(mgr, "iget_values")) {
      iget_ = mgr.attr("iget_values");
      get_loc_ = df.attr("columns").attr("get_loc");
    }
  }
  py::object values(const char* name) const {
    if (iget_) {
      py::object loc = get_loc_(name);
      if (PyLong_CheckExact(loc.ptr())) return iget_(loc);
    }
    return py::object(df_[py::str(name)]).attr("array");
  }

 private:
  py::handle df_;
  py::object iget_, get_loc_;
};

// A one-dimensional numpy array of 8-byte items of `kind` ('i', 'M'), or nullopt.
std::optional<py::array> array_of(py::handle values, char kind) {
  if (!py::isinstance<py::array>(values)) return std::nullopt;
  auto arr = py::reinterpret_borrow<py::array>(values);
  if (arr.ndim() != 1 || arr.itemsize() != 8 || arr.dtype().kind() != kind) return std::nullopt;
  return arr;
}

// The values of a 1-d 8-byte array as int64, whatever its strides.
std::vector<int64_t> int64s(const py::array& arr) {
  const auto n = static_cast<size_t>(arr.shape(0));
  const py::ssize_t stride = arr.strides(0);
  const char* base = static_cast<const char*>(arr.data());
  std::vector<int64_t> out(n);
  for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], base + static_cast<py::ssize_t>(i) * stride, 8);
  return out;
}

IntColumn int_column(const Columns& cols, const char* name) {
  IntColumn out;
  py::object values = cols.values(name);
  // Only a native-endian int64 array is read as it is; int() of its items is the same number.
  if (auto arr = array_of(values, 'i'); arr && arr->dtype().byteorder() != '>') {
    out.native = int64s(*arr);
    out.is_native = true;
  } else {
    out.objects = values.attr("tolist")();
  }
  return out;
}

PriceDays read_prices(const rt::Call& c, py::handle df_close, bool use_notadj) {
  PriceDays out;
  Columns cols(df_close);
  py::object dates = cols.values("DATE");
  // A tz-naive datetime column holds its nanoseconds in a datetime64[ns] array.
  std::optional<py::array> ns;
  if (py::object raw = py::getattr(dates, "_ndarray", py::none()); !raw.is_none()) {
    ns = array_of(raw, 'M');
    static PyObject* const kNs = py::dtype("datetime64[ns]").release().ptr();  // kept for the process
    if (ns && !rt::equals(ns->dtype(), kNs)) ns.reset();
  }
  std::vector<int64_t> values;
  if (ns) {
    values = int64s(*ns);
  } else {
    using I64Array = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
    py::object converted = c.global("np").attr("asarray")(dates, "dtype"_a = "datetime64[ns]");
    I64Array i8 = I64Array::ensure(converted.attr("view")("i8"));
    values.assign(i8.data(), i8.data() + i8.size());
  }
  out.day.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) out.day[i] = floor_day(values[i]);
  out.price = int_column(cols, use_notadj ? "CLOSE_NOTADJ" : "CLOSE");
  out.chg_type = int_column(cols, "CHG_TYPE");
  return out;
}

bool equals_int(const IntColumn& column, size_t i, long code) {
  if (column.is_native) return column.native[i] == code;
  return rt::equals(column.objects[i], py::int_(code));
}

// int() of the column's value.
py::int_ int_at(const IntColumn& column, size_t i) {
  if (column.is_native) return py::int_(column.native[i]);
  return py::int_(py::object(column.objects[i]));
}

}  // namespace

int64_t epoch_day(py::handle date) { return as_int64(date.attr("toordinal")()) - kEpochOrdinal; }

py::object make_date(const rt::Call& c, int64_t days) {
  return c.global("dt").attr("date").attr("fromordinal")(days + kEpochOrdinal);
}

void set_native_update(py::handle update, py::handle calc_init_cash) {
  g_native_update = update.inc_ref().ptr();
  g_native_init_cash = calc_init_cash.inc_ref().ptr();
}
bool update_is_native(const rt::Call& c) { return c.global("backtest_update_stock_daily").ptr() == g_native_update; }

Updater::Updater(const rt::Call& c, py::object df_result, py::object df_position)
    : c_(c), df_result_(std::move(df_result)), df_position_(std::move(df_position)) {}

py::tuple Updater::frames() const {
  if (state_) return py::make_tuple(state_->result_frame(c_), state_->position_frame(c_));
  return py::make_tuple(df_result_, df_position_);
}

bool Updater::update(UpdateArgs& a) {
  const rt::Call& c = c_;
  logger_ = a.logger.is_none() ? c.global("get_logger")(a.logname, a.logpath, a.loglevel) : a.logger;
  py::object date_dt = c.global("_date2dt")(a.date);

  // The initial cash of a backtest that has rows is the one its first row implies.
  if (!state_ && df_result_.is_none()) df_result_ = c.global("EMPTY_DF_RESULT").attr("copy")();
  const size_t rows = state_ ? state_->rows.size() : py::len(df_result_);
  py::object init_cash = a.init_cash;
  if (rows > 0) {
    py::object calc = c.global("calc_init_cash_from_df_result");
    if (state_ && calc.ptr() == g_native_init_cash) {
      init_cash = py::int_(state_->init_cash());
    } else {
      init_cash = calc(state_ ? state_->result_frame(c) : df_result_);
    }
    if (!init_cash.is_none() && !PyLong_CheckExact(init_cash.ptr())) {
      rt::raise_format(PyExc_TypeError, "Expected %s, got %.200s", "int", Py_TYPE(init_cash.ptr())->tp_name);
    }
  }

  // The requested date must be after every result row.
  py::object dt_last_result = py::none();
  if (rows > 0) {
    dt_last_result = state_ ? make_date(c, *state_->latest_day())
                            : py::object(df_result_[py::str("DATE")]).attr("dt").attr("date").attr("max")();
    if (rt::compare(dt_last_result, date_dt, Py_GE)) rt::raise(PyExc_ValueError, "date 값이 과거임");
  }

  const std::string symbol = a.symbol.cast<std::string>();
  std::string date_text;  // the requested date, for the warning lines
  auto requested = [&]() -> const std::string& {
    if (date_text.empty()) date_text = date_dt.attr("strftime")("%Y-%m-%d").cast<std::string>();
    return date_text;
  };
  py::object stock_symbols = c.global("_get_stock_symbols")();
  const int known = PySequence_Contains(stock_symbols.ptr(), a.symbol.ptr());
  if (known < 0) rt::throw_pending();
  if (!known) {
    c.global("warnings").attr("warn")(py::str("존재하지 않는 주식 종목 단축코드: " + symbol),
                                      c.global("OrdaneInvalidSymbol"));
    logger_.attr("warning")(py::str("[" + requested() + "] <OrdaneInvalidSymbol> 존재하지 않는 주식 종목 단축코드: " + symbol));
    if (!state_) {
      py::object copy = c.global("copy");
      df_result_ = copy(df_result_);
      df_position_ = copy(df_position_);
    }
    return false;
  }
  if (!state_ && df_position_.is_none()) df_position_ = c.global("EMPTY_DF_POSITION").attr("copy")();

  // One request for the whole gap: from the latest result date (or the date alone) to the date.
  py::object daily_stock = c.global("daily_stock");
  py::object df_close = dt_last_result.is_none() ? daily_stock(a.symbol, date_dt, date_dt)
                                                 : daily_stock(a.symbol, dt_last_result, date_dt);
  PriceDays prices = read_prices(c, df_close, rt::truth(a.use_notadj));
  const int64_t requested_day = epoch_day(date_dt);
  std::vector<size_t> todo;
  if (!dt_last_result.is_none()) {
    const int64_t last_day = epoch_day(dt_last_result);
    for (size_t i = 0; i < prices.day.size(); ++i) {
      if (prices.day[i] > last_day) todo.push_back(i);
    }
  } else {
    for (size_t i = 0; i < prices.day.size(); ++i) todo.push_back(i);
  }
  if (todo.empty()) rt::raise(PyExc_ValueError, "해당 날짜의 주식 가격이 존재하지 않음");

  // The state stays native while the module's own step runs on frames of the schema.
  const bool native_step = step_is_native(c);
  if (native_step && !state_) {
    std::optional<State> st = State::read(df_result_, df_position_);
    if (st) {
      state_ = std::move(st);
      df_result_ = py::none();
      df_position_ = py::none();
    }
  } else if (!native_step && state_) {
    df_result_ = state_->result_frame(c);
    df_position_ = state_->position_frame(c);
    state_.reset();
  }
  if (!state_) {
    df_result_ = df_result_.attr("copy")();
    df_position_ = df_position_.attr("copy")();
  }

  const bool trade_close = rt::truth(a.trade_close);
  const int64_t order = as_int64(a.order);
  for (size_t j = 0; j < todo.size(); ++j) {
    const size_t i = todo[j];
    const int64_t day = prices.day[i];
    const py::int_ price_i = int_at(prices.price, i);
    int64_t order_i = day == requested_day ? order : 0;
    if (order_i > 0 && (equals_int(prices.chg_type, i, 1) || equals_int(prices.chg_type, i, 6))) {
      c.global("warnings").attr("warn")(py::str("상한가 주식 종목 단축코드: " + symbol), c.global("OrdaneUpperLimit"));
      logger_.attr("warning")(py::str("[" + requested() + "] <OrdaneUpperLimit> 상한가 주식 종목 단축코드: " + symbol));
      order_i = 0;
    }
    if (order_i < 0 && (equals_int(prices.chg_type, i, 4) || equals_int(prices.chg_type, i, 8))) {
      c.global("warnings").attr("warn")(py::str("하한가 주식 종목 단축코드: " + symbol), c.global("OrdaneLowerLimit"));
      logger_.attr("warning")(py::str("[" + requested() + "] <OrdaneLowerLimit> 하한가 주식 종목 단축코드: " + symbol));
      order_i = 0;
    }
    const bool trade_close_i = trade_close && j + 1 == todo.size();

    if (state_) {
      // What binding the step would refuse (a None initial cash from a rebound helper).
      if (!PyLong_CheckExact(init_cash.ptr())) rt::raise_arg_type("init_cash", "int", init_cash);
      Day d;
      d.date_ns = day * kNsPerDay;
      d.date_text = day_text(day);
      d.symbol = a.symbol;
      d.order = order_i;
      d.price = prices.price.is_native ? prices.price.native[i] : as_int64(price_i);
      d.init_cash = as_int64(init_cash);
      d.trade_close = trade_close_i;
      d.allow_loan = a.allow_loan;
      d.costs = a.costs;
      d.logger = logger_;
      step_day(c, *state_, d);
    } else {
      py::object step = c.global("_backtest_update_stock_daily");
      py::object out = step("symbol"_a = a.symbol, "order"_a = order_i, "date_dt"_a = make_date(c, day),
                            "price"_a = price_i, "df_result"_a = df_result_, "df_position"_a = df_position_,
                            "init_cash"_a = init_cash, "trade_close"_a = trade_close_i, "allow_loan"_a = a.allow_loan,
                            "broker_fee_percent"_a = a.percents[0], "exchange_fee_percent"_a = a.percents[1],
                            "trade_tax_percent"_a = a.percents[2], "slippage_tick"_a = a.slippage_tick,
                            "logger"_a = logger_);
      std::vector<py::object> frames = rt::unpack(out, 2);
      df_result_ = frames[0];
      df_position_ = frames[1];
    }
  }
  return true;
}

py::object update_body(rt::Call& c, rt::Arg<"symbol"> symbol, rt::Arg<"order"> order, rt::Arg<"date"> date,
                       rt::Arg<"df_result"> df_result, rt::Arg<"df_position"> df_position,
                       rt::Arg<"init_cash"> init_cash, rt::Arg<"trade_close"> trade_close,
                       rt::Arg<"allow_loan"> allow_loan, rt::Arg<"broker_fee_percent"> broker,
                       rt::Arg<"exchange_fee_percent"> exchange, rt::Arg<"trade_tax_percent"> tax,
                       rt::Arg<"slippage_tick"> slippage_tick, rt::Arg<"use_notadj"> use_notadj,
                       rt::Arg<"logger"> logger, rt::Arg<"logname"> logname, rt::Arg<"logpath"> logpath,
                       rt::Arg<"loglevel"> loglevel, rt::Arg<"return_logger"> return_logger) {
  UpdateArgs a;
  a.symbol = symbol;
  a.order = order;
  a.date = date;
  a.init_cash = init_cash;
  a.trade_close = trade_close;
  a.allow_loan = allow_loan;
  a.percents[0] = broker;
  a.percents[1] = exchange;
  a.percents[2] = tax;
  a.costs.broker_fee_percent = broker.cast<double>();
  a.costs.exchange_fee_percent = exchange.cast<double>();
  a.costs.trade_tax_percent = tax.cast<double>();
  a.slippage_tick = slippage_tick;
  a.costs.slippage_tick = as_int64(slippage_tick);
  a.use_notadj = use_notadj;
  a.logger = logger;
  a.logname = logname;
  a.logpath = logpath;
  a.loglevel = loglevel;

  Updater updater(c, df_result, df_position);
  updater.update(a);
  py::tuple frames = updater.frames();
  if (rt::truth(return_logger)) return py::make_tuple(frames[0], frames[1], updater.logger());
  return frames;
}

}  // namespace ordane::backtest
