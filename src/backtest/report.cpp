// The two views of a finished backtest: the statistics series and the chart.
//
// Both read a result frame through pandas and leave it unchanged.  Every figure
// is the very numpy scalar that pandas yields for the frame's columns, so the
// series carries the same types and the same floating-point semantics (inf and
// NaN on a zero divisor, never ZeroDivisionError) as the column arithmetic.
#include "runs.hpp"

#include "frame_cells.hpp"
#include "seams.hpp"

#include <initializer_list>
#include <utility>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace pybind11::literals;

namespace ordane::backtest {
namespace {

// `a <op> b` for a small int b, as the interpreter compares.
bool compare(py::handle a, int op, long long b) { return rt::compare(a, py::int_(b), op); }

// Red marks buys and gains, blue marks sells and losses, black draws the plain lines.
constexpr const char* kRed = "#DC143C";
constexpr const char* kBlue = "#00008B";
constexpr const char* kBlack = "#000000";
// Bar widths on a date axis are milliseconds: five and ten days.
constexpr long long kDayBarWidth = 432000000;
// The final-result bar is twice as wide as a daily realised-profit bar.
constexpr long long kLastProfitBarWidth = 864000000;

// Runs `block`; a failure of the Exception family stores `fallback` instead.
// KeyboardInterrupt, SystemExit and GeneratorExit are not failures of the
// figure: they leave the function, so an interrupted evaluation is never
// reported as a finished one.
template <class Block>
py::object guarded(Block&& block, py::object fallback) {
  // The fallback is the figure's value when the block raises. MAX_VALUE_DATE, MIN_VALUE_DATE and
  // MAXDRAWDOWN_DATE use "", and BENCHMARK_RETURN uses 0.0.
  try {
    return block();
  } catch (py::error_already_set& error) {
    // Only failures of the Exception family are replaced. Anything else propagates unchanged.
    if (!error.matches(PyExc_Exception)) throw;
    return fallback;
  }
}

// format(value, ","): digits grouped by three, the sign kept.
py::str grouped(py::handle value) {
  // For example, 1234567 becomes "1,234,567" and -1500 becomes "-1,500". A failed format raises
  // the pending Python error.
  PyObject* text = PyObject_Format(value.ptr(), py::str(",").ptr());
  if (text == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::str>(text);
}

py::list texts(std::initializer_list<const char*> items) {
  py::list out;
  for (const char* item : items) out.append(py::str(item));
  return out;
}

py::list floats(std::initializer_list<double> items) {
  py::list out;
  for (double item : items) out.append(py::float_(item));
  return out;
}

// loc looks up by index label, iloc by position. iloc(series, -1) counts from the end like Python
// indexing.
py::object loc(const py::object& series, py::handle label) { return series.attr("loc")[label]; }
py::object iloc(const py::object& series, Py_ssize_t position) {
  return series.attr("iloc")[py::int_(position)];
}

}  // namespace

py::object stats_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"days_in_year"> days_in_year) {
  const Seams seams(c);
  py::object np = seams.np();
  py::object pd = seams.pd();

  // `first` and `last` are used as the labels 0 and n-1 in loc lookups, while the SYMBOL read
  // below is positional. A frame with no rows fails at that first positional read.
  const Py_ssize_t n = py::len(df_result);
  py::int_ first(0);
  py::int_ last(n - 1);
  py::str symbol(iloc(df_result["SYMBOL"], 0));
  const bool flag_total = rt::equals(symbol, py::str("TOTAL"));

  // An ordered dict keeps insertion order, so the series index follows the order of the `put`
  // calls.
  py::object stats = seams.ordered_dict();
  auto put = [&](const char* key, const py::object& value) { rt::set_item(stats, py::str(key), value); };

  py::object date = df_result["DATE"];
  py::object price = df_result["PRICE"];
  py::object total_value = df_result["TOTAL_VALUE"];
  py::object cashflow = df_result["CASHFLOW"];

  put("START_DATE", loc(date, first));
  put("END_DATE", loc(date, last));
  py::int_ days(py::len(date));
  put("DAYS", days);
  py::object start_price = loc(price, first);
  py::object end_price = loc(price, last);
  put("START_PRICE", start_price);
  put("END_PRICE", end_price);
  // For example, a start price of 50,000 and an end price of 60,000 give 0.2.
  put("BENCHMARK_RETURN",
      guarded([&] { return py::object((end_price - start_price) / start_price); }, py::float_(0.0)));

  // In the frame's own scalars (numpy integers for the backtest's frames); CASHFLOW is the series read above.
  py::object init_cash = implied_init_cash(
      [&](size_t column) {
        if (column == kCashflowColumn) return loc(cashflow, first);
        const std::string_view name = kResultColumns[column].name;
        return loc(df_result[py::str(name.data(), name.size())], first);
      },
      [](const py::object& cash, const py::object& outflow) { return cash - outflow; });
  put("INIT_CASH", init_cash);
  // Without initial cash the return is measured against the largest single outlay.
  py::object implied_init_cash = init_cash;
  // With INIT_CASH 0, the return's divisor is the largest single outflow, negated. For example,
  // CASHFLOW outflows of -300,000 and -500,000 give 500,000. With no negative CASHFLOW the min of
  // an empty selection is NaN, and so is the return.
  if (rt::equals(init_cash, py::int_(0))) {
    py::object outflows = cashflow[cashflow.attr("__lt__")(0)];
    implied_init_cash = -outflows.attr("min")();
  }

  // START_VALUE is the first TOTAL_VALUE with that day's PROFIT taken out.
  put("START_VALUE", iloc(total_value, 0) - iloc(df_result["PROFIT"], 0));
  put("END_VALUE", iloc(total_value, -1));
  py::object max_value = total_value.attr("max")();
  put("MAX_VALUE", max_value);
  put("MAX_VALUE_DATE", guarded([&] { return loc(date, total_value.attr("idxmax")()); }, py::str("")));
  put("MIN_VALUE", total_value.attr("min")());
  put("MIN_VALUE_DATE", guarded([&] { return loc(date, total_value.attr("idxmin")()); }, py::str("")));

  // The last row's PROFIT is the whole period's figure.
  py::object profit = loc(df_result["PROFIT"], last);
  put("PROFIT", profit);
  py::object total_return = profit / implied_init_cash;
  put("TOTAL_RETURN", total_return);
  // Simple scaling, not compounding. For example, a 0.1 total return over 126 days with 252 days a
  // year gives 0.2.
  py::object annualized_return = total_return * days_in_year / days;
  put("ANNUALIZED_RETURN", annualized_return);

  // The first pct_change is NaN, and a zero previous value yields ±inf. Both are turned into NaN
  // and dropped before std is taken.
  py::object daily_return = total_value.attr("pct_change")();
  py::list infinities;
  infinities.append(np.attr("inf"));
  infinities.append(-np.attr("inf"));
  daily_return.attr("replace")(infinities, np.attr("nan"), "inplace"_a = true);
  daily_return.attr("dropna")("inplace"_a = true);
  // The sample standard deviation (ddof 1) of the daily returns, scaled by the square root of
  // days_in_year.
  py::object volatility = daily_return.attr("std")("ddof"_a = 1) * np.attr("sqrt")(days_in_year);
  put("VOLATILITY", volatility);
  // No risk-free rate is subtracted. A zero volatility gives numpy's inf or NaN rather than an
  // exception.
  put("SHARPE_RATIO", annualized_return / volatility);

  py::object total_fee = df_result["FEE"].attr("sum")();
  py::object total_tax = df_result["TRADE_TAX"].attr("sum")();
  py::object total_slippage = df_result["SLIPPAGE"].attr("sum")();
  put("TOTAL_FEE", total_fee);
  put("TOTAL_TRADE_TAX", total_tax);
  put("TOTAL_SLIPPAGE", total_slippage);
  put("TOTAL_COST", total_fee + total_tax + total_slippage);

  // A trade, for the win and loss figures, is one sell day.
  py::object sells = df_result[df_result["QTY"].attr("__lt__")(0)];
  // A sell day whose REAL_PROFIT is exactly 0 falls into `losing`, through `<= 0`.
  py::object sell_profit = sells["REAL_PROFIT"];
  py::object winning = sells[sell_profit.attr("__gt__")(0)]["REAL_PROFIT"];
  py::object losing = sells[sell_profit.attr("__le__")(0)]["REAL_PROFIT"];
  if (!flag_total) {
    const Py_ssize_t wins = py::len(winning);
    const Py_ssize_t losses = py::len(losing);
    put("WINNING_TRADE_COUNT", py::int_(wins));
    put("LOSING_TRADE_COUNT", py::int_(losses));
    // For example, 3 winning and 1 losing sell days give 0.75. With no sell days the value is the
    // int 0, not a float.
    put("WIN_RATE", wins + losses > 0 ? py::object(py::float_(static_cast<double>(wins) / (wins + losses)))
                                      : py::object(py::int_(0)));
    put("WINNING_PL_SUM", winning.attr("sum")());
    put("LOSING_PL_SUM", losing.attr("sum")());
    // The mean of an empty selection is NaN.
    put("WINNING_PL_AVG", winning.attr("mean")());
    put("LOSING_PL_AVG", losing.attr("mean")());
  }

  // The per-day gap below the running high. MAXDRAWDOWN is its largest value, negated, as an
  // amount. For example, a high of 1,200,000 with a value of 900,000 gives -300,000.
  py::object drawdown = py::object(df_result["HIGHWATERMARK"]) - total_value;
  put("MAXDRAWDOWN", -drawdown.attr("max")());
  put("MAXDRAWDOWN_DATE", guarded([&] { return loc(date, drawdown.attr("idxmax")()); }, py::str("")));

  // The series index is the stats keys in insertion order.
  return pd.attr("Series")(stats);
}

py::object plot_body(rt::Call& c, rt::Arg<"df_result"> df_result, rt::Arg<"title"> title_arg, rt::Arg<"height"> height,
                     rt::Arg<"width"> width) {
  const Seams seams(c);
  py::object title = title_arg;
  py::object go = seams.go();
  py::object np = seams.np();

  py::str symbol(loc(df_result["SYMBOL"], py::int_(0)));
  // The formatted date strings serve only the default title. The traces below use the raw DATE
  // column.
  py::object dates = df_result["DATE"].attr("dt").attr("strftime")("%Y-%m-%d").attr("values");
  py::object start_date = dates[py::int_(0)];
  py::object end_date = dates[py::int_(-1)];
  if (title.is_none()) {
    title = py::str("백테스트 결과: ") + symbol + py::str(", ") + start_date + py::str("~") + end_date;
  }
  // None passes through untouched. Zero or a negative value is rejected before any figure is
  // built.
  if (!height.is_none() && compare(height, Py_LE, 0)) rt::raise(PyExc_ValueError, "height: 양수가 아님");
  if (!width.is_none() && compare(width, Py_LE, 0)) rt::raise(PyExc_ValueError, "width: 양수가 아님");

  const bool flag_total = rt::equals(py::str(iloc(df_result["SYMBOL"], 0)), py::str("TOTAL"));
  // A "TOTAL" frame has no price or quantity rows, so it gets 3 rows instead of 5.
  const int rows = flag_total ? 3 : 5;

  py::object fig = seams.make_subplots()(
      "rows"_a = rows, "cols"_a = 1, "shared_xaxes"_a = true, "vertical_spacing"_a = 0.05,
      "row_heights"_a = flag_total ? floats({0.3, 0.3, 0.4}) : floats({0.2, 0.1, 0.2, 0.2, 0.3}),
      "subplot_titles"_a = flag_total ? texts({"잔고가치", "실현손익", "총자산가치"})
                                      : texts({"가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"}));

  // The first x axis hides its tick labels. The first y axis shows integers with thousands
  // separators.
  py::dict value_axis("tickformat"_a = ",d");
  py::dict layout_kwargs(
      "title"_a = title, "height"_a = height, "width"_a = width, "title_x"_a = 0.5, "title_y"_a = 0.98,
      "margin"_a = py::dict("t"_a = 80, "l"_a = 25, "r"_a = 25, "b"_a = 25), "showlegend"_a = false,
      "hovermode"_a = "x unified", "uniformtext_minsize"_a = 12, "uniformtext_mode"_a = "show",
      "xaxis1"_a = py::dict("showticklabels"_a = false), "yaxis"_a = value_axis);
  py::dict bottom_axis("showticklabels"_a = true, "tickformat"_a = "%Y-%m-%d", "hoverformat"_a = "%Y-%m-%d");
  // Only the bottom x axis (x3 or x5) shows date labels, and each value row gets integer tick
  // labels.
  if (flag_total) {
    layout_kwargs["xaxis3"] = bottom_axis;
    layout_kwargs["yaxis2"] = py::dict("tickformat"_a = ",d");
    layout_kwargs["yaxis3"] = py::dict("tickformat"_a = ",d");
  } else {
    layout_kwargs["xaxis5"] = bottom_axis;
    layout_kwargs["yaxis2"] = py::dict("dtick"_a = "L1");
    layout_kwargs["yaxis3"] = py::dict("tickformat"_a = ",d");
    layout_kwargs["yaxis4"] = py::dict("tickformat"_a = ",d");
    layout_kwargs["yaxis5"] = py::dict("tickformat"_a = ",d");
  }
  py::object layout = go.attr("Layout")(**layout_kwargs);
  fig.attr("update_layout")(layout);

  py::object scatter = go.attr("Scatter");
  py::object bar = go.attr("Bar");
  auto add = [&](const py::object& trace, int row) { fig.attr("add_trace")(trace, "row"_a = row, "col"_a = 1); };
  auto marker_line = [] { return py::dict("color"_a = "white", "width"_a = 1); };

  py::object date = df_result["DATE"];
  int row_stock_value = 1;
  if (!flag_total) {
    add(scatter("name"_a = "가격", "x"_a = date, "y"_a = df_result["PRICE"], "mode"_a = "lines",
                "marker_color"_a = kBlack),
        1);
    py::object qty = df_result["QTY"];
    py::object trade_price = df_result["TRADE_PRICE"];
    // Positive QTY draws red up-triangles and negative QTY draws blue down-triangles, both at
    // TRADE_PRICE on those days.
    const std::pair<const char*, int> sides[] = {{"__gt__", 1}, {"__lt__", -1}};
    for (const auto& [test, sign] : sides) {
      py::object idx = qty.attr(test)(0);
      const bool buy = sign > 0;
      add(scatter("name"_a = buy ? "매수" : "매도", "x"_a = date[idx], "y"_a = trade_price[idx],
                  "mode"_a = "markers", "marker_symbol"_a = buy ? "triangle-up" : "triangle-down",
                  "marker_color"_a = buy ? kRed : kBlue, "marker_size"_a = 12, "marker_line"_a = marker_line()),
          1);
    }
    add(scatter("name"_a = "잔고수량", "x"_a = date, "y"_a = df_result["POSITION"], "mode"_a = "lines",
                "line"_a = py::dict("shape"_a = "hv"), "line_color"_a = kBlack, "fill"_a = "tozeroy",
                "fillcolor"_a = "lightgray"),
        2);
    row_stock_value = 3;
  }

  // No holding, no line: the days without shares leave a gap.
  py::object stock_value =
      df_result["STOCK_VALUE"].attr("mask")(df_result["POSITION"].attr("__eq__")(0), np.attr("nan"));
  add(scatter("name"_a = "잔고가치", "x"_a = date, "y"_a = stock_value, "mode"_a = "lines",
              "line"_a = py::dict("shape"_a = "hv"), "line_color"_a = kBlack),
      row_stock_value);

  const int row_real_profit = flag_total ? 2 : 4;
  py::object real_profit = df_result["REAL_PROFIT"];
  py::list bar_texts;
  // Days with zero realised profit get an empty label, so only sell days carry text, e.g.
  // "125,000".
  for (py::handle value : real_profit.attr("values")) {
    bar_texts.append(compare(value, Py_EQ, 0) ? py::str("") : grouped(value));
  }
  py::list bar_colors;
  // Positive profit is red and everything else is blue. Zero days are blue but unlabeled.
  for (py::handle value : real_profit.attr("values")) {
    bar_colors.append(py::str(compare(value, Py_GT, 0) ? kRed : kBlue));
  }
  add(bar("name"_a = "실현손익", "x"_a = date, "y"_a = real_profit, "text"_a = bar_texts,
          "textposition"_a = "outside", "width"_a = kDayBarWidth, "marker_color"_a = bar_colors,
          "cliponaxis"_a = false),
      row_real_profit);

  const int row_total_value = flag_total ? 3 : 5;
  add(scatter("name"_a = "총자산가치", "x"_a = date, "y"_a = df_result["TOTAL_VALUE"], "mode"_a = "lines",
              "line"_a = py::dict("shape"_a = "hv"), "line_color"_a = kBlack),
      row_total_value);
  add(scatter("name"_a = "최고자산가치", "x"_a = date, "y"_a = df_result["HIGHWATERMARK"], "mode"_a = "lines",
              "line"_a = py::dict("shape"_a = "hv", "dash"_a = "dash"), "line_color"_a = kRed),
      row_total_value);

  // PROFIT, MAX_VALUE, MAXDRAWDOWN and the dates used below come from the statistics series, not
  // from the frame directly.
  py::object stats = seams.stats(df_result);
  py::object profit = stats["PROFIT"];
  py::object max_value = stats["MAX_VALUE"];
  py::object max_drawdown = stats["MAXDRAWDOWN"];
  auto one = [](py::handle item) {
    py::list out;
    out.append(item);
    return out;
  };
  py::object profit_text = compare(profit, Py_GE, 0) ? py::str("최종수익: ") + grouped(profit)
                                                     : py::str("최종손실: ") + grouped(profit);
  // The bar starts at INIT_CASH and rises or falls by PROFIT, drawn at END_DATE.
  add(bar("name"_a = "최종손익", "x"_a = one(stats["END_DATE"]), "y"_a = one(profit),
          "base"_a = one(stats["INIT_CASH"]), "width"_a = kLastProfitBarWidth,
          "marker_color"_a = one(py::str(compare(profit, Py_GT, 0) ? kRed : kBlue)), "text"_a = one(profit_text),
          "textposition"_a = "outside", "cliponaxis"_a = false),
      row_total_value);

  // The drawdown mark sits at MAX_VALUE plus the negative MAXDRAWDOWN. For example, 1,200,000 and
  // -300,000 put it at 900,000.
  py::list marks_x;
  marks_x.append(stats["MAX_VALUE_DATE"]);
  marks_x.append(stats["MAXDRAWDOWN_DATE"]);
  py::list marks_y;
  marks_y.append(max_value);
  marks_y.append(max_value + max_drawdown);
  py::list marks_text;
  marks_text.append(py::str("최고자산가치: ") + grouped(max_value));
  marks_text.append(py::str("MDD: ") + grouped(max_drawdown));
  add(scatter("name"_a = "", "x"_a = marks_x, "y"_a = marks_y, "mode"_a = "markers+text",
              "marker_symbol"_a = texts({"triangle-up", "triangle-down"}), "marker_color"_a = texts({kRed, kBlue}),
              "marker_size"_a = 12, "marker_line"_a = marker_line(), "text"_a = marks_text,
              "textposition"_a = texts({"top center", "bottom center"}), "cliponaxis"_a = false),
      row_total_value);

  // One shared date axis: every trace on the bottom x axis, each keeping its row's y axis.
  fig.attr("update_traces")("xaxis"_a = flag_total ? "x3" : "x5");
  // The finished figure goes through the shared config helper, and that helper's return value is
  // what the caller receives.
  return seams.modify_fig_config(fig);
}

}  // namespace ordane::backtest
