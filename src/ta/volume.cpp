// The volume indicators, one row each: the N-th row is module _volume_NN.
#include "examples_volume.hpp"
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// These are the shared input-column lists, each built fresh per call. hlcv (high, low, close,
// volume) serves kvo, mfi and eom.
Param hlcv() { return columns({"HIGH", "LOW", "CLOSE", "VOLUME"}, kNoDefault); }
// Appends OPEN last and, unlike hlcv and cv, omits kNoDefault; it serves adosc and ad.
Param hlcvo() { return columns({"HIGH", "LOW", "CLOSE", "VOLUME", "OPEN"}); }
// This close and volume pair serves the other eight rows: pvi, nvi, efi, vp, obv, pvol, pvr and
// pvt.
Param cv() { return columns({"CLOSE", "VOLUME"}, kNoDefault); }

// There are thirteen rows in module order, and every one is marked Texts::Doctest. Example column
// names carry the parameter values, so a changed default must be mirrored there: KVO_34_55_13 is
// fast 34, long 55, length_sig 13, and EOM_14_100000000 is length 14 with divisor 100000000. pvi
// and nvi share the same parameter list, and nvi, pvol and pvr pass nullptr as their example
// output. pvt alone takes loaded_only() in place of an ex2022 example.
constexpr auto kRows = std::tuple{
    // The installed library reads the slow period and the signal length as `slow`
    // and `signal` and drops `long` and `length_sig`: both names are passed.
    [] { return Indicator{.function = "kvo", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), hlcv(), integer("fast", 34, "fast 인수."), integer("long", 55, "long 인수."),
                   integer("length_sig", 13, "signal 인수"), inplace()},
        .also = {{"slow", "long"}, {"signal", "length_sig"}},
        .doc = {"클링거 거래량 오실레이터 (Klinger Volume Oscillator)",
                {"클링거(Klinger)가 개발한 지표로, 거래량을 가격과 비교하여 시장의 가격 반전을 예측하도록 설계되었습니다."},
                {},
                ex2022("print(df2[[\"KVO_34_55_13\", \"KVOs_34_55_13\"]])", out::kvo)}}; },

    [] { return Indicator{.function = "pvi", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), integer("length", 13, "length 인수."), integer("initial", 1000, "initial 인수."),
                   inplace()},
        .doc = {"양수 거래량 지수 (Positive Volume Index)",
                {"양수 거래량 지수는 거래량의 증가를 바탕으로 가격 움직임에 대한 신호를 제공하는 기술적 지표입니다."},
                {},
                ex2022("df2.PVI_13", out::pvi)}}; },

    [] { return Indicator{.function = "nvi", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), integer("length", 13, "length 인수."), integer("initial", 1000, "initial 인수."),
                   inplace()},
        .doc = {"음수 거래량 지수 (Negative Volume Index)",
                {"음수 거래량 지수는 거래량의 감소를 바탕으로 가격 움직임에 대한 신호를 제공하는 기술적 지표입니다."},
                {},
                ex2022("df2.NVI_13", nullptr)}}; },

    [] { return Indicator{.function = "mfi", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), hlcv(), integer("length", 14, "기간 인수."), integer("drift", 1, "차분구간 인수."), inplace()},
        .doc = {"자금 흐름 지수 (Money Flow Index)",
                {"자금 흐름 지수는 가격과 거래량을 모두 활용하여 매수 및 매도 압력을 측정하는 데 사용되는 오실레이터 "
                 "지표입니다."},
                {},
                ex2022("df2.MFI_14", out::mfi)}}; },

    [] { return Indicator{.function = "adosc", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), hlcvo(), integer("fast", 12, "단기 구간 인수."), integer("slow", 26, "장기 구간 인수."),
                   inplace()},
        .doc = {"매집/분산 오실레이터 (Accumulation/Distribution Oscillator) 또는 Chaikin 오실레이터",
                {"매집/분산 지표를 사용한 오실레이터 지표"},
                {},
                ex2022("df2.ADOSC_12_26", out::adosc)}}; },

    [] { return Indicator{.function = "eom", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), hlcv(), integer("length", 14, "구간 인수."), integer("divisor", 100000000, "divisor 인수."),
                   inplace()},
        .doc = {"Ease of Movement 지표",
                {"리처드 암스(Richard Arms)가 고안한 Ease of Movement 지표는 가격과 거래량의 관계를 측정하는 기술적 "
                 "지표입니다."},
                {},
                ex2022("df2.EOM_14_100000000", out::eom)}}; },

    [] { return Indicator{.function = "efi", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), integer("length", 13, "구간 인수."), integer("drift", 1, "차분기간 인수."), inplace()},
        .doc = {"엘더 강도 지수 (Elder's Force Index)",
                {"가격과 거래량을 이용하여 가격을 움직이는 힘을 측정하고, 잠재적인 반전과 가격 조정을 파악하려는 "
                 "지표입니다."},
                {},
                ex2022("df2.EFI_13", out::efi)}}; },

    [] { return Indicator{.function = "vp", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), integer("width", 10, "가격 구간의 단위."), inplace()},
        .doc = {"거래량 분포 (Volume Profile)",
                {"가격이 상승한 날과 하락한 날의 거래량 총합을 구하는 지표입니다."},
                {},
                ex2022("print(df2[[\"mean_CLOSE\", \"high_CLOSE\", \"pos_VOLUME\", \"neg_VOLUME\", \"total_VOLUME\"]])",
                       out::vp)}}; },

    [] { return Indicator{.function = "ad", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), hlcvo(), inplace()},
        .doc = {"매집/분산 지표 (Accumulation/Distribution)",
                {"종가를 고가/저가와 비교하고 거래량에 따라 누적하여 투자금액의 누적 유입 및 유출을 반영하도록 설계된 "
                 "거래량 기반  지표입니다."},
                {},
                ex2022("df2.ADo", out::ad)}}; },

    [] { return Indicator{.function = "obv", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), inplace()},
        .doc = {"잔고 거래량 (On Balance Volume: OBV) 지표",
                {"잔고 거래량 지표는 거래량을 사용하여 매수 및 매도 압력을 측정하는 누적 지표입니다."},
                {},
                ex2022("df2.OBV", out::obv)}}; },

    [] { return Indicator{.function = "pvol", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), inplace()},
        .doc = {"가격-거래량 곱 지표 (Price-Volume)", {"가격과 거래량의 곱을 계산하는 지표"}, {},
                ex2022("df2.PVOL", nullptr)}}; },

    [] { return Indicator{.function = "pvr", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), inplace()},
        .doc = {"가격 거래량 순위 (Price Volume Rank) 지표",
                {"앤서니 마첵(Anthony J. Macek)이 1994년에 발표한 지표로, 종가와 거래량으로 순위를 계산합니다.",
                 "값이 2.5 미만이면 매수하고, 2.5 이상이면 매도합니다."},
                {},
                ex2022("df2.PVR", nullptr)}}; },

    [] { return Indicator{.function = "pvt", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), cv(), inplace()},
        .doc = {"가격-거래량 추세 (Price-Volume Trend) 지표",
                {"가격-거래량 추세 지표는 거래량에 따른 변화율과 누적값을 활용하여 자금 흐름을 계산하는 지표입니다."},
                {},
                loaded_only()}}; },
};

}  // namespace

// Returns the row at a place among the thirteen in kRows by way of row_of.
const Indicator& volume_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
