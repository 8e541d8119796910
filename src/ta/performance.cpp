// Returns and drawdown, one row each: single-column form.
#include "engine.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

Indicator ret(const char* module, const char* function, const char* title, const char* description,
              const char* show) {
  return {module, "performance", function, Form::SingleColumn,
          {df(), column(), integer("length", 1, "구간."), flag("cumulative", false, "누적 수익률 여부."), inplace()},
          function,
          {{"length", "length"}, {"cumulative", "cumulative"}},
          {},
          {title, {description}, {}, ex2022(show, nullptr)}};
}

const std::vector<Indicator>& table() {
  static const std::vector<Indicator> rows = {
      ret("_performance_01", "percent_return", "수익률 (Percent Return)",
          "length 행 전 값 대비 변화율입니다. cumulative가 True이면 첫 행 대비 누적 수익률입니다.",
          "print(df2[\"PCTRET_1\"])"),
      ret("_performance_02", "log_return", "로그 수익률 (Log Return)",
          "length 행 전 값 대비 로그 변화율입니다. cumulative가 True이면 첫 행 대비 누적 로그 수익률입니다.",
          "print(df2[\"LOGRET_1\"])"),
      {"_performance_03", "performance", "drawdown", Form::SingleColumn,
       {df(), column(), inplace()},
       "drawdown",
       {},
       {},
       {"낙폭 (Drawdown)",
        {"그때까지의 최고값 대비 하락한 정도입니다."},
        {"- DD: 최고값 대비 하락폭", "- DD_PCT: 최고값 대비 하락률", "- DD_LOG: 최고값 대비 로그 하락률"},
        ex2022("print(df2[[\"DD\", \"DD_PCT\", \"DD_LOG\"]])", nullptr),
        "Draw Down 지표"}},
  };
  return rows;
}

}  // namespace

std::span<const Indicator> performance_indicators() { return table(); }

}  // namespace ordane::ta
