// The rolling statistics, one row each: the N-th row is module _statistics_NN.
// Result-column form: the library's series goes into the frame under its own name.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// `column`, then the window of `length` rows, then `extra`.
std::vector<Param> rolling(long long length, std::vector<Param> extra = {}) {
  // The order starts with df, column and length, so extras fall between length and inplace. For
  // example, rolling(30, {q}) gives df, column, length 30, q, inplace.
  std::vector<Param> params{df(), column(), integer("length", length, "구간.")};
  // Copies each extra, keeping the order given.
  params.insert(params.end(), extra.begin(), extra.end());
  // Added after the extras so inplace stays the last parameter.
  params.push_back(inplace());
  return params;
}

// Every statistics row lists no result columns and prints no example output; `call` replaces the
// default (df) arguments when given.
Doc doc(const char* title, std::vector<const char*> description, const char* show, const char* call = nullptr) {
  return {title, std::move(description), {}, ex2022(show, nullptr, call)};
}

constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "quantile", .form = Form::ResultColumn,
        .params = rolling(30, {real("q", 0.0, "분위 (0에서 1 사이).")}),
        .doc = doc("이동 분위수 (Rolling Quantile)", {"구간 내 값들의 q 분위수입니다. q가 0.5이면 중앙값과 같습니다."},
                   "print(df2[\"QTL_20_0.25\"])", "(df, length=20, q=0.25)")}; },

    [] { return Indicator{.function = "stdev", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("이동 표준편차 (Rolling Standard Deviation)", {"구간 내 값들의 표준편차로, 가격 변동의 크기를 나타냅니다."},
                   "print(df2[\"STDEV_30\"])")}; },

    [] { return Indicator{.function = "median", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("이동 중앙값 (Rolling Median)", {}, "print(df2[\"MEDIAN_30\"])")}; },

    [] { return Indicator{.function = "entropy", .form = Form::ResultColumn, .params = rolling(10),
        .doc = doc("엔트로피 (Entropy)", {"구간 내 값들의 분포가 얼마나 불확실한지(무질서한지)를 나타냅니다."},
                   "print(df2[\"ENTP_10\"])")}; },

    [] { return Indicator{.function = "skew", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("왜도 (Skew)", {"구간 내 값들의 분포가 한쪽으로 치우친 정도를 나타냅니다."}, "print(df2[\"SKEW_30\"])")}; },

    [] { return Indicator{.function = "zscore", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("Z 점수 (Z Score)", {"각 값이 구간 평균에서 표준편차의 몇 배만큼 떨어져 있는지를 나타냅니다."},
                   "print(df2[\"ZS_30\"])")}; },

    [] { return Indicator{.function = "kurtosis", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("첨도 (Kurtosis)", {"구간 내 값들의 분포 꼬리가 얼마나 두꺼운지를 나타냅니다."}, "print(df2[\"KURT_30\"])")}; },

    [] { return Indicator{.function = "mad", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("평균절대편차 (Mean Absolute Deviation)", {"구간 내 값들이 구간 평균에서 떨어진 거리의 평균입니다."},
                   "print(df2[\"MAD_30\"])")}; },

    [] { return Indicator{.function = "variance", .form = Form::ResultColumn, .params = rolling(30),
        .doc = doc("이동 분산 (Rolling Variance)", {}, "print(df2[\"VAR_30\"])")}; },
};

}  // namespace

// place 1 builds quantile and place 9 variance; 0 or 10 makes at throw std::out_of_range.
const Indicator& statistics_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
