// ordane.analysis.stock.backtest.utils: what the backtest derives from a result frame.
#include "frame_cells.hpp"

#include "ordane_rt/runtime.hpp"

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

const char* const kCalcInitCashDoc = R"(
    백테스트 결과 데이터프레임에서 초기 현금 계산

    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임 (CASH, CASHFLOW 열 포함, 1개 행 이상)
    :return int: 첫 거래일 매매 전 현금
    )";

// The cash before the first day, by the rule of frame_cells.hpp, each value as int().
py::object calc_init_cash_from_df_result(rt::Call&, rt::Arg<"df_result"> df_result) {
  if (py::len(df_result) == 0) rt::raise(PyExc_ValueError, "df_result 데이터프레임에 행이 없음");
  return bt::implied_init_cash(
      [&](size_t column) { return bt::int_cell(df_result, bt::kResultColumns[column].name, 0); },
      bt::int_difference);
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
