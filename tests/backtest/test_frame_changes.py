"""A trading function may change the frames it is shown; the run carries every
change into the next day exactly as when each day's update is called with the
frames (the frames road). Each kind of change is run three ways and compared:
as it runs, with the update rebound (called by name with frames every day), and
with the daily step rebound as well (every day stepped on frames)."""

import logging
import uuid

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade as mt

pytestmark = [pytest.mark.filterwarnings(f"ignore::ordane.types.{name}")
              for name in ("OrdaneNotAllowLoan", "OrdaneNotAllowShort", "OrdaneUpperLimit", "OrdaneLowerLimit")]

CODE = "103140"
START, END = "20230102", "20230113"  # ten trading days; 2023-01-04 is a limit-up day
ORDERS = [5, 3, 4, 0, -6, 2, 0, -3, 7, 0]


def unchanged(r, p):
    pass


def in_place_cash(r, p):
    r.loc[len(r) - 1, "CASH"] += 1_000


FIRST_ROW_CASH = 2_000_000


def first_row_cash(r, p):
    r.loc[0, "CASH"] = FIRST_ROW_CASH  # the next update derives the initial cash from it


def append_row(r, p):
    r.loc[len(r)] = r.iloc[-1]


def drop_first_rows(r, p):
    r.drop(r.index[:2], inplace=True)


def sort_descending(r, p):
    r.sort_values("DATE", ascending=False, inplace=True)


def add_column(r, p):
    r["NOTE"] = 0.5


def drop_column(r, p):
    del r["SLIPPAGE"]


def replace_column(r, p):
    r["CASH"] = r["CASH"] * 2


def change_dtype(r, p):
    r["QTY"] = r["QTY"].astype(float)


def edit_symbol(r, p):
    r.loc[0, "SYMBOL"] = "999999"


def halve_lot(r, p):
    if len(p):
        p.loc[0, "QTY"] //= 2


def drop_lot(r, p):
    p.drop(p.index[:1], inplace=True)


def add_lot(r, p):
    p.loc[len(p)] = [pd.Timestamp("2022-12-29"), CODE, 3, 100, 300, 0, True]


def kill_lot(r, p):
    if len(p):
        p.loc[0, "NOT_DELETE"] = False


def position_column(r, p):
    p["MEMO"] = 1.0


CHANGES = [unchanged, in_place_cash, first_row_cash, append_row, drop_first_rows, sort_descending, add_column,
           drop_column, replace_column, change_dtype, edit_symbol, halve_lot, drop_lot, add_lot, kill_lot,
           position_column]


def trading_function(change, day):
    """Trades the fixed orders and makes `change` to the frames it is shown on `day` (counted from 0)."""
    def trade(symbol, date, df_result, df_position, logger):
        k = len(trade.days)
        trade.days.append(date)
        if k == day:
            change(df_result, df_position)
        return ORDERS[k]

    trade.days = []
    return trade


@pytest.fixture
def prices(sandbox, monkeypatch):
    """The period's prices fetched once from the sandbox; each price request of the runs is then served
    from them in memory, so that many runs stay quick."""
    frame = mt.daily_stock(CODE, START, END)
    days = frame["DATE"].dt.date

    def daily_stock(symbol, start_date, end_date):
        start, end = mt._date2dt(start_date), mt._date2dt(end_date)
        rows = frame[(days >= start) & (days <= end)].reset_index(drop=True)
        if rows.empty:
            raise ValueError("데이터 없음")
        return rows

    monkeypatch.setattr(mt, "daily_stock", daily_stock)
    return frame


def run(func, logger):
    return mt.backtest_stock_daily(CODE, func, START, END, 3_000_000, True, broker_fee_percent=0.015,
                                   exchange_fee_percent=0.0036396, trade_tax_percent=0.2, slippage_tick=1,
                                   return_position=True, logger=logger)


def outcome(func, monkeypatch, rebind):
    """The frames (or the error) and the log lines of a run, with the names in `rebind` rebound."""
    original = {name: getattr(mt, name) for name in rebind}
    for name in rebind:
        monkeypatch.setattr(mt, name, lambda _f=original[name], **kw: _f(**kw))
    logger = logging.getLogger(f"ordane-bt-road-{uuid.uuid4().hex}")
    logger.propagate = False
    lines = []
    logger.addHandler(type("Keep", (logging.Handler,), {"emit": lambda self, rec: lines.append(rec.getMessage())})())
    try:
        result = run(func, logger)
    except Exception as error:  # the roads must fail alike too
        result = (type(error), str(error))
    finally:
        for name in rebind:
            monkeypatch.setattr(mt, name, original[name])
    return result, lines


ROADS = [("backtest_update_stock_daily",), ("backtest_update_stock_daily", "_backtest_update_stock_daily")]


def assert_same(ours, theirs):
    (got, got_lines), (want, want_lines) = ours, theirs
    assert got_lines == want_lines
    if isinstance(want[0], type):
        assert got == want
        return
    for a, b in zip(got, want):
        pd.testing.assert_frame_equal(a, b)


