// The crossing and comparison signals, one row each: out-column form.
#include "engine.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

constexpr const char* kColumnA = "첫째 입력 컬럼의 이름 문자열.";
constexpr const char* kColumnB = "둘째 입력 컬럼의 이름 문자열.";
constexpr const char* kColumn = "입력 컬럼의 이름 문자열.";
constexpr const char* kUp = "상향 돌파 신호를 쓸 컬럼 이름.";
constexpr const char* kDown = "하향 돌파 신호를 쓸 컬럼 이름.";
constexpr const char* kOut = "신호를 쓸 컬럼 이름.";
constexpr const char* kShowBelow = "print(df2[\"BELOW\"])";
constexpr const char* kShowAbove = "print(df2[\"ABOVE\"])";

// Crossing rows: the system's own rule, no library; `pd` only.
Indicator crossing(const char* module, const char* function, Param second, const char* title,
                   std::vector<const char*> description, const char* call) {
  const char* first = second.rule == Word::ExactStr ? "column_a" : "column";
  return {module, "utility", function, Form::Crossing,
          {df(), name_of(first, second.rule == Word::ExactStr ? kColumnA : kColumn), second,
           out("out_column_up", "CROSS_UP", kUp), out("out_column_down", "CROSS_DOWN", kDown), inplace()},
          nullptr,
          {},
          {},
          {title, std::move(description), {"- CROSS_UP: 상향 돌파한 행에서 True", "- CROSS_DOWN: 하향 돌파한 행에서 True"},
           ex2022("print(df2[[\"CROSS_UP\", \"CROSS_DOWN\"]])", nullptr, call)},
          {{first, second.name}, {"out_column_up", "out_column_down"}},
          {true, false}};
}

// Comparison rows: the library's signal as booleans, under the caller's name.
Indicator comparison(const char* module, const char* function, Param second, const char* dflt, const char* title,
                     const char* description, const char* call) {
  const char* first = second.rule == Word::ExactStr ? "column_a" : "column";
  return {module, "utility", function, Form::OutColumn,
          {df(), name_of(first, second.rule == Word::ExactStr ? kColumnA : kColumn), second, out("out_column", dflt, kOut),
           inplace()},
          function,
          {{"asint", nullptr, Pass::False}},
          {},
          {title, {description}, {}, ex2022(dflt == std::string_view("BELOW") ? kShowBelow : kShowAbove, nullptr, call)},
          {{first, second.name}, {"out_column"}}};
}

const std::vector<Indicator>& table() {
  static const std::vector<Indicator> rows = {
      crossing("_utility_01", "cross_value", level("비교할 기준값."), "기준값 돌파 (Cross Value)",
               {"입력 컬럼이 기준값을 상향 또는 하향 돌파한 행을 표시합니다.",
                "상향 돌파: 이번 행에서 기준값보다 크고 직전 행에서 기준값 이하.",
                "하향 돌파: 이번 행에서 기준값보다 작고 직전 행에서 기준값 이상."},
               "(df, \"CLOSE\", 60000)"),
      crossing("_utility_02", "cross", name_of("column_b", kColumnB), "교차 (Cross)",
               {"첫째 컬럼이 둘째 컬럼을 상향 또는 하향 돌파한 행을 표시합니다.",
                "상향 돌파: 이번 행에서 첫째가 둘째보다 크고 직전 행에서 둘째 이하.",
                "하향 돌파: 이번 행에서 첫째가 둘째보다 작고 직전 행에서 둘째 이상."},
               "(od.sma(od.sma(df, 5), 20), \"SMA_5\", \"SMA_20\")"),
      comparison("_utility_03", "below_value", level("비교할 기준값."), "BELOW", "기준값 이하 (Below Value)",
                 "입력 컬럼이 기준값 이하인 행에서 True입니다.", "(df, \"CLOSE\", 60000)"),
      comparison("_utility_04", "above_value", level("비교할 기준값."), "ABOVE", "기준값 이상 (Above Value)",
                 "입력 컬럼이 기준값 이상인 행에서 True입니다.", "(df, \"CLOSE\", 60000)"),
      comparison("_utility_05", "below", name_of("column_b", kColumnB), "BELOW", "이하 (Below)",
                 "첫째 컬럼이 둘째 컬럼 이하인 행에서 True입니다.", "(df, \"OPEN\", \"CLOSE\")"),
      comparison("_utility_06", "above", name_of("column_b", kColumnB), "ABOVE", "이상 (Above)",
                 "첫째 컬럼이 둘째 컬럼 이상인 행에서 True입니다.", "(df, \"OPEN\", \"CLOSE\")"),
  };
  return rows;
}

}  // namespace

std::span<const Indicator> utility_indicators() { return table(); }

}  // namespace ordane::ta
