// The momentum indicators, one row each: the N-th row is module _momentum_NN.
#include "examples_momentum.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Each row is a captureless lambda, so row_of can turn it into a plain function pointer and call
// only the one a module needs. The position in the tuple is the row's place, so inserting a row
// renumbers every later module. Designated initializers must follow the member order of Indicator.
// The row count CMake makes must equal the tuple size or the static_assert in row_of fails. rsi
// leaves texts at Trend and prints no output, cci and cti stop after loading the frame, and stoch
// and cti hide the default on their columns line through kNoDefault.
constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "stoch", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}, kNoDefault), integer("k", 14, "최고가와 최저가를 구하는 구간."),
                   integer("d", 3, "스토캐스틱 d의 이동평균 구간."), integer("smooth_k", 3, "스토캐스틱 k의 이동평균 구간."),
                   inplace()},
        .doc = {"스토케스틱 오실레이터 (Stochastic Oscillator)",
                {"1950년대에 개발된 기술적 지표로, 두 수준 사이를 움직이는 두 곡선으로 과매도 및 과매수 구간을 찾습니다.",
                 "", "- close = 종가", "- HH = 지난 k일 동안의 최고가", "- LL = 지난 k일 동안의 최저가",
                 "- STOCH = 100 * (close - LL) / (HH - LL)", "- SMA = 단순이동평균 (Simple Moving Average)",
                 "- STOCHk = SMA(STOCH, smooth_k)", "- STOCHd = SMA(FASTK, d)"},
                {},
                ex2022("print(df2[[\"STOCHk_14_3_3\", \"STOCHd_14_3_3\"]][30:40])", out::stoch)}}; },

    [] { return Indicator{.function = "cci", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 14, "이동평균 구간."),
                   real("c", 0.015, "스케일링 상수."), inplace()},
        .doc = {"CCI (Commodity Channel Index)",
                {"1980년대에 소개된 모멘텀 오실레이터로, 상품 가격이 통계적 평균에서 얼마나 벗어났는지를 측정하여 과매수 및 "
                 "과매도 수준을 식별합니다.",
                 "", "- SMA = 단순이동평균 (Simple Moving Average)", "- MAD = 평균절대편차 (Mean Absolute Deviation)",
                 "- tp = typical_price = hlc3 = (high + low + close) / 3", "- mean_tp = SMA(tp, length)",
                 "- mad_tp = MAD(tp, length)", "- CCI = (tp - mean_tp) / (c * mad_tp)"},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "macd", .form = Form::SingleColumn, .texts = Texts::Doctest,
        .params = {df(), column(), integer("fast", 12, "단기 이동평균 일수."), integer("slow", 26, "장기 이동평균 일수."),
                   integer("signal", 9, "시그널 이동평균 일수."), inplace()},
        .doc = {"MACD (Moving Average Convergence Divergence)",
                {"MACD는 장기 이동평균과 단기 이동평균의 수렴과 확산으로 추세를 계산하는 기술적 지표입니다.", "",
                 "- EMA = 지수이동평균 (Exponential Moving Average)", "- MACD = EMA(close, fast) - EMA(close, slow)",
                 "- Signal = EMA(MACD, signal)", "- Histogram = MACD - Signal"},
                {"- MACD: MACD 값", "- MACDh: 히스토그램", "- MACDs: 시그널"},
                ex2022("print(df2[[\"MACD_12_26_9\", \"MACDh_12_26_9\", \"MACDs_12_26_9\"]][50:60])", out::macd)}}; },

    [] { return Indicator{.function = "cti", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), columns({"CLOSE"}, kNoDefault),
                   integer("offset", 0, "How many periods to offset the result.", kNoDefault), inplace()},
        .doc = {"Correlation Trend Indicator (CTI)",
                {"An oscillator created by John Ehlers in 2020 that measures the direction and strength of a trend."},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "rsi", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 14, "구간."), real("scalar", 100.0, "확대계수."),
                   integer("drift", 1, "차분구간."), inplace()},
        .doc = {"상대강도지수 (RSI, Relative Strength Index)",
                {"일정 기간의 상승폭과 하락폭을 비교해 과매수와 과매도를 0에서 100 사이의 값으로 나타내는 모멘텀 지표입니다."},
                {},
                ex2022("print(df2[\"RSI_14\"])", nullptr)}}; },
};

}  // namespace

// place counts from 1: place 3 reads makers.at(2) and builds the macd row, while 0 or anything
// above 5 makes at throw std::out_of_range. The row is built on the first call and kept, so a
// later call returns that same row whatever place it passes.
const Indicator& momentum_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
