// ordane.analysis.stock.backtest.utils: what the backtest derives from a result frame.
#include "ordane_rt/runtime.hpp"

namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

const char* const kCalcInitCashDoc = R"(
    백테스트 결과 데이터프레임에서 초기 현금 계산

    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임 (CASH, CASHFLOW 열 포함, 1개 행 이상)
    :return int: 첫 거래일 매매 전 현금
    )";

// Each row's CASH is the cash before the day plus that day's CASHFLOW (also on a
// refused day, whose cash flow is 0), so the first row gives the starting cash back.
py::object calc_init_cash_from_df_result(rt::Call&, rt::Arg<"df_result"> df_result) {
  if (py::len(df_result) == 0) rt::raise(PyExc_ValueError, "df_result 데이터프레임에 행이 없음");
  // int() of each value: numpy integers become exact ints, a NaN fails loudly.
  auto first_int = [&](const char* column) {
    py::object value = df_result[column].attr("iloc")[py::int_(0)];
    py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Long(value.ptr()));
    if (!as_int) rt::throw_pending();
    return as_int;
  };
  py::object cash = first_int("CASH");
  py::object cashflow = first_int("CASHFLOW");
  py::object init_cash = py::reinterpret_steal<py::object>(PyNumber_Subtract(cash.ptr(), cashflow.ptr()));
  if (!init_cash) rt::throw_pending();
  return init_cash;
}

}  // namespace

ORDANE_MODULE(utils, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("백테스트 유틸리티");
  mb.set_all({"calc_init_cash_from_df_result"});
  mb.def({.name = "calc_init_cash_from_df_result",
          .params = {rt::required("df_result", "pd.DataFrame")},
          .returns = "int",
          .doc = kCalcInitCashDoc,
          .body = calc_init_cash_from_df_result});
}
