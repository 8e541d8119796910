"""The daily trading step: costs, refusals, first-in-first-out lots, valuation,
its frames, warnings and log lines."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade
from ordane.types import OrdaneNotAllowLoan, OrdaneNotAllowShort

from .conftest import empty_frames

# The refusals are warnings by design; the tests that care record them.
pytestmark = pytest.mark.filterwarnings("ignore::UserWarning")

D = [dt.date(2023, 1, 2) + dt.timedelta(days=i) for i in range(10)]
NO_COSTS = (0.0, 0.0, 0.0, 0)


def run(log, days, init_cash=1_000_000, allow_loan=False, costs=NO_COSTS, frames=None):
    """Steps through (price, order[, trade_close]) days from empty frames; returns the last frames."""
    r, p = frames or empty_frames()
    for i, day in enumerate(days):
        price, order, *close = day
        r, p = monotrade._backtest_update_stock_daily(
            D[i], "005930", order, price, r, p, init_cash, bool(close and close[0]), allow_loan, *costs, log)
    return r, p


def last(r):
    return r.iloc[-1].to_dict()


CASES = {
    "nothing on the first day": (
        [(10_000, 0)], {},
        dict(QTY=0, TRADE_PRICE=0, CASH=1_000_000, POSITION=0, AVG_PRICE=0.0, HIST_VALUE=0, STOCK_VALUE=0,
             TOTAL_VALUE=1_000_000, PROFIT=0, HIGHWATERMARK=1_000_000, DRAWDOWN=0)),
    "buy": (
        [(10_000, 10)], {},
        dict(QTY=10, TRADE_PRICE=10_000, CASH=900_000, POSITION=10, AVG_PRICE=10_000.0, HIST_VALUE=100_000,
             TOTAL_VALUE=1_000_000, REAL_PROFIT=0, CASHFLOW=-100_000)),
    "sell the whole holding": (
        [(10_000, 10), (11_000, -10)], {},
        dict(QTY=-10, POSITION=0, AVG_PRICE=0.0, HIST_VALUE=0, UNREAL_PROFIT=0, REAL_PROFIT=10_000,
             CASH=1_010_000, PROFIT=10_000, HIGHWATERMARK=1_010_000)),
    "short sale refused whole": (
        [(10_000, 10), (10_000, -11)], {},
        dict(ORDER=-11, QTY=0, TRADE_PRICE=0, POSITION=10, CASH=900_000)),
    "loan refused": (
        [(10_000, 101)], {},
        dict(ORDER=101, QTY=0, TRADE_PRICE=0, CASH=1_000_000, POSITION=0)),
    "a buy that spends the cash to 0 is no loan": (
        [(10_000, 100)], {},
        dict(QTY=100, CASH=0, POSITION=100, TOTAL_VALUE=1_000_000)),
    "loan allowed": (
        [(10_000, 101)], dict(allow_loan=True),
        dict(QTY=101, CASH=-10_000, POSITION=101, TOTAL_VALUE=1_000_000)),
    # 7 x (7,192 / 7) is 7,191.999... in double precision: truncated, not rounded
    "book value of the holding truncated": (
        [(1_000, 3), (1_048, 4)], {},
        dict(POSITION=7, AVG_PRICE=7_192 / 7, HIST_VALUE=7_191, STOCK_VALUE=7_336, UNREAL_PROFIT=145)),
    "liquidation ignores the order": (
        [(10_000, 7), (10_000, 3, True)], {},
        dict(ORDER=3, QTY=-7, POSITION=0, CASH=1_000_000)),
    "liquidation with nothing held": (
        [(10_000, 5, True)], {},
        dict(ORDER=5, QTY=0, POSITION=0)),
    # at 5,000 the step up is 10 and the step down 5
    "slippage on a buy": (
        [(5_000, 10)], dict(costs=(0.0, 0.0, 0.0, 1)),
        dict(TRADE_PRICE=5_010, SLIPPAGE=100, CASH=949_900, AVG_PRICE=5_010.0, STOCK_VALUE=50_000,
             UNREAL_PROFIT=-100)),
    "slippage on a sell": (
        [(5_000, 10), (5_000, -10)], dict(costs=(0.0, 0.0, 0.0, 1)),
        dict(TRADE_PRICE=4_995, SLIPPAGE=50, CASHFLOW=49_950, REAL_PROFIT=-150, CASH=999_850)),
    # (10,000 x 0.07) x 0.01 is 7.000000000000001 in double precision: 8
    "fee rounded up at 0.07 %": (
        [(10_000, 1)], dict(costs=(0.07, 0.0, 0.0, 0)),
        dict(FEE=8, CASHFLOW=-10_008, CASH=989_992, REAL_PROFIT=-8, TOTAL_VALUE=999_992, DRAWDOWN=8)),
    "a one-share buy at 1 pays a fee of 1": (
        [(1, 1)], dict(costs=(0.015, 0.0, 0.0, 0)),
        dict(FEE=1, CASHFLOW=-2)),
    "first high-water mark is the initial cash, even below the day's value": (
        [(5_000, 10)], dict(costs=(0.0, 0.0, 0.0, -1)),
        dict(TRADE_PRICE=4_990, TOTAL_VALUE=1_000_100, HIGHWATERMARK=1_000_000, DRAWDOWN=-100)),
}


@pytest.mark.parametrize("days, options, expected", CASES.values(), ids=CASES.keys())
def test_one_day(log, days, options, expected):
    r, _ = run(log, days, **options)
    row = last(r)
    assert {k: row[k] for k in expected} == expected


def test_fifo_across_lots(log):
    r, p = run(log, [(10_000, 10), (12_000, 10)])
    given = p.copy()
    r, p = monotrade._backtest_update_stock_daily(D[2], "005930", -15, 13_000, r, given, 0, False, False,
                                                   *NO_COSTS, log)
    row = last(r)
    assert (row["REAL_PROFIT"], row["POSITION"], row["AVG_PRICE"], row["CASH"]) == (35_000, 5, 12_000.0, 975_000)
    assert (row["STOCK_VALUE"], row["UNREAL_PROFIT"], row["HIST_VALUE"]) == (65_000, 5_000, 60_000)
    assert p[["DATE", "QTY", "TRADE_PRICE", "HIST_VALUE"]].values.tolist() == [[pd.Timestamp(D[1]), 5, 12_000, 60_000]]
    # the step rewrites the lots it matched in the frame it was given
    assert given["NOT_DELETE"].tolist() == [False, True] and given["QTY"].tolist() == [10, 5]
    r, p = monotrade._backtest_update_stock_daily(D[3], "005930", 0, 13_000, r, p, 0, False, False, *NO_COSTS, log)
    assert last(r)["AVG_PRICE"] == 12_000.0


def test_partly_sold_lot_keeps_its_share_of_the_fee(log):
    r, p = run(log, [(10_000, 3)], costs=(0.0333, 0.0, 0.0, 0))  # 30,000 x 0.0333 % = 9.99: fee 10
    assert p["FEE"].tolist() == [10]
    r, p = monotrade._backtest_update_stock_daily(D[1], "005930", -1, 10_000, r, p, 0, False, False, *NO_COSTS, log)
    assert p[["QTY", "HIST_VALUE", "FEE"]].values.tolist() == [[2, 20_000, 6]]


def test_costs_and_their_single_tick_call(log, monkeypatch):
    calls = []

    def ticksize(price, up=True):
        calls.append((price, up))
        return 100

    monkeypatch.setattr(monotrade, "ticksize", ticksize)
    costs = (0.015, 0.0036396, 0.2, 1)
    r, p = run(log, [(50_000, 10)], init_cash=1_501_095, costs=costs)
    assert [last(r)[k] for k in ("TRADE_PRICE", "FEE", "TRADE_TAX", "CASHFLOW", "CASH")] == \
        [50_100, 95, 0, -501_095, 1_000_000]
    assert last(r)["REAL_PROFIT"] == -95 and p["FEE"].tolist() == [95]
    r, p = run(log, [(50_000, -10)], costs=costs, frames=(r, p))
    assert [last(r)[k] for k in ("TRADE_PRICE", "FEE", "TRADE_TAX", "CASHFLOW", "CASH")] == \
        [49_900, 94, 998, 497_908, 1_497_908]
    run(log, [(50_000, 0)], costs=costs, frames=(r, p))
    assert calls == [(50_000, True), (50_000, False)]


def test_frames_are_typed_and_numbered(log):
    r, p = run(log, [(10_000, 10), (11_000, 5), (9_000, -12)])
    assert r.index.equals(pd.RangeIndex(3)) and p.index.equals(pd.RangeIndex(1))
    assert str(r["SYMBOL"].dtype) == "string" and str(p["SYMBOL"].dtype) == "string"
    expected = {c: t for c, t in monotrade.EMPTY_DF_RESULT.dtypes.items()}
    expected["SYMBOL"] = pd.StringDtype()
    assert r.dtypes.to_dict() == expected
    assert p["NOT_DELETE"].dtype == bool and p["DATE"].dtype == "datetime64[ns]"
    assert monotrade.EMPTY_DF_RESULT.empty and monotrade.EMPTY_DF_POSITION.empty


def test_warnings_and_lines_in_order(log, caught):
    # a loan taken earlier, then a refused sell on a day without the loan allowed
    r, p = run(log, [(10_000, 101)], allow_loan=True)
    log.lines.records.clear()
    caught.clear()
    monotrade._backtest_update_stock_daily(D[1], "005930", -200, 10_000, r, p, 0, False, False, *NO_COSTS, log)
    assert [(w.category, str(w.message)) for w in caught] == [
        (OrdaneNotAllowShort, "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"),
        (OrdaneNotAllowLoan, "융자 금지 오류: 매매가능 현금 미보유"),
    ]
    assert log.lines.records == [
        ("WARNING", "[2023-01-03] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"),
        ("WARNING", "[2023-01-03] <OrdaneNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유"),
        ("INFO", "[2023-01-03] 종목: 005930, 주문전 보유수량:    101 주문수량:   -200, 매매수량:      0, "
                 "주문후 보유수량:    101"),
    ]


@pytest.mark.parametrize("order, text", [(0, "     0"), (1234, " 1,234"), (1_234_567, "1,234,567"), (-5, "    -5")])
def test_day_line_numbers(log, order, text):
    run(log, [(1, order)], init_cash=10**7, allow_loan=True)
    assert log.lines.messages[-1] == (f"[2023-01-02] 종목: 005930, 주문전 보유수량:      0 주문수량: {text}, "
                                      f"매매수량: {'     0' if order < 0 else text}, 주문후 보유수량: "
                                      f"{'     0' if order < 0 else text}")


def test_liquidation_line_comes_first(log):
    run(log, [(10_000, 7), (10_000, 3, True)])
    assert log.lines.messages[-2:] == [
        "정리 매매: 주문수량 무시하고 잔고 매도",
        "[2023-01-03] 종목: 005930, 주문전 보유수량:      7 주문수량:      3, 매매수량:     -7, 주문후 보유수량:      0",
    ]


DAYS = [(10_000, 10), (12_000, 10), (13_000, -15), (12_500, 0), (11_000, 4), (11_500, -9)]


def test_frames_of_other_dtypes_take_the_pandas_path(log):
    """Frames outside the schema (here float prices and 32-bit lots) give the same
    figures, each column in the dtype it was given."""
    costs = (0.015, 0.0036396, 0.2, 1)
    native_r, native_p = run(log, DAYS, costs=costs)
    r, p = run(log, DAYS[:1], costs=costs)
    for i, (price, order) in enumerate(DAYS[1:], start=1):
        r = r.astype({"PRICE": np.float64})
        p = p.astype({"QTY": np.int32})
        r, p = monotrade._backtest_update_stock_daily(D[i], "005930", order, price, r, p, 1_000_000, False, False,
                                                       *costs, log)
        assert r["PRICE"].dtype == np.float64 and p["QTY"].dtype == np.int32
    pd.testing.assert_frame_equal(r.astype({"PRICE": np.int64}), native_r)
    pd.testing.assert_frame_equal(p.astype({"QTY": np.int64}), native_p)


@pytest.mark.parametrize("change, error", [
    (dict(order=True), "Argument 'order' has incorrect type (expected int, got bool)"),
    (dict(price=np.int64(5)), "Argument 'price' has incorrect type (expected int, got numpy.int64)"),
    (dict(init_cash=1.0), "Argument 'init_cash' has incorrect type (expected int, got float)"),
    (dict(symbol=None), "Argument 'symbol' has incorrect type (expected str, got NoneType)"),
    (dict(broker_fee_percent="0.1"), "must be real number, not str"),
])
def test_binding(log, change, error):
    r, p = empty_frames()
    args = dict(date_dt=D[0], symbol="005930", order=1, price=1, df_result=r, df_position=p, init_cash=10,
                trade_close=False, allow_loan=False, broker_fee_percent=0.0, exchange_fee_percent=0.0,
                trade_tax_percent=0.0, slippage_tick=0, logger=log)
    with pytest.raises(TypeError, match=error.replace("(", r"\(").replace(")", r"\)")):
        monotrade._backtest_update_stock_daily(**{**args, **change})
    with pytest.raises(TypeError, match=r"takes exactly 14 positional arguments \(2 given\)"):
        monotrade._backtest_update_stock_daily(D[0], "005930")


def test_frames_road_appends_the_columns_a_given_frame_lacks_in_its_row_order(log):
    """The one-row frame the road appends has its own column order (FEE ... CASH before POSITION and
    AVG_PRICE): a given result frame that lacks columns gets them after its own, in that order."""
    r, p = run(log, [(10_000, 10)])
    r = r.drop(columns=["DRAWDOWN", "POSITION", "FEE"])
    r, p = monotrade._backtest_update_stock_daily(D[1], "005930", 5, 10_000, r, p, 0, False, False, *NO_COSTS, log)
    assert list(r.columns)[-3:] == ["FEE", "POSITION", "DRAWDOWN"]
    kept = [c for c in monotrade.EMPTY_DF_RESULT.columns if c not in ("DRAWDOWN", "POSITION", "FEE")]
    assert list(r.columns)[:-3] == kept
    assert r["POSITION"].iloc[-1] == 15 and r["FEE"].iloc[-1] == 0 and r["DRAWDOWN"].iloc[-1] == 0


def test_frames_follow_the_string_option_at_each_call(log):
    """Text columns take the dtype "string" means when the frames are made, the option changed
    between calls included (an unusable storage fails as pandas fails)."""
    def symbol_dtype():
        return run(log, [(10_000, 1)])[0]["SYMBOL"].dtype

    assert symbol_dtype() == pd.StringDtype("python")
    with pd.option_context("mode.string_storage", "pyarrow"):
        try:
            expected = pd.StringDtype()
        except ImportError:
            with pytest.raises(ImportError):
                symbol_dtype()
        else:
            assert symbol_dtype() == expected
    assert symbol_dtype() == pd.StringDtype("python")
