"""Statistics series and chart of a result frame."""

import math
import statistics
import warnings

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade as mt
from ordane.analysis.stock.backtest.const import EMPTY_DF_RESULT

# Zero divisors follow numpy scalars: inf and NaN, with numpy's RuntimeWarning.
pytestmark = pytest.mark.filterwarnings("ignore:.*encountered in scalar divide:RuntimeWarning")

KEYS = [
    "START_DATE", "END_DATE", "DAYS", "START_PRICE", "END_PRICE", "BENCHMARK_RETURN", "INIT_CASH",
    "START_VALUE", "END_VALUE", "MAX_VALUE", "MAX_VALUE_DATE", "MIN_VALUE", "MIN_VALUE_DATE", "PROFIT",
    "TOTAL_RETURN", "ANNUALIZED_RETURN", "VOLATILITY", "SHARPE_RATIO", "TOTAL_FEE", "TOTAL_TRADE_TAX",
    "TOTAL_SLIPPAGE", "TOTAL_COST", "WINNING_TRADE_COUNT", "LOSING_TRADE_COUNT", "WIN_RATE", "WINNING_PL_SUM",
    "LOSING_PL_SUM", "WINNING_PL_AVG", "LOSING_PL_AVG", "MAXDRAWDOWN", "MAXDRAWDOWN_DATE",
]
WIN_LOSS_KEYS = KEYS[22:29]


def result_frame(rows, symbol="005930"):
    """A result frame of the backtest's schema from (date, column values) rows."""
    df = EMPTY_DF_RESULT.copy()
    records = []
    for day, values in rows:
        record = dict.fromkeys(df.columns, 0)
        record.update(values, DATE=pd.Timestamp(day), SYMBOL=symbol)
        records.append(record)
    df = pd.concat([df, pd.DataFrame(records, columns=df.columns)], ignore_index=True)
    df = df.astype(EMPTY_DF_RESULT.dtypes.to_dict())
    df["SYMBOL"] = df["SYMBOL"].astype("string")
    return df


def day(price, cash, position, total, profit, hwm, **more):
    return dict(PRICE=price, CASH=cash, POSITION=position, STOCK_VALUE=position * price, TOTAL_VALUE=total,
                PROFIT=profit, HIGHWATERMARK=hwm, DRAWDOWN=hwm - total, **more)


# Buy 10 at 10,000; the price rises to 12,000; sell 5 at 11,000 (+5,000), sell 3 at 9,000 (-3,000);
# 2 shares left at 9,500.  Costs are listed on their own columns only.
TRADES = [
    ("2023-01-02", day(10_000, 900_000, 10, 1_000_000, 0, 1_000_000, QTY=10, ORDER=10, TRADE_PRICE=10_000,
                       CASHFLOW=-100_000, FEE=15, SLIPPAGE=100)),
    ("2023-01-03", day(12_000, 900_000, 10, 1_020_000, 20_000, 1_020_000)),
    ("2023-01-04", day(11_000, 955_000, 5, 1_010_000, 10_000, 1_020_000, QTY=-5, ORDER=-5, TRADE_PRICE=11_000,
                       CASHFLOW=55_000, REAL_PROFIT=5_000, FEE=8, TRADE_TAX=110, SLIPPAGE=50)),
    ("2023-01-05", day(9_000, 982_000, 2, 1_000_000, 0, 1_020_000, QTY=-3, ORDER=-3, TRADE_PRICE=9_000,
                       CASHFLOW=27_000, REAL_PROFIT=-3_000, FEE=7, TRADE_TAX=90, SLIPPAGE=50)),
    ("2023-01-06", day(9_500, 982_000, 2, 1_001_000, 1_000, 1_020_000)),
]
FLAT = [(f"2023-01-0{d}", day(10_000, 1_000_000, 0, 1_000_000, 0, 1_000_000)) for d in (2, 3, 4)]


