// ordane.analysis.stock.backtest.corpevents: open lots after a change of face value.
#include "layout.hpp"

#include "ordane_rt/runtime.hpp"

#include <array>

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;
using rt::Rule;
using namespace pybind11::literals;

namespace {

// The docstring given to mb.def for handle_stock_split.
const char* const kSplitDoc = R"(액면분할을 처리하는 함수

    :param int ratio: 분할비율 (1주가 ratio주가 됨)
    :param pd.DataFrame df_position: 백테스트 포지션 데이터프레임
    :return pd.DataFrame: 분할 반영된 포지션 데이터프레임 (QTY는 ratio배, TRADE_PRICE는 1/ratio, HIST_VALUE와 FEE는 그대로)
    예제:
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 10, "20230102")
        >>> df_position = od.handle_stock_split(50, df_position)
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 0, "20230103", df_result, df_position)
    )";

// The docstring given to mb.def for handle_stock_merge.
const char* const kMergeDoc = R"(액면병합을 처리하는 함수

    :param int ratio: 병합비율 (ratio주가 1주가 됨)
    :param pd.DataFrame df_position: 백테스트 포지션 데이터프레임
    :return tuple[pd.DataFrame, float]: (병합 반영된 포지션 데이터프레임, 병합 후 남은 단주를 새 주식 수로 환산한 값)
    포지션은 오래된 순서로 모아 ratio주가 찰 때마다 새 1주가 되며, 그 가격은 마지막으로 채운 포지션 가격의 ratio배임
    예제:
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 10, "20230102")
        >>> df_position, remain = od.handle_stock_merge(5, df_position)
        >>> df_result, df_position = od.backtest_update_stock_daily("005930", 0, "20230103", df_result, df_position)
    )";

// Copy with QTY times ratio and TRADE_PRICE over ratio (true division, cut to an
// integer); the lots' cost (HIST_VALUE, FEE) does not change.
py::object handle_stock_split(rt::Call& c, rt::Arg<"ratio"> ratio, rt::Arg<"df_position"> df_position) {
  py::object int64 = c.global("np").attr("int64");
  // The copy leaves the caller's frame untouched; only its QTY and TRADE_PRICE columns are
  // replaced.
  py::object out = df_position.attr("copy")();
  // Example: QTY 10 with ratio 50 becomes 500.
  py::object qty = (py::object(df_position.attr("QTY")) * ratio).attr("astype")(int64);
  // True division gives floats, and the int64 cast cuts them: 61,234 / 50 = 1224.68 becomes 1224.
  py::object price = (py::object(df_position.attr("TRADE_PRICE")) / ratio).attr("astype")(int64);
  rt::set_item(out, py::str("QTY"), qty);
  rt::set_item(out, py::str("TRADE_PRICE"), price);
  return out;
}

