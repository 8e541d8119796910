// The candle transform: multi-column form.
#include "engine.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

const std::vector<Indicator>& table() {
  static const std::vector<Indicator> rows = {
      {"_candle_01", "candle", "ha", Form::MultiColumn,
       {df(), columns({"OPEN", "HIGH", "LOW", "CLOSE"}), inplace()},
       "ha",
       {},
       {},
       {"하이킨 아시 캔들 (Heikin-Ashi)",
        {"시가, 고가, 저가, 종가를 평균해 잡음을 줄인 캔들로, 추세를 읽기 쉽게 합니다."},
        {"- HA_open: 하이킨 아시 시가", "- HA_high: 하이킨 아시 고가", "- HA_low: 하이킨 아시 저가",
         "- HA_close: 하이킨 아시 종가"},
        ex2022("print(df2[[\"HA_open\", \"HA_high\", \"HA_low\", \"HA_close\"]])", nullptr)}},
  };
  return rows;
}

}  // namespace

std::span<const Indicator> candle_indicators() { return table(); }

}  // namespace ordane::ta
