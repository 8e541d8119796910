// The moving averages, one row each: the N-th row is module _movavg_NN.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// The CLOSE-only input list with kNoDefault, so its documentation line shows neither a description
// nor a default.
Param close_only() { return columns({"CLOSE"}, kNoDefault); }
// integer writes `desc` into its copy of kNoDefault, so the offset line keeps its description but
// ends before the default of 0.
Param offset(const char* desc) { return integer("offset", 0, desc, kNoDefault); }

// Ends with a comma; rows choose this or kHowManyEnd, and mcgd passes its own comma-ended text.
const char* const kHowMany = "How many periods to offset the result,";
// The period-ended form, used by pwma and alma.
const char* const kHowManyEnd = "How many periods to offset the result.";

// Thirteen rows, so ORDANE_TA_ROWS for this source must be 13, and row N builds module _movavg_NN.
// The first seven are Doctest rows whose example stops after loading the frame; the other six keep
// Trend texts and run a 2022 example. In pwma the asc line shows its description but no default.
// For sma, the example call (df, 20) binds length to 20, and with out_column None the shown column
// is SMA_20.
constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "pwma", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), close_only(),
                   {"asc", "bool", dbool(true), Word::Untested, {"Recent values weigh more.", nullptr, false}},
                   offset(kHowManyEnd), inplace()},
        .doc = {"Pascal's Weighted Moving Average (PWMA)",
                {"Pascal's Weighted Moving Average is similar to a symmetric triangular window."},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "vwap", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), columns({"HIGH", "LOW", "CLOSE", "VOLUME"}, kNoDefault), offset(kHowMany), inplace()},
        .doc = {"Volume Weighted Average Price (VWAP)",
                {"The Volume Weighted Average Price that measures the average typical price"},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "mcgd", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), close_only(), offset("Number of periods to offset the result,"), inplace()},
        .doc = {"McGinley Dynamic Indicator",
                {"The McGinley Dynamic looks like a moving average line, yet it is actually a"},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "ema", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), close_only(), offset(kHowMany), inplace()},
        .doc = {"Exponential Moving Average (EMA)",
                {"The Exponential Moving Average is more responsive moving average compared to the"},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "alma", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), close_only(), offset(kHowManyEnd), inplace()},
        .doc = {"Arnaud Legoux Moving Average (ALMA)",
                {"The Arnaud Legoux Moving Average uses the curve of the normal (Gauss) distribution."},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "rma", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), close_only(), offset(kHowMany), inplace()},
        .doc = {"wildeR's Moving Average (RMA)",
                {"The WildeR's Moving Average is simply an Exponential Moving Average (EMA) with"},
                {},
                loaded_only()}}; },

    [] { return Indicator{.function = "vwma", .form = Form::MultiColumn, .texts = Texts::Doctest,
        .params = {df(), columns({"CLOSE", "VOLUME"}, kNoDefault), offset(kHowMany), inplace()},
        .doc = {"Volume Weighted Moving Average (VWMA)", {"Volume Weighted Moving Average."}, {}, loaded_only()}}; },

    // Out-column form: the average goes into the frame under `out_column`, or
    // "SMA_" and the length; `length` stands before `column`; no `__all__`.
    [] { return Indicator{.function = "sma", .form = Form::OutColumn,
        .params = {df(), integer("length", 10, "구간."), column(),
                   {"out_column", "Optional[str]", dnone(), Word::OptStr,
                    {"결과 컬럼 이름. None이면 \"SMA_\"에 length를 붙인 이름."}},
                   inplace()},
        .typing_imports = {"Optional"},
        .doc = {"단순이동평균 (SMA, Simple Moving Average)", {"최근 length 행 값의 산술평균입니다."}, {},
                ex2022("print(df2[\"SMA_20\"])", nullptr, "(df, 20)")},
        .assign = {{"column"}, {"out_column"}, "SMA_", "length"},
        .names = {.all = false}}; },

    // The default list names CLOSE twice.
    [] { return Indicator{.function = "hwma", .form = Form::MultiColumn,
        .params = {df(), columns({"CLOSE", "CLOSE"}), inplace()},
        .doc = {"홀트-윈터 이동평균 (HWMA, Holt-Winter Moving Average)",
                {"수준, 속도, 가속도의 세 성분으로 가격을 평활하는 이동평균입니다."},
                {},
                ex2022("print(df2[\"HWMA_0.2_0.1_0.1\"])", nullptr)}}; },

    // The price averages bring no input list: the caller names every column.
    [] { return Indicator{.function = "hl2", .form = Form::MultiColumn,
        .params = {df(), columns({}, {"입력 컬럼들의 이름 문자열 리스트. 고가, 저가 순서."}), inplace()},
        .doc = {"HL2 (고가와 저가의 평균)", {}, {}, ex2022("print(df2[\"HL2\"])", nullptr, "(df, [\"HIGH\", \"LOW\"])")}}; },

    [] { return Indicator{.function = "midprice", .form = Form::MultiColumn,
        .params = {df(), columns({}, {"입력 컬럼들의 이름 문자열 리스트. 고가, 저가 순서."}), inplace()},
        .doc = {"Midprice (구간 최고가와 최저가의 중간값)", {}, {},
                ex2022("print(df2[\"MIDPRICE_2\"])", nullptr, "(df, [\"HIGH\", \"LOW\"])")}}; },

    [] { return Indicator{.function = "hlc3", .form = Form::MultiColumn,
        .params = {df(), columns({}, {"입력 컬럼들의 이름 문자열 리스트. 고가, 저가, 종가 순서."}), inplace()},
        .doc = {"HLC3 (고가, 저가, 종가의 평균)", {}, {},
                ex2022("print(df2[\"HLC3\"])", nullptr, "(df, [\"HIGH\", \"LOW\", \"CLOSE\"])")}}; },

    [] { return Indicator{.function = "ohlc4", .form = Form::MultiColumn,
        .params = {df(), columns({}, {"입력 컬럼들의 이름 문자열 리스트. 시가, 고가, 저가, 종가 순서."}), inplace()},
        .doc = {"OHLC4 (시가, 고가, 저가, 종가의 평균)", {}, {},
                ex2022("print(df2[\"OHLC4\"])", nullptr, "(df, [\"OPEN\", \"HIGH\", \"LOW\", \"CLOSE\"])")}}; },
};

}  // namespace

// place 8 reads makers.at(7) and builds the sma row, while 0 or a place above 13 makes at throw
// std::out_of_range. Only the first call's row is built and kept, since both statics live in the
// one row_of instantiation for this table.
const Indicator& moving_average_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
