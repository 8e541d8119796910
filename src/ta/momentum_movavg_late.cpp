// rsi and the later moving averages (sma, hwma, the price averages).
#include "engine.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Built on the first call and kept as a function-local static. Its one row, for module
// _momentum_05 and the function rsi, repeats the parameters and text of the rsi row in
// momentum.cpp as a separate copy, so the two can drift apart if only one is changed.
const std::vector<Indicator>& momentum() {
  static const std::vector<Indicator> rows = {
      {"_momentum_05", "momentum", "rsi", Form::SingleColumn,
       {df(), column(), integer("length", 14, "구간."), real("scalar", 100.0, "확대계수."),
        integer("drift", 1, "차분구간."), inplace()},
       "rsi",
       {{"length", "length"}, {"scalar", "scalar"}, {"drift", "drift"}},
       {},
       {"상대강도지수 (RSI, Relative Strength Index)",
        {"일정 기간의 상승폭과 하락폭을 비교해 과매수와 과매도를 0에서 100 사이의 값으로 나타내는 모멘텀 지표입니다."},
        {},
        ex2022("print(df2[\"RSI_14\"])", nullptr)}},
  };
  return rows;
}

// A price average: the caller lists every input column.
Indicator price_average(const char* module, const char* function, const char* title, const char* inputs,
                        const char* call, const char* show) {
  // Builds a price-average row whose default input list is empty, with `inputs` serving only as
  // the description of the columns line. The caller must therefore name every column, as `call`
  // does in the example, e.g. (df, ["HIGH", "LOW"]) for hl2. The example prints no output.
  return {module, "moving_average", function, Form::MultiColumn,
          {df(), columns({}, {inputs}), inplace()},
          function,
          {},
          {},
          {title, {}, {}, ex2022(show, nullptr, call)}};
}

const std::vector<Indicator>& moving_average() {
  // Six rows, modules _movavg_08 to _movavg_13. For sma, `length` comes before `column`, so the
  // example call (df, 20) binds length to 20. With out_column left None the output name is "SMA_"
  // plus the digits of length, giving SMA_20, the column the example shows. The closing {false,
  // true} leaves `__all__` unbound and keeps the pandas_ta import.
  static const std::vector<Indicator> rows = {
      {"_movavg_08", "moving_average", "sma", Form::OutColumn,
       {df(), integer("length", 10, "구간."), column(),
        {"out_column", "Optional[str]", dnone(), Word::OptStr,
         {"결과 컬럼 이름. None이면 \"SMA_\"에 length를 붙인 이름."}},
        inplace()},
       "sma",
       {{"length", "length"}},
       {"Optional"},
       {"단순이동평균 (SMA, Simple Moving Average)",
        {"최근 length 행 값의 산술평균입니다."},
        {},
        ex2022("print(df2[\"SMA_20\"])", nullptr, "(df, 20)")},
       {{"column"}, {"out_column"}, "SMA_", "length"},
       {false, true}},
      {"_movavg_09", "moving_average", "hwma", Form::MultiColumn,
       {df(), columns({"CLOSE", "CLOSE"}), inplace()},
       "hwma",
       {},
       {},
       {"홀트-윈터 이동평균 (HWMA, Holt-Winter Moving Average)",
        {"수준, 속도, 가속도의 세 성분으로 가격을 평활하는 이동평균입니다."},
        {},
        ex2022("print(df2[\"HWMA_0.2_0.1_0.1\"])", nullptr)}},
      price_average("_movavg_10", "hl2", "HL2 (고가와 저가의 평균)",
                    "입력 컬럼들의 이름 문자열 리스트. 고가, 저가 순서.", "(df, [\"HIGH\", \"LOW\"])",
                    "print(df2[\"HL2\"])"),
      price_average("_movavg_11", "midprice", "Midprice (구간 최고가와 최저가의 중간값)",
                    "입력 컬럼들의 이름 문자열 리스트. 고가, 저가 순서.", "(df, [\"HIGH\", \"LOW\"])",
                    "print(df2[\"MIDPRICE_2\"])"),
      price_average("_movavg_12", "hlc3", "HLC3 (고가, 저가, 종가의 평균)",
                    "입력 컬럼들의 이름 문자열 리스트. 고가, 저가, 종가 순서.",
                    "(df, [\"HIGH\", \"LOW\", \"CLOSE\"])", "print(df2[\"HLC3\"])"),
      price_average("_movavg_13", "ohlc4", "OHLC4 (시가, 고가, 저가, 종가의 평균)",
                    "입력 컬럼들의 이름 문자열 리스트. 시가, 고가, 저가, 종가 순서.",
                    "(df, [\"OPEN\", \"HIGH\", \"LOW\", \"CLOSE\"])", "print(df2[\"OHLC4\"])"),
  };
  return rows;
}

}  // namespace

// Both views point into function-local statics, so they stay valid after the call; the momentum
// view holds one row and the moving-average view six.
std::span<const Indicator> momentum_ta2_indicators() { return momentum(); }
std::span<const Indicator> moving_average_ta2_indicators() { return moving_average(); }

}  // namespace ordane::ta
