// The per-date update.
#include "update.hpp"

#include "checked.hpp"

#include "ordane_rt/days.hpp"

#include <pybind11/numpy.h>

#include <cstring>

namespace ordane::backtest {

using namespace pybind11::literals;

namespace {

// ---- the trading days of a price frame ----------------------------------------------

// An integer column of a price frame: int64 values read straight from the
// array when the column is one, else the values as Python objects.
struct IntColumn {
  std::vector<int64_t> native;
  py::list objects;
  bool is_native = false;

  bool equals(size_t i, long code) const {
    return is_native ? native[i] == code : rt::equals(objects[i], py::int_(code));
  }
  // int() of the value.
  py::int_ to_int(size_t i) const {
    return is_native ? py::int_(native[i]) : py::int_(py::object(objects[i]));
  }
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

PriceDays read_prices(const Seams& seams, py::handle df_close, bool use_notadj) {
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
    py::object converted = seams.np().attr("asarray")(dates, "dtype"_a = "datetime64[ns]");
    I64Array i8 = I64Array::ensure(converted.attr("view")("i8"));
    values.assign(i8.data(), i8.data() + i8.size());
  }
  out.day.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) out.day[i] = days::floor_day(values[i]);
  out.price = int_column(cols, use_notadj ? "CLOSE_NOTADJ" : "CLOSE");
  out.chg_type = int_column(cols, "CHG_TYPE");
  return out;
}

int64_t epoch_day(py::handle date) { return rt::as_int64(date.attr("toordinal")()) - days::kEpochOrdinal; }

// ---- the update -----------------------------------------------------------------------

// The latest calendar date of the result rows, a datetime.date (the book has rows).
py::object last_result_date(const Seams& seams, Book& book) {
  if (book.native()) return seams.date_of_day(*book.state().latest_day());
  constexpr std::string_view kDate = kResultColumns[column_index(kResultColumns, "DATE")].name;
  py::object dates = book.result_frame(seams)[py::str(kDate.data(), kDate.size())];
  return dates.attr("dt").attr("date").attr("max")();
}

}  // namespace

bool update(const Seams& seams, Book& book, const UpdateRequest& r, Settings& s) {
  const py::object& logger = s.ensure_logger(seams);
  py::object date_dt = seams.date2dt(r.date);

  // The initial cash of a backtest that has rows is the one its first row implies.
  book.default_frames(seams, true, false);
  const size_t rows = book.rows();
  py::object init_cash = r.init_cash;
  if (rows > 0) {
    init_cash = seams.init_cash(book);
    require_int_or_none(init_cash);
  }

  // The requested date must be after every result row.
  py::object dt_last_result = py::none();
  if (rows > 0) {
    dt_last_result = last_result_date(seams, book);
    if (rt::compare(dt_last_result, date_dt, Py_GE)) rt::raise(PyExc_ValueError, "date 값이 과거임");
  }

  if (!seams.known_stock(r.symbol, logger, date_dt)) {
    book.copy_by_module_copy(seams);
    return false;
  }
  book.default_frames(seams, false, true);

  // One request for the whole gap: from the latest result date (or the date alone) to the date.
  py::object df_close = seams.daily_stock(r.symbol, dt_last_result.is_none() ? date_dt : dt_last_result, date_dt);
  const PriceDays prices = read_prices(seams, df_close, s.use_notadj());
  std::vector<size_t> todo;
  const int64_t after = dt_last_result.is_none() ? INT64_MIN : epoch_day(dt_last_result);
  for (size_t i = 0; i < prices.day.size(); ++i) {
    if (prices.day[i] > after) todo.push_back(i);
  }
  if (todo.empty()) rt::raise(PyExc_ValueError, "해당 날짜의 주식 가격이 존재하지 않음");

  // The state stays native while the module's own step runs on frames of the layout;
  // the frames road works on copies of the frames.
  if (seams.own_step()) {
    book.make_native();
  } else {
    book.make_frames(seams);
  }
  if (!book.native()) book.copy_frames();

  const int64_t requested_day = epoch_day(date_dt);
  auto message = [&](const char* text) { return rt::concat({py::str(text), r.symbol}); };
  std::string date_text;  // the requested date, for the warning lines
  auto requested = [&]() -> const std::string& {
    if (date_text.empty()) date_text = day_text(date_dt);
    return date_text;
  };
  const bool trade_close = rt::truth(r.trade_close);
  const int64_t order = rt::as_int64(r.order);
  for (size_t j = 0; j < todo.size(); ++j) {
    const size_t i = todo[j];
    const py::int_ price = prices.price.to_int(i);
    Day d;
    d.date_ns = prices.day[i] * days::kNsPerDay;
    d.date_text = days::iso_text(prices.day[i]);
    d.symbol = r.symbol;
    d.order = prices.day[i] == requested_day ? order : 0;
    d.init_cash = init_cash;
    if (d.order > 0 && (prices.chg_type.equals(i, 1) || prices.chg_type.equals(i, 6))) {
      refuse(seams, logger, requested(), "OrdaneUpperLimit", message("상한가 주식 종목 단축코드: "));
      d.order = 0;
    }
    if (d.order < 0 && (prices.chg_type.equals(i, 4) || prices.chg_type.equals(i, 8))) {
      refuse(seams, logger, requested(), "OrdaneLowerLimit", message("하한가 주식 종목 단축코드: "));
      d.order = 0;
    }
    d.trade_close = trade_close && j + 1 == todo.size();

    if (book.native()) {
      // What binding the step would refuse (a None initial cash from a rebound helper).
      require_int_argument("init_cash", init_cash);
      d.price = prices.price.is_native ? prices.price.native[i] : rt::as_int64(price);
      book.step(seams, d, s);
    } else {
      seams.call_step(book, d, price, s);
    }
  }
  return true;
}

py::object update_body(rt::Call& c, const SettingsReader& reader, const UpdateRequest& request,
                       py::handle df_result, py::handle df_position, py::handle return_logger) {
  const Seams seams(c);
  Settings s = reader.read(c);
  Book book(py::reinterpret_borrow<py::object>(df_result), py::reinterpret_borrow<py::object>(df_position));
  update(seams, book, request, s);
  py::object result = book.result_frame(seams);
  py::object position = book.position_frame(seams);
  if (rt::truth(return_logger)) return py::make_tuple(result, position, s.logger());
  return py::make_tuple(result, position);
}

}  // namespace ordane::backtest
