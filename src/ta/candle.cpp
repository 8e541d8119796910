// The candle transform: module _candle_01.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Each row is a lambda building its Indicator when called. This single row describes `ha`, taking
// a frame, the OPEN, HIGH, LOW and CLOSE columns, and an in-place option.
constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "ha", .form = Form::MultiColumn,
        .params = {df(), columns({"OPEN", "HIGH", "LOW", "CLOSE"}), inplace()},
        .doc = {"하이킨 아시 캔들 (Heikin-Ashi)",
                {"시가, 고가, 저가, 종가를 평균해 잡음을 줄인 캔들로, 추세를 읽기 쉽게 합니다."},
                {"- HA_open: 하이킨 아시 시가", "- HA_high: 하이킨 아시 고가", "- HA_low: 하이킨 아시 저가",
                 "- HA_close: 하이킨 아시 종가"},
                ex2022("print(df2[[\"HA_open\", \"HA_high\", \"HA_low\", \"HA_close\"]])", nullptr)}}; },
};

}  // namespace

// Delegates to row_of, which looks up kRows by `place`.
const Indicator& candle_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
