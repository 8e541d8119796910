// The volatility indicators, one row each: the N-th row is module _volatility_NN.
#include "examples.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Builds an optional float parameter that defaults to dnone() and is tagged Word::OptFloat, with
// only its description filled in. Its type string names Optional, which is why hwc, its only user,
// lists Optional in typing_imports.
Param opt_float(const char* name, const char* desc) {
  return {name, "Optional[float]", dnone(), Word::OptFloat, {desc}};
}

// This shared column description replaces the default one for massi, atr, natr and pdist.
const ParamDoc kColumnsDesc{"입력 컬럼들의 이름 문자열 리스트."};
// One description is reused for all four hwc coefficients: na, nb, nc and nd.
const char* const kHwCoef = "홀트-윈터 이동평균 계수.";

// There are fourteen rows in module order, so moving one renumbers the rest. Example column names
// carry the parameter values and must track the defaults: THERMO_20_2_0.5 is length 20, long 2.0,
// short 0.5, and BBL_5_2.0 is length 5, std 2.0. In hwc, the parameter declared as scaler is
// wrapped by passed_as with scalar. The bbands also list sends its one std value under two names,
// and only bbands gives Doc a trailing fifth text. accbands, aberration and atr use ex2023h1; the
// others use ex2022.
constexpr auto kRows = std::tuple{
      [] { return Indicator{.function = "thermo", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW"}), integer("length", 20, "구간 인수."), integer("drift", 1, "차분구간."),
         real("long", 2.0, "장기인수."), real("short", 0.5, "단기인수."), inplace()},
        .doc = {"엘더 온도 지표 (Elders Thermometer). 변동성 측정 지표",
        {"- EMA = Exponential Moving Average", "- thermoL = (low.shift(drift) - low).abs()",
         "- thermoH = (high - high.shift(drift)).abs()", "- thermo = np.where(thermoH > thermoL, thermoH, thermoL)",
         "- thermo_ma = ema(thermo, length)", "- thermo_long = thermo < (thermo_ma * long)",
         "- thermo_short = thermo > (thermo_ma * short)", "- thermo_long = thermo_long.astype(int)",
         "- thermo_short = thermo_short.astype(int)"},
        {},
        ex2022("print(df2[[\"THERMO_20_2_0.5\", \"THERMOma_20_2_0.5\", \"THERMOl_20_2_0.5\", \"THERMOs_20_2_0.5\"]])",
               out::thermo)}}; },

      [] { return Indicator{.function = "hwc", .form = Form::SingleColumn,
        .params = {df(), column(), opt_float("na", kHwCoef), opt_float("nb", kHwCoef), opt_float("nc", kHwCoef),
         opt_float("nd", kHwCoef), passed_as("scalar", opt_float("scaler", "홀트-윈터 이동평균의 multiplier 계수.")), inplace()},
        .typing_imports = {"Optional"},
        .doc = {"홀트-윈터 채널 (Holt-Winter Channel)",
        {"홀트-윈터 이동평균에 근거한 변동성 지표. 계산법은 다음과 같습니다.", "",
         "- HWMA[i] = F[i] + V[i] + 0.5 * A[i]",
         "- F[i] = (1-na) * (F[i-1] + V[i-1] + 0.5 * A[i-1]) + na * Price[i]",
         "- V[i] = (1-nb) * (V[i-1] + A[i-1]) + nb * (F[i] - F[i-1])",
         "- A[i] = (1-nc) * A[i-1] + nc * (V[i] - V[i-1])", "- Top = HWMA + Multiplier * StDt",
         "- Bottom = HWMA - Multiplier * StDt", "- StDt[i] = Sqrt(Var[i-1])",
         "- Var[i] = (1-d) * Var[i-1] + nD * (Price[i-1] - HWMA[i-1]) * (Price[i-1] - HWMA[i-1])"},
        {},
        ex2022("print(df2[[\"HWM\", \"HWU\", \"HWL\"]])", out::hwc)}}; },

      [] { return Indicator{.function = "accbands", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 10, "구간."), integer("c", 4, "승수."),
         integer("drift", 1, "차분구간."), inplace()},
        .doc = {"ACCBANDS (Acceleration Bands)", {}, {},
        ex2023h1("print(df2[[\"ACCBL_10\", \"ACCBM_10\", \"ACCBU_10\"]])", out::accbands)}}; },

      [] { return Indicator{.function = "donchian", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW"}), integer("lower_length", 20), integer("upper_length", 20),
         integer("offset", 0), inplace()},
        .doc = {"Donchian 채널 (DC)", {"주가의 변동성을 측정하는데 사용되는 기술적 지표."}, {},
        ex2022("print(df2[[\"DCL_20_20\", \"DCM_20_20\", \"DCU_20_20\"]])", out::donchian)}}; },

      [] { return Indicator{.function = "kc", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 20, "구간 인수."),
         real("scalar", 2.0, "스케일링 인수."), inplace()},
        .doc = {"켈트너 채널 (Keltner Channels). 볼린저 밴드와 유사한 변동성 지표.", {}, {},
        ex2022("print(df2[[\"KCLe_20_2.0\", \"KCBe_20_2.0\", \"KCUe_20_2.0\"]])", out::kc)}}; },

      // The library reads its first input as the close: the default inputs put CLOSE first.
      [] { return Indicator{.function = "rvi", .form = Form::MultiColumn,
        .params = {df(), columns({"CLOSE", "HIGH", "LOW"}, kNoDefault), integer("length", 14, "구간 인수."),
         real("scalar", 100.0, "스케일 계수."), inplace()},
        .doc = {"RVI (Relative Volatility Index) 지표. RSI와 달리 표준편차를 누적.",
        {"- EMA = Exponential Moving Average", "- STDEV = Standard Deviation",
         "- UP = STDEV(src, length) IF src.diff() > 0 ELSE 0", "- DOWN = STDEV(src, length) IF src.diff() <= 0 ELSE 0",
         "- UPSUM = EMA(UP, length)", "- DOWNSUM = EMA(DOWN, length", "- RVI = scalar * (UPSUM / (UPSUM + DOWNSUM))"},
        {},
        ex2022("df2.RVI_14", out::rvi)}}; },

      [] { return Indicator{.function = "aberration", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 5, "length 인수."),
         integer("atr_length", 15, "atr_length 인수."), inplace()},
        .doc = {"Keltner Channels과 유사한 변동성 지표", {}, {},
        ex2023h1("print(df2[[\"ABER_ZG_5_15\", \"ABER_SG_5_15\", \"ABER_XG_5_15\", \"ABER_ATR_5_15\"]])",
                 out::aberration)}}; },

      [] { return Indicator{.function = "massi", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW"}, kColumnsDesc), integer("fast", 9, "단기구간 인수."),
         integer("slow", 25, "장기구간 인수."), inplace()},
        .doc = {"Mass Index (MASSI)", {"비방향성 변동성 지표"}, {}, ex2022("df2.MASSI_9_25", out::massi)}}; },

      [] { return Indicator{.function = "atr", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}, kColumnsDesc), integer("length", 14, "구간."),
         integer("drift", 1, "차분구간."), inplace()},
        .doc = {"ATR (Average True Range)", {"주가의 변동성을 측정하는데 사용되는 기술적 지표."}, {},
        ex2023h1("df2.ATRr_14", out::atr)}}; },

      [] { return Indicator{.function = "natr", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}, kColumnsDesc), integer("length", 20, "구간."),
         integer("drift", 1, "차분구간."), inplace()},
        .doc = {"NATR (Normailized Average True Range)",
        {"주가의 변동성을 측정하는데 사용되는 기술적 지표인 ATR을 정규화한 지표.", "",
         "- NATR = (100 / close) * ATR(high, low, close)"},
        {},
        ex2022("df2.NATR_20", out::natr)}}; },

      [] { return Indicator{.function = "pdist", .form = Form::MultiColumn,
        .params = {df(), columns({"OPEN", "HIGH", "LOW", "CLOSE"}, kColumnsDesc), integer("drift", 1, "차분구간."),
         inplace()},
        .doc = {"Price Distance (PDIST) 지표",
        {"주가 움직임을 측정하는 변동성 지표", "",
         "- PDIST = 2(high - low) - ABS(close - open) + ABS(open - close[drift])"},
        {},
        ex2022("df2.PDIST", out::pdist)}}; },

      [] { return Indicator{.function = "true_range", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("drift", 1, "차분구간."), inplace()},
        .doc = {"True Range. 가장 단순한 변동성 지표.",
        {"- ABS = Absolute Value", "- prev_close = close.shift(drift)",
         "- TRUE_RANGE = MAX(ABS([high - low, high - prev_close, low - prev_close]))"},
        {},
        ex2022("df2.TRUERANGE_1", out::true_range)}}; },

      [] { return Indicator{.function = "ui", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 14, "구간 인수."), real("scalar", 100.0, "스케일링 인수."), inplace()},
        .doc = {"Ulcer Index. 하향 변동성 지표로 큰 하락폭을 강조.",
        {"- HC = Highest Close", "- SMA = Simple Moving Average", "- HCN = HC(close, length)",
         "- DOWNSIDE = scalar * (close - HCN) / HCN", "- if kwargs[\"everget\"]:",
         "-     UI = SQRT(SMA(DOWNSIDE^2, length) / length)", "- else:",
         "-     UI = SQRT(SUM(DOWNSIDE^2, length) / length)"},
        {},
        ex2022("df2.UI_14", out::ui)}}; },

      // The installed library takes the band width as `lower_std` and `upper_std` and drops `std`.
      [] { return Indicator{.function = "bbands", .form = Form::SingleColumn,
        .params = {df(), column(kNoPeriod), integer("length", 5, "이동평균선을 계산할 평균일수."),
         real("std", 2.0, "상하한밴드를 계산할 표준편차의 배수."), inplace()},
        .also = {{"lower_std", "std"}, {"upper_std", "std"}},
        .doc = {"볼린저밴드(Bollinger Bands)",
        {"1980년대에 고안되어 널리 쓰이는 가격 변동성 분석 도구입니다.",
         "볼린저 밴드는 세 개의 선으로 구성된 밴드로 구성됩니다.", "중앙선은 단순이동평균(SMA)선입니다.",
         "상한 및 하한 밴드는 중앙선에서 표준편차의 2배의 거리에 있는 위치로 설정됩니다."},
        {"- BBL: 하단(LOWER)밴드", "- BBM: 중앙(MID)선", "- BBU: 상단(UPPER)밴드",
         "- BBB: Bandwidth = 100 * (UPPER - LOWER) / MID", "- BBP: PERCENT = (close - LOWER) / (UPPER - LOWER)"},
        ex2022("print(df2[[\"BBL_5_2.0\", \"BBM_5_2.0\", \"BBU_5_2.0\", \"BBB_5_2.0\", \"BBP_5_2.0\"]][20:30])",
               out::bbands),
        "볼린저 밴드 지표"}}; },
};

}  // namespace

// Returns the row at a place among the fourteen in kRows by way of row_of.
const Indicator& volatility_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
