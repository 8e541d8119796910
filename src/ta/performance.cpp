// Returns and drawdown, one row each: the N-th row is module _performance_NN.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

// Shared by percent_return and log_return and built anew on each call. length defaults to 1, which
// gives the example names PCTRET_1 and LOGRET_1, and cumulative is an untested flag passed on as
// given.
std::vector<Param> returns() {
  return {df(), column(), integer("length", 1, "구간."), flag("cumulative", false, "누적 수익률 여부."), inplace()};
}

// drawdown alone lists result columns, and it sets its own module text, "Draw Down 지표", in place
// of the default built from its name.
constexpr auto kRows = std::tuple{
    [] { return Indicator{.function = "percent_return", .form = Form::SingleColumn, .params = returns(),
        .doc = {"수익률 (Percent Return)",
                {"length 행 전 값 대비 변화율입니다. cumulative가 True이면 첫 행 대비 누적 수익률입니다."},
                {},
                ex2022("print(df2[\"PCTRET_1\"])", nullptr)}}; },

    [] { return Indicator{.function = "log_return", .form = Form::SingleColumn, .params = returns(),
        .doc = {"로그 수익률 (Log Return)",
                {"length 행 전 값 대비 로그 변화율입니다. cumulative가 True이면 첫 행 대비 누적 로그 수익률입니다."},
                {},
                ex2022("print(df2[\"LOGRET_1\"])", nullptr)}}; },

    [] { return Indicator{.function = "drawdown", .form = Form::SingleColumn, .params = {df(), column(), inplace()},
        .doc = {"낙폭 (Drawdown)",
                {"그때까지의 최고값 대비 하락한 정도입니다."},
                {"- DD: 최고값 대비 하락폭", "- DD_PCT: 최고값 대비 하락률", "- DD_LOG: 최고값 대비 로그 하락률"},
                ex2022("print(df2[[\"DD\", \"DD_PCT\", \"DD_LOG\"]])", nullptr),
                "Draw Down 지표"}}; },
};

}  // namespace

// place 3 builds drawdown; a place outside 1 to 3 makes at throw.
const Indicator& performance_row(int place) { return row_of(kRows, place); }

}  // namespace ordane::ta