@pytest.mark.parametrize("day", [1, 6])
@pytest.mark.parametrize("change", CHANGES, ids=lambda f: f.__name__)
def test_each_change_is_carried_as_on_the_frames_road(prices, monkeypatch, change, day):
    ours = outcome(trading_function(change, day), monkeypatch, ())
    for road in ROADS:
        assert_same(ours, outcome(trading_function(change, day), monkeypatch, road))
    if change is unchanged:
        df = ours[0][0]
        assert len(df) == 10 and (df["QTY"] != 0).sum() >= 5  # the runs compared do trade
    if change is first_row_cash:
        # The change stays. On day 1 the first row is the last one: that day's update starts from its cash.
        df = ours[0][0]
        assert df["CASH"].iloc[0] == FIRST_ROW_CASH
        if day == 1:
            assert df["CASH"].iloc[1] == FIRST_ROW_CASH + df["CASHFLOW"].iloc[1]


def test_frames_shown_are_new_each_day_and_stay_as_they_were(prices):
    shown = []

    def keep(symbol, date, df_result, df_position, logger):
        shown.append((df_result, df_position, df_result.copy(), df_position.copy()))
        if len(shown) == 5:
            # A frame of an earlier day is no longer the run's: changing it changes nothing.
            shown[2][0].loc[0, "CASH"] = -1
            shown[2][0].drop(columns="PRICE", inplace=True)
        return 1

    df, _ = mt.backtest_stock_daily(CODE, keep, START, END, 10**7, return_position=True)
    assert len({id(s[0]) for s in shown}) == len({id(s[1]) for s in shown}) == len(shown) == 10
    for k, (r, p, r_then, p_then) in enumerate(shown):
        if k != 2:
            pd.testing.assert_frame_equal(r, r_then)
            pd.testing.assert_frame_equal(p, p_then)
        if k and k != 2:
            pd.testing.assert_frame_equal(r, df.iloc[:k], check_index_type=False)
    assert df["CASH"].iloc[0] > 0 and "PRICE" in df


# ---- trades too large for 64 bits ----------------------------------------------------------

def step(order, price, init_cash, allow_loan, log, slippage_tick=0):
    r, p = mt.EMPTY_DF_RESULT.copy(), mt.EMPTY_DF_POSITION.copy()
    return mt._backtest_update_stock_daily(
        date_dt=pd.Timestamp("2023-01-02").date(), symbol=CODE, order=order, price=price, df_result=r,
        df_position=p, init_cash=init_cash, trade_close=False, allow_loan=allow_loan, broker_fee_percent=0.0,
        exchange_fee_percent=0.0, trade_tax_percent=0.0, slippage_tick=slippage_tick, logger=log)


BIG_CASH = 2**63 - 1
AFFORDABLE = BIG_CASH // 10_000  # its amount stays below 2**63 and below the cash


@pytest.mark.parametrize("order, price, init_cash, slippage_tick, traded", [
    (10**15, 10_000, 10**9, 0, 0),            # worth 10**19: refused, not an overflow
    (10**14, 10_000, 10**9, 0, 0),            # worth 10**18: refused, as it always was
    (AFFORDABLE, 10_000, BIG_CASH, 0, AFFORDABLE),   # just below 2**63 won: bought
    (AFFORDABLE + 1, 10_000, BIG_CASH, 0, 0),        # just above the cash, beyond 64 bits: refused
    (1, 10_000, 10**9, 10**30, 0),            # slippage ticks beyond 64 bits: unaffordable
])
def test_unaffordable_trades_beyond_64_bits_are_refused(log, caught, order, price, init_cash, slippage_tick, traded):
    r, p = step(order, price, init_cash, False, log, slippage_tick)
    assert list(r["ORDER"]) == [order] and list(r["QTY"]) == [traded]
    assert list(p["QTY"]) == ([traded] if traded else [])
    if not traded:
        assert r["CASH"].iloc[0] == init_cash
        assert [w.category.__name__ for w in caught] == ["OrdaneNotAllowLoan"]


def test_a_loan_beyond_64_bits_fails_clearly(log):
    with pytest.raises(OverflowError, match="too large to convert"):
        step(10**15, 10_000, 10**9, True, log)


def test_runs_go_on_after_a_buy_beyond_64_bits(sandbox, log):
    orders = pd.DataFrame({"DATE": pd.to_datetime(["20230103", "20230105"]), "ORDER": [10**15, 1]})
    df = mt.backtest_stock_daily(CODE, orders, START, END, 10**7, logger=log)
    assert len(df) == 10 and list(df.set_index("DATE").loc[orders["DATE"], "QTY"]) == [0, 1]
    df = mt.backtest_stock_daily(CODE, lambda symbol, date, df_result, df_position, logger: 10**15, START, END,
                                 10**7, logger=log)
    assert len(df) == 10 and (df["QTY"] == 0).all()
    r, p = mt.backtest_update_stock_daily(CODE, 10**15, "20230103", init_cash=10**7, logger=log)
    assert list(r["QTY"]) == [0] and p.empty