def test_trades_frame_against_hand_computed_figures():
    df = result_frame(TRADES)
    before = df.copy()
    stats = mt.backtest_stats_stock_daily(df)
    assert list(stats.index) == KEYS and stats.dtype == object and stats.name is None
    values = [1_000_000, 1_020_000, 1_010_000, 1_000_000, 1_001_000]
    returns = [b / a - 1 for a, b in zip(values, values[1:])]
    volatility = statistics.stdev(returns) * math.sqrt(252)
    expected = {
        "START_DATE": pd.Timestamp("2023-01-02"), "END_DATE": pd.Timestamp("2023-01-06"), "DAYS": 5,
        "START_PRICE": 10_000, "END_PRICE": 9_500, "BENCHMARK_RETURN": -0.05, "INIT_CASH": 1_000_000,
        "START_VALUE": 1_000_000, "END_VALUE": 1_001_000, "MAX_VALUE": 1_020_000,
        "MAX_VALUE_DATE": pd.Timestamp("2023-01-03"), "MIN_VALUE": 1_000_000,
        "MIN_VALUE_DATE": pd.Timestamp("2023-01-02"), "PROFIT": 1_000, "TOTAL_RETURN": 0.001,
        "ANNUALIZED_RETURN": 0.001 * 252 / 5, "VOLATILITY": volatility,
        "SHARPE_RATIO": 0.001 * 252 / 5 / volatility, "TOTAL_FEE": 30, "TOTAL_TRADE_TAX": 200,
        "TOTAL_SLIPPAGE": 200, "TOTAL_COST": 430, "WINNING_TRADE_COUNT": 1, "LOSING_TRADE_COUNT": 1,
        "WIN_RATE": 0.5, "WINNING_PL_SUM": 5_000, "LOSING_PL_SUM": -3_000, "WINNING_PL_AVG": 5_000.0,
        "LOSING_PL_AVG": -3_000.0, "MAXDRAWDOWN": -20_000, "MAXDRAWDOWN_DATE": pd.Timestamp("2023-01-05"),
    }
    for key, value in expected.items():
        if isinstance(value, float):
            assert stats[key] == pytest.approx(value, rel=1e-12), key
        else:
            assert stats[key] == value, key
    types = {np.int64: ["START_PRICE", "END_PRICE", "INIT_CASH", "START_VALUE", "END_VALUE", "MAX_VALUE",
                        "MIN_VALUE", "PROFIT", "TOTAL_FEE", "TOTAL_TRADE_TAX", "TOTAL_SLIPPAGE", "TOTAL_COST",
                        "WINNING_PL_SUM", "LOSING_PL_SUM", "MAXDRAWDOWN"],
             np.float64: ["BENCHMARK_RETURN", "TOTAL_RETURN", "ANNUALIZED_RETURN", "VOLATILITY", "SHARPE_RATIO",
                          "WINNING_PL_AVG", "LOSING_PL_AVG"],
             int: ["DAYS", "WINNING_TRADE_COUNT", "LOSING_TRADE_COUNT"], float: ["WIN_RATE"],
             pd.Timestamp: ["START_DATE", "END_DATE", "MAX_VALUE_DATE", "MIN_VALUE_DATE", "MAXDRAWDOWN_DATE"]}
    for kind, keys in types.items():
        for key in keys:
            assert type(stats[key]) is kind, key
    pd.testing.assert_frame_equal(df, before)

    # Only the first row's exact SYMBOL makes a TOTAL frame, which has no win and loss entries.
    total = df.copy()
    total["SYMBOL"] = pd.array(["TOTAL"] + ["x"] * 4, dtype="string")
    assert list(mt.backtest_stats_stock_daily(total).index) == [k for k in KEYS if k not in WIN_LOSS_KEYS]
    for near in (["total"] + ["x"] * 4, [" TOTAL"] + ["x"] * 4, ["x"] + ["TOTAL"] * 4):
        total["SYMBOL"] = pd.array(near, dtype="string")
        assert list(mt.backtest_stats_stock_daily(total).index) == KEYS


