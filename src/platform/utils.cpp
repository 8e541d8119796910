// ordane.utils: the exchange's price step (호가가격단위) at a price.
#include "ordane_rt/runtime.hpp"

#include <cmath>
#include <string>

namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

const char* const kTicksizeDoc = R"(
    주가에 해당하는 호가가격단위

    :param Union[int, float] price: 주가 (0 이상의 실수)
    :param bool up: True이면 가격 위쪽(매수), False이면 가격 아래쪽(매도)의 호가가격단위
    :return int: 호가가격단위
    예제:
        >>> from ordane.utils import ticksize
        >>> ticksize(2000)
        5
        >>> ticksize(2000, up=False)
        1
    )";

// Price bands, lowest first: a price below `upper` (and at or above the previous
// band's upper edge) moves in steps of `step`.
struct Band {
  long long upper;
  long long step;
};
constexpr Band kBands[] = {{2'000, 1}, {5'000, 5}, {20'000, 10}, {50'000, 50}, {200'000, 100}, {500'000, 500}};
constexpr long long kTopStep = 1'000;

// Upward, a price on a band's lower edge belongs to that band; downward, the
// step below it is the previous band's, so the edge counts with the band below.
template <typename T>
long long step_at(T price, bool up) {
  for (const Band& b : kBands) {
    if (up ? price < static_cast<T>(b.upper) : price <= static_cast<T>(b.upper)) return b.step;
  }
  return kTopStep;
}

constexpr const char* kBadPrice = "price 인수는 0 이상의 유한한 값이어야 함";

[[noreturn]] void negative_price(py::handle price) {
  rt::raise(PyExc_ValueError, std::string(kBadPrice) + ": " + py::repr(price).cast<std::string>());
}

py::object ticksize(rt::Call& c, rt::Arg<"price"> price, rt::Arg<"up"> up_arg) {
  const bool up = rt::truth(up_arg);

  // Real numbers only (Python and numpy ints and floats, fractions); a bool is a flag, not a price.
  py::object numbers = c.global("numbers");
  if (!rt::isinstance(price, numbers.attr("Real")) || PyBool_Check(price.ptr())) {
    rt::raise(PyExc_TypeError,
              std::string("price 인수는 int 또는 float 값이어야 함 (입력 타입: ") + Py_TYPE(price.ptr())->tp_name + ")");
  }

  long long step;
  if (rt::isinstance(price, numbers.attr("Integral"))) {
    // Exact integer comparison: no float rounding near the band edges, and any size.
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(price.ptr()));
    if (!index) rt::throw_pending();
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) rt::throw_pending();
    if (overflow < 0) rt::raise(PyExc_ValueError, kBadPrice);  // too many digits to show
    if (overflow == 0 && value < 0) negative_price(price);
    step = overflow > 0 ? kTopStep : step_at(value, up);
  } else {
    const double value = rt::as_double(price);
    if (!std::isfinite(value) || value < 0) negative_price(price);
    step = step_at(value, up);
  }
  return py::int_(step);
}

}  // namespace

ORDANE_MODULE(utils, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("패키지 유틸리티: 호가가격단위");
  mb.set_all({"ticksize"});
  mb.import_as("numbers");
  mb.def({.name = "ticksize",
          .params = {rt::required("price", "Union[int, float]"), rt::optional("up", "bool", py::bool_(true))},
          .returns = "int",
          .doc = kTicksizeDoc,
          .body = ticksize});
}
