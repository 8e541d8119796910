// The moving averages, one row each: the N-th row is module _movavg_NN.
#include "rows.hpp"

namespace ordane::ta {
namespace {

using namespace rows;

Param close_only() { return columns({"CLOSE"}, kNoDefault); }
Param offset(const char* desc) { return integer("offset", 0, desc, kNoDefault); }

const char* const kHowMany = "How many periods to offset the result,";
const char* const kHowManyEnd = "How many periods to offset the result.";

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
};

}  // namespace

const Indicator& module_row() { return module_row_of(kRows); }

}  // namespace ordane::ta