@pytest.mark.parametrize("sell_profits, wins, losses", [
    ([0], 0, 1),  # a sell that realises exactly 0 is a losing trade
    ([0, 1], 1, 1),
    ([1, -1, 0, 2], 2, 2),
])
def test_only_sells_that_realise_a_profit_win(sell_profits, wins, losses):
    # the buy's own REAL_PROFIT (minus its fee) is no trade
    rows = [("2023-01-02", day(10_000, 900_000, 10, 1_000_000, 0, 1_000_000, QTY=10, REAL_PROFIT=-15, FEE=15))]
    rows += [(f"2023-01-{3 + i:02d}", day(10_000, 900_000, 9 - i, 1_000_000, 0, 1_000_000, QTY=-1, REAL_PROFIT=p))
             for i, p in enumerate(sell_profits)]
    stats = mt.backtest_stats_stock_daily(result_frame(rows))
    assert (stats["WINNING_TRADE_COUNT"], stats["LOSING_TRADE_COUNT"]) == (wins, losses)
    assert stats["WIN_RATE"] == wins / (wins + losses) and type(stats["WIN_RATE"]) is float
    assert stats["LOSING_PL_SUM"] == sum(p for p in sell_profits if p <= 0)
    assert stats["WINNING_PL_SUM"] == sum(p for p in sell_profits if p > 0)


def test_no_trade_frame_divides_like_numpy():
    stats = mt.backtest_stats_stock_daily(result_frame(FLAT), 252)
    assert stats["PROFIT"] == 0 and stats["TOTAL_RETURN"] == 0.0 and stats["VOLATILITY"] == 0.0
    assert math.isnan(stats["SHARPE_RATIO"]) and type(stats["SHARPE_RATIO"]) is np.float64
    assert stats["WIN_RATE"] == 0 and type(stats["WIN_RATE"]) is int
    assert stats["WINNING_TRADE_COUNT"] == stats["LOSING_TRADE_COUNT"] == 0
    assert stats["WINNING_PL_SUM"] == stats["LOSING_PL_SUM"] == 0
    assert math.isnan(stats["WINNING_PL_AVG"]) and math.isnan(stats["LOSING_PL_AVG"])
    assert stats["MAXDRAWDOWN"] == 0 and stats["MAXDRAWDOWN_DATE"] == pd.Timestamp("2023-01-02")

    one = mt.backtest_stats_stock_daily(result_frame(FLAT[:1]))
    assert one["DAYS"] == 1 and math.isnan(one["VOLATILITY"]) and math.isnan(one["SHARPE_RATIO"])


