// The rolling statistics, one row each: result-column form.
#include "engine.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// One rolling statistic of `column` over `length` rows.
Indicator rolling(const char* module, const char* function, long long length, const char* title,
                  std::vector<const char*> description, const char* result) {
  return {module, "statistics", function, Form::ResultColumn,
          {df(), column(), integer("length", length, "구간."), inplace()},
          function,
          {{"length", "length"}},
          {},
          {title, std::move(description), {}, ex2022(result, nullptr)}};
}

const std::vector<Indicator>& table() {
  static const std::vector<Indicator> rows = [] {
    std::vector<Indicator> r;
    r.push_back({"_statistics_01", "statistics", "quantile", Form::ResultColumn,
                 {df(), column(), integer("length", 30, "구간."), real("q", 0.0, "분위 (0에서 1 사이)."), inplace()},
                 "quantile",
                 {{"length", "length"}, {"q", "q"}},
                 {},
                 {"이동 분위수 (Rolling Quantile)",
                  {"구간 내 값들의 q 분위수입니다. q가 0.5이면 중앙값과 같습니다."},
                  {},
                  ex2022("print(df2[\"QTL_20_0.25\"])", nullptr, "(df, length=20, q=0.25)")}});
    r.push_back(rolling("_statistics_02", "stdev", 30, "이동 표준편차 (Rolling Standard Deviation)",
                        {"구간 내 값들의 표준편차로, 가격 변동의 크기를 나타냅니다."}, "print(df2[\"STDEV_30\"])"));
    r.push_back(rolling("_statistics_03", "median", 30, "이동 중앙값 (Rolling Median)", {},
                        "print(df2[\"MEDIAN_30\"])"));
    r.push_back(rolling("_statistics_04", "entropy", 10, "엔트로피 (Entropy)",
                        {"구간 내 값들의 분포가 얼마나 불확실한지(무질서한지)를 나타냅니다."},
                        "print(df2[\"ENTP_10\"])"));
    r.push_back(rolling("_statistics_05", "skew", 30, "왜도 (Skew)",
                        {"구간 내 값들의 분포가 한쪽으로 치우친 정도를 나타냅니다."}, "print(df2[\"SKEW_30\"])"));
    r.push_back(rolling("_statistics_06", "zscore", 30, "Z 점수 (Z Score)",
                        {"각 값이 구간 평균에서 표준편차의 몇 배만큼 떨어져 있는지를 나타냅니다."},
                        "print(df2[\"ZS_30\"])"));
    r.push_back(rolling("_statistics_07", "kurtosis", 30, "첨도 (Kurtosis)",
                        {"구간 내 값들의 분포 꼬리가 얼마나 두꺼운지를 나타냅니다."}, "print(df2[\"KURT_30\"])"));
    r.push_back(rolling("_statistics_08", "mad", 30, "평균절대편차 (Mean Absolute Deviation)",
                        {"구간 내 값들이 구간 평균에서 떨어진 거리의 평균입니다."}, "print(df2[\"MAD_30\"])"));
    r.push_back(rolling("_statistics_09", "variance", 30, "이동 분산 (Rolling Variance)", {},
                        "print(df2[\"VAR_30\"])"));
    return r;
  }();
  return rows;
}

}  // namespace

std::span<const Indicator> statistics_indicators() { return table(); }

}  // namespace ordane::ta
