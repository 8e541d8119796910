// The costing of one trade. The rule's amounts are unbounded integers; they are
// formed in 64 bits first and, when a value outgrows them, formed again with
// Python integers (the rare case: an order worth more than nine quintillion).
#include "costs.hpp"

#include "checked.hpp"
#include "seams.hpp"

#include <cmath>

namespace ordane::backtest {

namespace {

struct Overflow {};  // a 64-bit value outgrew its range: price the trade again exactly

// ceil of a fee or tax in double precision, with the interpreter's errors for
// what math.ceil cannot turn into an integer.
double ceil_checked(double v) {
  if (std::isnan(v)) rt::raise(PyExc_ValueError, "cannot convert float NaN to integer");
  if (std::isinf(v)) rt::raise(PyExc_OverflowError, "cannot convert float infinity to integer");
  return std::ceil(v);
}

// Arithmetic in 64 bits; any overflow leaves for the exact pass.
struct Int64Math {
  using T = int64_t;
  static T fits(std::optional<int64_t> r) {
    if (!r) throw Overflow{};
    return *r;
  }
  static T add(T a, T b) { return fits(checked_add(a, b)); }
  static T sub(T a, T b) { return fits(checked_sub(a, b)); }
  static T mul(T a, T b) { return fits(checked_mul(a, b)); }
  static T abs(T a) { return fits(checked_abs(a)); }
  static double to_double(T a) { return static_cast<double>(a); }
  static T from_whole(double v) { return fits(whole_to_int64(v)); }
  static T of(int64_t v) { return v; }
  static T of(const py::object& v) { return fits(fitting_int64(v)); }
};

// The same with Python integers: never overflows.
struct PyIntMath {
  using T = py::object;
  static T checked(PyObject* r) {
    if (r == nullptr) rt::throw_pending();
    return py::reinterpret_steal<py::object>(r);
  }
  static T add(const T& a, const T& b) { return checked(PyNumber_Add(a.ptr(), b.ptr())); }
  static T sub(const T& a, const T& b) { return checked(PyNumber_Subtract(a.ptr(), b.ptr())); }
  static T mul(const T& a, const T& b) { return checked(PyNumber_Multiply(a.ptr(), b.ptr())); }
  static T abs(const T& a) { return checked(PyNumber_Absolute(a.ptr())); }
  static double to_double(const T& a) { return rt::as_double(a); }
  static T from_whole(double v) { return checked(PyLong_FromDouble(v)); }
  static T of(int64_t v) { return py::int_(v); }
  static T of(const py::object& v) { return v; }
};

template <class M>
struct Priced {
  typename M::T trade_price, fee, trade_tax, cashflow, cash;
};

// ceil(|amount| * percent * 0.01), multiplied left to right in double precision.
template <class M>
typename M::T charge(const typename M::T& amount, double percent) {
  return M::from_whole(ceil_checked(M::to_double(M::abs(amount)) * percent * 0.01));
}

template <class M>
Priced<M> price_trade(int64_t price, int64_t qty, const py::object& tick, const Costs& costs, int64_t prev_cash) {
  using T = typename M::T;
  const T zero = M::of(int64_t{0});
  T trade_price = zero;
  if (qty != 0) {
    const T slippage = costs.slippage_ticks ? M::of(*costs.slippage_ticks) : M::of(costs.slippage_tick);
    const T worsening = M::mul(slippage, M::of(tick));
    trade_price = qty > 0 ? M::add(M::of(price), worsening) : M::sub(M::of(price), worsening);
  }
  const T amount = M::mul(M::of(qty), trade_price);
  // Each fee is rounded up on its own; the rates are never added into one.
  const T fee = M::add(charge<M>(amount, costs.broker_fee_percent), charge<M>(amount, costs.exchange_fee_percent));
  const T tax = qty < 0 ? charge<M>(amount, costs.trade_tax_percent) : zero;
  const T cashflow = M::sub(M::sub(M::sub(zero, amount), fee), tax);
  return {trade_price, fee, tax, cashflow, M::add(M::of(prev_cash), cashflow)};
}

// The price step, which must be a whole number to keep the money integral.
py::object whole_tick(py::object tick) {
  if (PyLong_Check(tick.ptr())) return tick;
  if (PyFloat_Check(tick.ptr())) {
    const double d = PyFloat_AS_DOUBLE(tick.ptr());
    if (std::isfinite(d) && d == std::trunc(d)) return PyIntMath::from_whole(d);
  } else if (PyIndex_Check(tick.ptr())) {
    return PyIntMath::checked(PyNumber_Index(tick.ptr()));
  }
  rt::raise_format(PyExc_TypeError, "ticksize 결과는 정수여야 함 (결과: %R)", tick.ptr());
}

}  // namespace

bool Cash::negative() const { return fits ? cash < 0 : rt::compare(exact_cash, py::int_(0), Py_LT); }

void Cash::require_64_bits() const {
  if (!fits) rt::raise(PyExc_OverflowError, "Python int too large to convert to C long");
}

Cash calculate_cash(const Seams& seams, int64_t price, int64_t qty, const Costs& costs, int64_t prev_cash) {
  py::object tick = py::int_(0);
  if (qty != 0) tick = whole_tick(seams.tick_size(price, qty > 0));
  try {
    const Priced<Int64Math> p = price_trade<Int64Math>(price, qty, tick, costs, prev_cash);
    return {true, p.trade_price, p.fee, p.trade_tax, p.cashflow, p.cash, {}};
  } catch (Overflow&) {
    // Only an intermediate product may have outgrown 64 bits: keep the result when it fits.
    const Priced<PyIntMath> p = price_trade<PyIntMath>(price, qty, tick, costs, prev_cash);
    try {
      return {true, Int64Math::of(p.trade_price), Int64Math::of(p.fee), Int64Math::of(p.trade_tax),
              Int64Math::of(p.cashflow), Int64Math::of(p.cash), {}};
    } catch (Overflow&) {
      Cash out;
      out.fits = false;
      out.exact_cash = p.cash;
      return out;
    }
  }
}

}  // namespace ordane::backtest