def test_zero_initial_cash_and_zero_start_price():
    # Without initial cash the return is measured against the largest single outlay.
    rows = [(d, {**v, "CASH": v["CASH"] - 1_000_000, "TOTAL_VALUE": v["TOTAL_VALUE"] - 1_000_000,
                 "HIGHWATERMARK": v["HIGHWATERMARK"] - 1_000_000}) for d, v in TRADES]
    stats = mt.backtest_stats_stock_daily(result_frame(rows))
    assert stats["INIT_CASH"] == 0 and stats["TOTAL_RETURN"] == pytest.approx(1_000 / 100_000)

    flat = [(d, {**v, "CASH": 0, "TOTAL_VALUE": 0, "HIGHWATERMARK": 0}) for d, v in FLAT]
    stats = mt.backtest_stats_stock_daily(result_frame(flat))
    assert math.isnan(stats["TOTAL_RETURN"]) and math.isnan(stats["SHARPE_RATIO"])

    zero_start = [(d, {**v, "PRICE": 0 if i == 0 else v["PRICE"]}) for i, (d, v) in enumerate(FLAT)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert mt.backtest_stats_stock_daily(result_frame(zero_start))["BENCHMARK_RETURN"] == np.inf


class Price(int):
    """A price whose subtraction fails with the given exception."""
    failure = ValueError

    def __sub__(self, other):
        raise self.failure("interrupted")


@pytest.mark.parametrize("failure, fallback", [(ValueError, 0.0), (ZeroDivisionError, 0.0), (TypeError, 0.0),
                                               (KeyboardInterrupt, None), (SystemExit, None)])
def test_guarded_steps_fall_back_only_for_errors(failure, fallback):
    df = result_frame(TRADES)
    Price.failure = failure
    df["PRICE"] = pd.Series([Price(p) for p in df["PRICE"]], dtype=object)
    if fallback is None:
        # An interrupt inside a guarded step stops the evaluation instead of yielding figures.
        with pytest.raises(failure):
            mt.backtest_stats_stock_daily(df)
    else:
        stats = mt.backtest_stats_stock_daily(df)
        assert stats["BENCHMARK_RETURN"] == fallback and type(stats["BENCHMARK_RETURN"]) is float


def test_dates_of_extremes_fall_back_to_empty_text():
    df = result_frame(FLAT)
    df["TOTAL_VALUE"] = np.nan
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stats = mt.backtest_stats_stock_daily(df)
    assert stats["MAX_VALUE_DATE"] == stats["MIN_VALUE_DATE"] == stats["MAXDRAWDOWN_DATE"] == ""


VALID = result_frame(FLAT)


@pytest.mark.parametrize("args, error, text", [
    ((), TypeError, None), ((1, 2, 3), TypeError, None),
    # a valid frame: only the rule that days_in_year is exactly an int can refuse these
    ((VALID, True), TypeError, "Argument 'days_in_year' has incorrect type (expected int, got bool)"),
    ((VALID, 252.0), TypeError, "Argument 'days_in_year' has incorrect type (expected int, got float)"),
    ((VALID, np.int64(252)), TypeError, "Argument 'days_in_year' has incorrect type (expected int, got numpy.int64)"),
])
def test_stats_binding(args, error, text):
    with pytest.raises(error) as caught:
        mt.backtest_stats_stock_daily(*args)
    if text is not None:
        assert str(caught.value) == text


def test_stats_errors_of_the_frame():
    with pytest.raises(IndexError):
        mt.backtest_stats_stock_daily(EMPTY_DF_RESULT.copy())
    with pytest.raises(KeyError):
        mt.backtest_stats_stock_daily(result_frame(FLAT).drop(columns="HIGHWATERMARK"))


# ---- chart -------------------------------------------------------------------------------------------

FIVE_ROW_NAMES = ["가격", "매수", "매도", "잔고수량", "잔고가치", "실현손익", "총자산가치", "최고자산가치", "최종손익", ""]


def test_chart_structure():
    df = result_frame(TRADES)
    fig = mt.backtest_plot_stock_daily(df)
    assert [t.name for t in fig.data] == FIVE_ROW_NAMES
    assert [t.type for t in fig.data] == ["scatter"] * 5 + ["bar", "scatter", "scatter", "bar", "scatter"]
    assert {t.xaxis for t in fig.data} == {"x5"}
    assert [t.yaxis for t in fig.data] == ["y", "y", "y", "y2", "y3", "y4", "y5", "y5", "y5", "y5"]
    layout = fig.layout
    assert layout.title.text == "백테스트 결과: 005930, 2023-01-02~2023-01-06"
    assert (layout.height, layout.width, layout.title.x, layout.title.y) == (800, None, 0.5, 0.98)
    assert (layout.showlegend, layout.hovermode) == (False, "x unified")
    assert (layout.uniformtext.minsize, layout.uniformtext.mode) == (12, "show")
    assert layout.xaxis.showticklabels is False
    assert (layout.xaxis5.showticklabels, layout.xaxis5.tickformat, layout.xaxis5.hoverformat) == (
        True, "%Y-%m-%d", "%Y-%m-%d")
    assert layout.yaxis2.dtick == "L1"
    assert [getattr(layout, f"yaxis{n}").tickformat for n in ("", 3, 4, 5)] == [",d"] * 4
    assert [a.text for a in layout.annotations] == ["가격", "잔고수량", "잔고가치", "실현손익", "총자산가치"]
    domains = [getattr(layout, f"yaxis{n}").domain for n in ("", 2, 3, 4, 5)]
    heights = [round(top - bottom, 6) for bottom, top in domains]
    assert heights[0] / heights[1] == pytest.approx(2.0) and heights[4] / heights[0] == pytest.approx(1.5)

    price, buy, sell, position, stock_value, real_profit, total, high, last, marks = fig.data
    assert list(buy.y) == [10_000] and list(sell.y) == [11_000, 9_000]
    assert buy.marker.symbol == "triangle-up" and buy.marker.color == "#DC143C" and buy.marker.size == 12
    assert sell.marker.symbol == "triangle-down" and sell.marker.color == "#00008B"
    assert (buy.marker.line.color, buy.marker.line.width) == ("white", 1)
    assert position.line.shape == "hv" and position.fill == "tozeroy" and position.fillcolor == "lightgray"
    assert list(stock_value.y) == [100_000, 120_000, 55_000, 18_000, 19_000]
    assert list(real_profit.text) == ["", "", "5,000", "-3,000", ""]
    assert list(real_profit.marker.color) == ["#00008B", "#00008B", "#DC143C", "#00008B", "#00008B"]
    assert (real_profit.width, real_profit.textposition, real_profit.cliponaxis) == (432000000, "outside", False)
    assert high.line.dash == "dash" and high.line.color == "#DC143C" and total.line.color == "#000000"
    assert list(last.base) == [1_000_000] and list(last.y) == [1_000] and last.width == 864000000
    assert list(last.text) == ["최종수익: 1,000"] and list(last.marker.color) == ["#DC143C"]
    assert list(marks.y) == [1_020_000, 1_000_000]
    assert list(marks.text) == ["최고자산가치: 1,020,000", "MDD: -20,000"]
    assert list(marks.textposition) == ["top center", "bottom center"]
    assert pd.Timestamp(marks.x[0]) == pd.Timestamp("2023-01-03")


def test_chart_of_a_total_frame_and_of_flat_results():
    df = result_frame(TRADES)
    df["SYMBOL"] = pd.array(["TOTAL"] * 5, dtype="string")
    fig = mt.backtest_plot_stock_daily(df, "합계", None, 600)
    assert [t.name for t in fig.data] == FIVE_ROW_NAMES[4:]
    assert {t.xaxis for t in fig.data} == {"x3"}
    assert [t.yaxis for t in fig.data] == ["y", "y2", "y3", "y3", "y3", "y3"]
    assert [a.text for a in fig.layout.annotations] == ["잔고가치", "실현손익", "총자산가치"]
    assert fig.layout.title.text == "합계" and fig.layout.width == 600 and fig.layout.yaxis2.tickformat == ",d"

    flat = mt.backtest_plot_stock_daily(result_frame(FLAT), "")
    assert flat.layout.title.text == ""
    assert all(math.isnan(v) for v in flat.data[4].y)
    assert list(flat.data[8].text) == ["최종수익: 0"] and list(flat.data[8].marker.color) == ["#00008B"]

    losing = [(d, {**v, "PROFIT": -12_345}) for d, v in FLAT]
    assert list(mt.backtest_plot_stock_daily(result_frame(losing)).data[8].text) == ["최종손실: -12,345"]


@pytest.mark.parametrize("kwargs, error, text", [
    ({"height": 0}, ValueError, "height: 양수가 아님"),
    ({"height": -1, "width": 0}, ValueError, "height: 양수가 아님"),
    ({"width": 0}, ValueError, "width: 양수가 아님"),
    ({"height": True}, TypeError, "Argument 'height' has incorrect type (expected int, got bool)"),
    ({"height": 800.0}, TypeError, "Argument 'height' has incorrect type (expected int, got float)"),
    ({"width": np.int64(3)}, TypeError, "Argument 'width' has incorrect type"),
    ({"title": 1}, TypeError, "Argument 'title' has incorrect type (expected str, got int)"),
])
def test_chart_argument_errors(kwargs, error, text):
    with pytest.raises(error) as caught:
        mt.backtest_plot_stock_daily(result_frame(FLAT), **kwargs)
    assert text in str(caught.value)


def test_chart_of_an_empty_frame_fails_before_the_size_checks():
    with pytest.raises(KeyError):
        mt.backtest_plot_stock_daily(EMPTY_DF_RESULT.copy(), height=0)