// Lots are collected oldest first; each time `ratio` shares are gathered they
// become new shares priced at the completing lot's price times ratio, carrying
// the fees gathered so far. What is left over is reported as a fraction.
py::object handle_stock_merge(rt::Call& c, rt::Arg<"ratio"> ratio, rt::Arg<"df_position"> df_position) {
  py::object empty = c.global("EMPTY_DF_POSITION");
  const size_t n = py::len(df_position);

  // The new lots, one list per column of the position layout.
  std::array<py::list, std::size(bt::kPositionColumns)> values;
  // column_index gives each list its place in kPositionColumns, so the dict built below lines up
  // with the template's columns by index k.
  py::list& dates = values[bt::column_index(bt::kPositionColumns, "DATE")];
  py::list& symbols = values[bt::column_index(bt::kPositionColumns, "SYMBOL")];
  py::list& qtys = values[bt::column_index(bt::kPositionColumns, "QTY")];
  py::list& prices = values[bt::column_index(bt::kPositionColumns, "TRADE_PRICE")];
  py::list& hist_values = values[bt::column_index(bt::kPositionColumns, "HIST_VALUE")];
  py::list& fees = values[bt::column_index(bt::kPositionColumns, "FEE")];
  py::list& flags = values[bt::kLiveFlag];
  // The sums stay Python ints, so they have no size limit and compare and divide against the
  // Python ratio directly.
  py::object collected_qty = py::int_(0);
  py::object collected_fee = py::int_(0);
  if (n > 0) {
    py::list qty_col = df_position.attr("QTY").attr("tolist")();
    py::list fee_col = df_position.attr("FEE").attr("tolist")();
    py::object price_col, date_col, symbol_col;  // read when the first lot completes
    for (size_t i = 0; i < n; ++i) {
      collected_qty = collected_qty + py::object(qty_col[i]);
      collected_fee = collected_fee + py::object(fee_col[i]);
      // Until ratio shares are gathered, the next lot is added. Shares collected after the last
      // completion are never turned into a lot and show up only in remain.
      if (!(collected_qty >= ratio)) continue;
      // TRADE_PRICE, DATE and SYMBOL are listed once, and only when some lot completes.
      if (!price_col) {
        price_col = df_position.attr("TRADE_PRICE").attr("tolist")();
        date_col = df_position.attr("DATE").attr("tolist")();
        symbol_col = df_position.attr("SYMBOL").attr("tolist")();
      }
      // Floor division: 12 collected shares with ratio 5 make 2 new shares. The remainder, 2, is
      // carried to the next lot by the step below.
      auto new_qty = py::reinterpret_steal<py::object>(PyNumber_FloorDivide(collected_qty.ptr(), ratio.ptr()));
      if (!new_qty) rt::throw_pending();
      // The completing lot's price times ratio: a lot at 1,000 with ratio 5 gives 5,000.
      py::object new_price = py::int_(py::object(price_col[py::int_(i)]) * ratio);
      dates.append(date_col[py::int_(i)]);
      symbols.append(symbol_col[py::int_(i)]);
      qtys.append(new_qty);
      prices.append(new_price);
      // HIST_VALUE is new quantity times new price, for example 2 × 5,000 = 10,000.
      hist_values.append(py::int_(new_qty * new_price));
      // The fees of every lot gathered since the last completion go to this new lot; the total
      // then restarts at 0.
      fees.append(collected_fee);
      flags.append(py::bool_(true));
      collected_qty = py::reinterpret_steal<py::object>(PyNumber_Remainder(collected_qty.ptr(), ratio.ptr()));
      if (!collected_qty) rt::throw_pending();
      collected_fee = py::int_(0);
    }
  }

  // With no completed lot the result is an empty copy of the template.
  py::object result = empty.attr("copy")();
  if (py::len(qtys) > 0) {
    py::list columns = empty.attr("columns").attr("tolist")();
    py::dict data;
    for (size_t k = 0; k < values.size(); ++k) data[columns[k]] = values[k];
    py::object pd = c.global("pd");
    // The columns are cast to the template's dtypes so the frame has the position schema.
    result = pd.attr("DataFrame")(data).attr("astype")(empty.attr("dtypes").attr("to_dict")());
  }
  py::object input_sum = df_position.attr("QTY").attr("sum")();
  py::object result_sum = result.attr("QTY").attr("sum")();
  // Example: QTYs 3, 4 and 5 with ratio 5. At 7 one share is made and 2 carried; at 7 again one
  // more is made and 2 carried. That gives a result QTY of 2 and remain (12 − 10) / 5 = 0.4.
  py::object remain = (input_sum - result_sum * ratio) / ratio;
  // The index is renumbered from 0.
  result = result.attr("reset_index")("drop"_a = true);
  return py::make_tuple(result, remain);
}

}  // namespace

ORDANE_MODULE(corpevents, m) {
  rt::ModuleBuilder mb(m);
  mb.import_as("pandas", "pd");
  mb.from_import_all("ordane.analysis.stock.backtest.const");
  // Rule::ExactInt: ratio must be an exact int; the DataFrame parameter is not type-checked here.
  mb.def({.name = "handle_stock_split",
          .params = {rt::required("ratio", "int", Rule::ExactInt), rt::required("df_position", "pd.DataFrame")},
          .returns = "pd.DataFrame",
          .doc = kSplitDoc,
          .body = handle_stock_split});
  mb.def({.name = "handle_stock_merge",
          .params = {rt::required("ratio", "int", Rule::ExactInt), rt::required("df_position", "pd.DataFrame")},
          .returns = "tuple[pd.DataFrame, float]",
          .doc = kMergeDoc,
          .body = handle_stock_merge});
}
