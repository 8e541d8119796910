// The crossing and comparison signals, one row each: the N-th row is module
// _utility_NN.  Out-column form: the signals go into the frame under the
// caller's names.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// These are the out-column descriptions. kUp and kDown go to the two crossing outputs, and kOut
// goes to the single comparison output.
constexpr const char* kUp = "상향 돌파 신호를 쓸 컬럼 이름.";
constexpr const char* kDown = "하향 돌파 신호를 쓸 컬럼 이름.";
constexpr const char* kOut = "신호를 쓸 컬럼 이름.";

// These build the input parameters the rows share. first_column and second_column name the two
// compared columns, and the_column names the one column compared with a level. Each call builds a
// fresh Param, which crossing and comparison then move into their lists.
Param first_column() { return name_of("column_a", "첫째 입력 컬럼의 이름 문자열."); }
Param second_column() { return name_of("column_b", "둘째 입력 컬럼의 이름 문자열."); }
Param the_column() { return name_of("column", "입력 컬럼의 이름 문자열."); }
// This is the fixed level that cross_value, below_value and above_value compare against.
Param the_level() { return level("비교할 기준값."); }

// The crossing signals: the system's own rule, no library; `pd` only.
std::vector<Param> crossing(Param first, Param second) {
  // The order is frame, two inputs, up output, down output, inplace. The defaults CROSS_UP and
  // CROSS_DOWN are the column names crossing_doc lists and prints, so renaming one means changing
  // both.
  return {df(), std::move(first), std::move(second), out("out_column_up", "CROSS_UP", kUp),
          out("out_column_down", "CROSS_DOWN", kDown), inplace()};
}
// Builds a crossing row's documentation from its title, description lines and example call. The
// returns lines and the printed columns are the same for both crossing rows, and nullptr is passed
// as the example output.
Doc crossing_doc(const char* title, std::vector<const char*> description, const char* call) {
  return {title, std::move(description), {"- CROSS_UP: 상향 돌파한 행에서 True", "- CROSS_DOWN: 하향 돌파한 행에서 True"},
          ex2022("print(df2[[\"CROSS_UP\", \"CROSS_DOWN\"]])", nullptr, call)};
}
// Only the two crossing rows set names; the four comparison rows leave it unset.
constexpr Namespace kPandasOnly{.all = true, .ta = false};

// The comparison signals: the library's flags as booleans (`asint` off).
std::vector<Param> comparison(Param first, Param second, const char* out_default) {
  // Comparison rows take a single out column whose default is chosen per row. below_value and
  // below both default to BELOW, and above_value and above both default to ABOVE.
  return {df(), std::move(first), std::move(second), out("out_column", out_default, kOut), inplace()};
}

// These are the example call arguments. kLevelCall compares CLOSE with the level 60000 for
// cross_value, below_value and above_value. kColumnsCall compares OPEN with CLOSE for below and
// above.
constexpr const char* kLevelCall = "(df, \"CLOSE\", 60000)";
constexpr const char* kColumnsCall = "(df, \"OPEN\", \"CLOSE\")";

// There are six rows: the two crossings first, then the four comparisons, with tuple position as
// the module number. Each assign lists the input parameter names, then the output names, and the
// output names must match those given to out in crossing and comparison. The cross example nests
// two od.sma calls ahead of naming SMA_5 and SMA_20 as the compared columns.
constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "cross_value", .form = Form::Crossing,
        .params = crossing(the_column(), the_level()),
        .doc = crossing_doc("기준값 돌파 (Cross Value)",
                            {"입력 컬럼이 기준값을 상향 또는 하향 돌파한 행을 표시합니다.",
                             "상향 돌파: 이번 행에서 기준값보다 크고 직전 행에서 기준값 이하.",
                             "하향 돌파: 이번 행에서 기준값보다 작고 직전 행에서 기준값 이상."},
                            kLevelCall),
        .assign = {{"column", "value"}, {"out_column_up", "out_column_down"}},
        .names = kPandasOnly}; },

    [] { return Indicator{.function = "cross", .form = Form::Crossing,
        .params = crossing(first_column(), second_column()),
        .doc = crossing_doc("교차 (Cross)",
                            {"첫째 컬럼이 둘째 컬럼을 상향 또는 하향 돌파한 행을 표시합니다.",
                             "상향 돌파: 이번 행에서 첫째가 둘째보다 크고 직전 행에서 둘째 이하.",
                             "하향 돌파: 이번 행에서 첫째가 둘째보다 작고 직전 행에서 둘째 이상."},
                            "(od.sma(od.sma(df, 5), 20), \"SMA_5\", \"SMA_20\")"),
        .assign = {{"column_a", "column_b"}, {"out_column_up", "out_column_down"}},
        .names = kPandasOnly}; },

    [] { return Indicator{.function = "below_value", .form = Form::OutColumn,
        .params = comparison(the_column(), the_level(), "BELOW"), .off = {"asint"},
        .doc = {"기준값 이하 (Below Value)", {"입력 컬럼이 기준값 이하인 행에서 True입니다."}, {},
                ex2022("print(df2[\"BELOW\"])", nullptr, kLevelCall)},
        .assign = {{"column", "value"}, {"out_column"}}}; },

    [] { return Indicator{.function = "above_value", .form = Form::OutColumn,
        .params = comparison(the_column(), the_level(), "ABOVE"), .off = {"asint"},
        .doc = {"기준값 이상 (Above Value)", {"입력 컬럼이 기준값 이상인 행에서 True입니다."}, {},
                ex2022("print(df2[\"ABOVE\"])", nullptr, kLevelCall)},
        .assign = {{"column", "value"}, {"out_column"}}}; },

    [] { return Indicator{.function = "below", .form = Form::OutColumn,
        .params = comparison(first_column(), second_column(), "BELOW"), .off = {"asint"},
        .doc = {"이하 (Below)", {"첫째 컬럼이 둘째 컬럼 이하인 행에서 True입니다."}, {},
                ex2022("print(df2[\"BELOW\"])", nullptr, kColumnsCall)},
        .assign = {{"column_a", "column_b"}, {"out_column"}}}; },

    [] { return Indicator{.function = "above", .form = Form::OutColumn,
        .params = comparison(first_column(), second_column(), "ABOVE"), .off = {"asint"},
        .doc = {"이상 (Above)", {"첫째 컬럼이 둘째 컬럼 이상인 행에서 True입니다."}, {},
                ex2022("print(df2[\"ABOVE\"])", nullptr, kColumnsCall)},
        .assign = {{"column_a", "column_b"}, {"out_column"}}}; },
};

}  // namespace

// Returns the row at a place among the six in kRows by way of row_of.
const Indicator& utility_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
