// The trend indicators, one row each: the N-th row is module _trend_NN.
#include "examples.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Each element is a captureless lambda, so the tuple can be constexpr and each Indicator is built
// only when its lambda runs. Tuple position is the module number, so inserting or moving a row
// renumbers every later module. Example column names carry the parameter values and must track
// them: ADX_14 is length 14, CKSPl_10_1.0_9 is p 10, x 1.0, q 9, and DPO_5 comes from the
// example's own call argument length=5, not the default 20. The chop row's keyword_order differs
// from its parameter order. Decay's Literal type string is paired with the Literal entry in
// typing_imports.
constexpr auto kRows = std::tuple{
      // The installed library names the signal length `signal_length` and drops `lensig`.
      [] { return Indicator{.function = "adx", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 14, "구간."),
         integer("lensig", 14, "신호길이."), real("scalar", 100.0, "확대계수."), integer("drift", 1, "차분구간.", kNoPeriod),
         inplace()},
        .also = {{"signal_length", "lensig"}},
        .doc = {"ADX (Average Directional Movement)", {}, {},
        ex2022("print(df2[[\"ADX_14\", \"DMP_14\", \"DMN_14\"]])", nullptr)}}; },

      // The library replaces an int `q` by its own default; a float of the same value is honoured.
      [] { return Indicator{.function = "cksp", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("p", 10, "1차 stop 구간."),
         real("x", 1.0, "ATR scalar."), passed_as_float(integer("q", 9, "2차 stop 구간.")), inplace()},
        .doc = {"Chande Kroll Stop", {"기술적 트레이딩에 관한 책에서 처음 소개된 추세추종 지표입니다."}, {},
        ex2022("print(df2[[\"CKSPl_10_1.0_9\", \"CKSPs_10_1.0_9\"]])", out::cksp)}}; },

      [] { return Indicator{.function = "psar", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), real("af0", 0.0, "초기 가속 인수."), real("af", 0.0, "가속 인수."),
         real("max_af", 0.0, "최대 가속 인수."), inplace()},
        .doc = {"Parabolic SAR (Stop and Reverse)",
        {"Parabolic SAR(PSAR)은 기술적 지표로, 추세 방향과 가격의 잠재적 반전을 결정하는 데 사용됩니다."},
        {"- PSARl: PSAR Long", "- PSARs: PSAR Short", "- PSARaf: PSAR af", "- PSARr: PSAR Reversal"},
        ex2022("print(df2[[\"PSARl_0.02_0.2\", \"PSARs_0.02_0.2\", \"PSARaf_0.02_0.2\", \"PSARr_0.02_0.2\"]].tail(20))",
               out::psar)}}; },

      [] { return Indicator{.function = "chop", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}, kNoDefault), integer("atr_length", 14),
         integer("drift", 1), real("scalar", 100.0), inplace()},
        .keyword_order = {"atr_length", "scalar", "drift"},
        .doc = {"Choppiness Index.",
        {"한 상품선물 트레이더가 고안한 지표로, 시장이 추세를 보이는지 횡보하는지를 나타냅니다.",
         "값이 0에 가까울수록 가격이 추세적임을 의미합니다."},
        {},
        ex2022("df2[\"CHOP_14_1_100.0\"]", out::chop)}}; },

      [] { return Indicator{.function = "aroon", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW"}), integer("length", 10, "length 인수."),
         integer("scalar", 100, "scalar 인수."), inplace()},
        .doc = {"Aroon 오실레이터 (Aroon Oscillator)", {}, {},
        ex2022("print(df2[[\"AROOND_10\", \"AROONU_10\", \"AROONOSC_10\"]])", out::aroon)}}; },

      [] { return Indicator{.function = "vortex", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}, kNoDefault), integer("length", 14, "구간 인수."),
         integer("drift", 1, "차분구간 인수."), inplace()},
        .doc = {"Vortex 추세 지표", {"상승 추세와 하락 추세, 두 가지의 추세에 대한 오실레이터 지표"}, {},
        ex2022("print(df2[[\"VTXP_14\", \"VTXM_14\"]])", out::vortex)}}; },

      [] { return Indicator{.function = "amat", .form = Form::SingleColumn,
        .params = {df(), column(), integer("fast", 8, "fast 인수."), integer("slow", 21, "slow 인수."),
         integer("lookback", 2, "lookback 인수."), inplace()},
        .doc = {"AMAT (Archer Moving Averages Trends)", {}, {},
        ex2022("print(df2[[\"AMATe_LR_8_21_2\", \"AMATe_SR_8_21_2\"]])", out::amat)}}; },

      [] { return Indicator{.function = "ttm_trend", .form = Form::MultiColumn,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE"}), integer("length", 6, "구간 길이."), inplace()},
        .doc = {"TTM 추세",
        {"트레이딩에 관한 한 책에서 소개된 지표로,", "가격이 이전 5개 일봉의 평균 가격보다 높거나 낮은지 확인합니다."},
        {},
        ex2022("df2.TTM_TRND_6", out::ttm_trend)}}; },

      [] { return Indicator{.function = "decreasing", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 1, "구간 길이."), flag("strict", false, "단조적 변화."),
         flag("asint", true, "정수 반환."), inplace()},
        .doc = {"감소 확인",
        {"일정 기간에 걸쳐 값이 감소하는 경우 True를 반환하고, 그렇지 않으면 False를 반환합니다.",
         "kwarg 'strict'가 True인 경우, 기간 동안 지속적으로 감소하는 경우 True를 반환합니다.",
         "kwarg 'asint'를 사용하는 경우 True이면 1을, False이면 0을 반환합니다."},
        {},
        ex2022("df2.DEC_1", out::decreasing)}}; },

      [] { return Indicator{.function = "increasing", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 1, "구간 길이."), flag("strict", false, "단조적 변화."),
         flag("asint", true, "정수 반환."), inplace()},
        .doc = {"증가 확인",
        {"일정 기간에 걸쳐 값이 증가하는 경우 True를 반환하고, 그렇지 않으면 False를 반환합니다.",
         "kwarg 'strict'가 True인 경우, 기간 동안 지속적으로 증가하는 경우 True를 반환합니다.",
         "kwarg 'asint'를 사용하는 경우 True이면 1을, False이면 0을 반환합니다."},
        {},
        ex2022("df2.INC_1", out::increasing)}}; },

      [] { return Indicator{.function = "decay", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 5, "length 인수."),
         {"mode", "Literal['exp', 'lin']", dstr("lin"), Word::Untested,
         {"지수(\"exp\") 혹은 선형(\"lin\") 모드.", "Literal[\"exp\", \"lin\"]", true, false}},
         inplace()},
        .typing_imports = {"Literal"},
        .doc = {"Decay", {"지수함수적 혹은 선형적 감쇄(decay) 신호"}, {}, ex2022("print(df2[\"LDECAY_5\"])", out::decay)}}; },

      [] { return Indicator{.function = "dpo", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 20, "length 인수."), flag("centered", true, "centered 인수."),
         inplace()},
        .doc = {"추세제거 가격 오실레이터 (Detrend Price Oscillator)",
        {"가격에서 추세를 제거하고 주기를 더 쉽게 식별할 수 있도록 설계된 지표입니다."},
        {},
        ex2022("print(df2[\"DPO_5\"])", out::dpo, "(df, length=5)")}}; },

      [] { return Indicator{.function = "vhf", .form = Form::SingleColumn,
        .params = {df(), column(), integer("length", 28, "구간 인수."), inplace()},
        .doc = {"Vertical Horizontal 필터",
        {"Vertical Horizontal 필터(VHF)는 한 시장 분석가가 고안한 추세확인용 지표입니다."},
        {},
        ex2022("df2[\"VHF_28\"]", nullptr)}}; },
};

}  // namespace

// Returns the row at a place among the thirteen in kRows by way of row_of, so place must match a
// tuple position.
const Indicator& trend_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
