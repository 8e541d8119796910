"""The per-date update over the sandbox: its request, its days, its refusals,
its check order and what it leaves of the caller's frames."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade
from ordane.analysis.stock.backtest.corpevents import handle_stock_split
from ordane.types import OrdaneInvalidSymbol, OrdaneLowerLimit, OrdaneUpperLimit
from sandbox import data

ADMIN = data.ADMIN_CODE  # limit up on 2023-01-05, limit down on 2023-01-09, halted 2023-01-16..18
KOSPI_HIST = "/stock/m001/hist_info"
update = monotrade.backtest_update_stock_daily


def hist_requests(sandbox):
    return [(r.form["sdate"], r.form["edate"]) for r in sandbox.requests_to(KOSPI_HIST)]


@pytest.fixture
def started(sandbox, log):
    """A backtest of the administrative issue holding 100 shares after 2023-01-03."""
    r, p = update(ADMIN, 100, "20230103", init_cash=1_000_000, logger=log)
    sandbox.clear()
    log.lines.records.clear()
    return r, p


def test_first_call_and_a_gap(sandbox, log):
    r, p = update(ADMIN, 100, "20230103", init_cash=1_000_000, logger=log)
    assert hist_requests(sandbox) == [("20230103", "20230103")]
    assert len(r) == 1 and r["QTY"].tolist() == [100] and r["CASH"].tolist() == [1_000_000 - 135_800]
    before = (r.copy(), p.copy())
    r2, p2 = update(ADMIN, -40, dt.date(2023, 1, 6), r, p, init_cash=5, logger=log)
    assert hist_requests(sandbox)[1:] == [("20230103", "20230106")]
    assert r2["DATE"].dt.day.tolist() == [3, 4, 5, 6] and r2["ORDER"].tolist() == [100, 0, 0, -40]
    # the initial cash comes from the frame, not from the argument
    assert r2["HIGHWATERMARK"].iloc[1] >= 1_000_000 and r2["PROFIT"].iloc[-1] == r2["TOTAL_VALUE"].iloc[-1] - 1_000_000
    pd.testing.assert_frame_equal(r, before[0])
    pd.testing.assert_frame_equal(p, before[1])


def test_limit_days_refuse_their_direction(started, log, caught):
    r, p = started
    r, p = update(ADMIN, 10, "20230105", r, p, logger=log)  # limit up: the buy is refused
    assert r["QTY"].tolist()[-1] == 0 and r["ORDER"].tolist()[-1] == 0  # the step gets order 0
    r, p = update(ADMIN, -10, "20230106", r, p, logger=log)  # an ordinary day: sold
    r, p = update(ADMIN, -10, "20230109", r, p, logger=log)  # limit down: the sell is refused
    assert r["QTY"].tolist()[-2:] == [-10, 0]
    limits = [(w.category, str(w.message)) for w in caught if w.category in (OrdaneUpperLimit, OrdaneLowerLimit)]
    assert limits == [(OrdaneUpperLimit, f"상한가 주식 종목 단축코드: {ADMIN}"),
                      (OrdaneLowerLimit, f"하한가 주식 종목 단축코드: {ADMIN}")]
    warnings_logged = [m for level, m in log.lines.records if level == "WARNING"]
    assert warnings_logged == [f"[2023-01-05] <OrdaneUpperLimit> 상한가 주식 종목 단축코드: {ADMIN}",
                               f"[2023-01-09] <OrdaneLowerLimit> 하한가 주식 종목 단축코드: {ADMIN}"]
    # a sell on a limit-up day and a buy on a limit-down day go through
    r2, _ = update(ADMIN, -10, "20230105", *started, logger=log)
    r3, _ = update(ADMIN, 10, "20230109", *started, logger=log)
    assert r2["QTY"].iloc[-1] == -10 and r3["QTY"].iloc[-1] == 10


def test_short_sale_and_loan_refused_end_to_end(started, log, caught):
    r, p = update(ADMIN, -101, "20230104", *started, logger=log)  # 100 held
    r, p = update(ADMIN, 1_000, "20230106", r, p, logger=log)  # about 1.9 million, with 0.86 million cash
    assert r["ORDER"].tolist()[1:] == [-101, 0, 1_000] and r["QTY"].tolist()[1:] == [0, 0, 0]
    assert [w.category.__name__ for w in caught] == ["OrdaneNotAllowShort", "OrdaneNotAllowLoan"]
    assert [m for level, m in log.lines.records if level == "WARNING"] == [
        "[2023-01-04] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼",
        "[2023-01-06] <OrdaneNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유"]


def test_a_trading_halt(started, sandbox, log):
    r, p = update(ADMIN, 0, "20230113", *started, logger=log)
    with pytest.raises(ValueError, match="^해당 날짜의 주식 가격이 존재하지 않음$"):
        update(ADMIN, 5, "20230118", r, p, logger=log)
    r, p = update(ADMIN, 5, "20230119", r, p, logger=log)  # the first day after the halt
    assert r["DATE"].iloc[-2:].dt.day.tolist() == [13, 19] and r["QTY"].iloc[-1] == 5
    with pytest.raises(ValueError, match="^데이터 없음$"):  # a first call on a halted day
        update(ADMIN, 5, "20230117", logger=log)


def test_a_split_between_updates(sandbox, log):
    code = data.SPLIT_CODE
    r, p = update(code, 10, "20210611", init_cash=20_000_000, use_notadj=True, logger=log)
    assert r["PRICE"].iloc[0] == 1_162_000
    p = handle_stock_split(data.SPLIT_RATIO, p)
    r, p = update(code, 0, "20210614", r, p, use_notadj=True, logger=log)
    assert (r["POSITION"].iloc[-1], r["PRICE"].iloc[-1], r["AVG_PRICE"].iloc[-1]) == (100, 116_600, 116_200.0)
    assert r["TOTAL_VALUE"].iloc[-1] == r["CASH"].iloc[-1] + 100 * 116_600


def test_check_order(started, sandbox, log, caught):
    r, p = started
    for symbol in (ADMIN, "999999"):  # the date is tested before the stock code
        for date in ("20230103", "20230102"):
            with pytest.raises(ValueError, match="^date 값이 과거임$"):
                update(symbol, 0, date, r, p, logger=log)
    assert hist_requests(sandbox) == [] and caught == []
    # frames whose rows are not in date order: the latest date counts
    shuffled = pd.concat([update(ADMIN, 0, "20230104", r, p, logger=log)[0].iloc[::-1]], ignore_index=True)
    with pytest.raises(ValueError, match="^date 값이 과거임$"):
        update(ADMIN, 0, "20230104", shuffled, p, logger=log)


def test_unknown_code(sandbox, log, caught):
    r, p, logger = update("999999", 5, "20230103", logger=log, return_logger="yes")
    assert r.empty and list(r.columns) == list(monotrade.EMPTY_DF_RESULT.columns) and p is None and logger is log
    assert [(w.category, str(w.message)) for w in caught] == [(OrdaneInvalidSymbol, "존재하지 않는 주식 종목 단축코드: 999999")]
    assert log.lines.records == [("WARNING", "[2023-01-03] <OrdaneInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999")]
    assert hist_requests(sandbox) == []
    given_r, given_p = update(ADMIN, 1, "20230103", init_cash=100_000, logger=log)
    r, p = update("999999", 0, "20230104", given_r, given_p, logger=log)
    assert r is not given_r and p is not given_p
    pd.testing.assert_frame_equal(r, given_r)
    pd.testing.assert_frame_equal(p, given_p)


class Recorder:
    """Stands in for the daily step: records its keywords and runs the real one."""

    def __init__(self, step):
        self.step, self.calls = step, []

    def __call__(self, *args, **kwargs):
        assert args == ()
        self.calls.append(kwargs)
        return self.step(**kwargs)


def test_each_day_goes_through_the_step_by_name(started, monkeypatch, log):
    r, p = started
    native = update(ADMIN, -30, "20230106", r, p, trade_close=True, slippage_tick=1, broker_fee_percent=0.015,
                    logger=log)
    recorder = Recorder(monotrade._backtest_update_stock_daily)
    monkeypatch.setattr(monotrade, "_backtest_update_stock_daily", recorder)
    rebound = update(ADMIN, -30, "20230106", r, p, trade_close=True, slippage_tick=1, broker_fee_percent=0.015,
                     logger=log)
    assert [list(k) for k in recorder.calls] == [[
        "symbol", "order", "date_dt", "price", "df_result", "df_position", "init_cash", "trade_close", "allow_loan",
        "broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick", "logger"]] * 3
    assert [(k["order"], k["trade_close"], k["date_dt"], type(k["price"])) for k in recorder.calls] == [
        (0, False, dt.date(2023, 1, 4), int), (0, False, dt.date(2023, 1, 5), int), (-30, True, dt.date(2023, 1, 6), int)]
    assert {k["init_cash"] for k in recorder.calls} == {1_000_000}
    for ours, theirs in zip(native, rebound):
        pd.testing.assert_frame_equal(ours, theirs)


def prices(rows):
    """An in-memory daily price frame: (day of January 2023, CLOSE, CLOSE_NOTADJ, CHG_TYPE)."""
    return pd.DataFrame({
        "DATE": pd.to_datetime([f"2023-01-{d:02d}" for d, *_ in rows]),
        "SYMBOL": pd.array([ADMIN] * len(rows), dtype="string"),
        "CLOSE": np.array([c for _, c, _, _ in rows], dtype=np.int64),
        "CHG_TYPE": np.array([t for *_, t in rows], dtype=np.int64),
        "CLOSE_NOTADJ": np.array([n for _, _, n, _ in rows], dtype=np.int64),
    })


@pytest.mark.parametrize("chg_type, order, refused", [(6, 5, OrdaneUpperLimit), (8, -5, OrdaneLowerLimit),
                                                      (6, -5, None), (8, 5, None), (3, 5, None)])
def test_quoted_limits_and_unadjusted_prices(monkeypatch, log, caught, chg_type, order, refused):
    frame = prices([(2, 1_000, 2_000, 3), (3, 1_100, 2_200, chg_type)])
    asked = []

    def daily_stock(symbol, start, end):
        asked.append((symbol, start, end))
        days = frame["DATE"].dt.date
        return frame[(days >= start) & (days <= end)].reset_index(drop=True)

    monkeypatch.setattr(monotrade, "daily_stock", daily_stock)
    r, p = update(ADMIN, 10, "20230102", init_cash=100_000, use_notadj=True, logger=log)
    r, p = update(ADMIN, order, "20230103", r, p, use_notadj=True, logger=log)
    assert asked == [(ADMIN, dt.date(2023, 1, 2), dt.date(2023, 1, 2)), (ADMIN, dt.date(2023, 1, 2), dt.date(2023, 1, 3))]
    assert r["PRICE"].tolist() == [2_000, 2_200]
    assert r["QTY"].iloc[-1] == (0 if refused else order)
    assert [w.category for w in caught] == ([refused] if refused else [])


def test_an_error_in_the_loop_leaves_the_frames(started, monkeypatch, log):
    r, p = started
    before = (r.copy(), p.copy())

    def ticksize(price, up=True):
        raise RuntimeError("no tick")

    monkeypatch.setattr(monotrade, "ticksize", ticksize)
    with pytest.raises(RuntimeError, match="no tick"):
        update(ADMIN, -5, "20230106", r, p, logger=log)
    pd.testing.assert_frame_equal(r, before[0])
    pd.testing.assert_frame_equal(p, before[1])
    assert log.lines.messages[:2] and all("2023-01-06" not in m for m in log.lines.messages)


@pytest.mark.parametrize("value, error", [
    (1.5, TypeError("Expected int, got float")),
    (None, TypeError("Argument 'init_cash' has incorrect type (expected int, got NoneType)")),
])
def test_initial_cash_of_the_frame_must_be_an_int(started, monkeypatch, log, value, error):
    monkeypatch.setattr(monotrade, "calc_init_cash_from_df_result", lambda df: value)
    with pytest.raises(type(error)) as info:
        update(ADMIN, 0, "20230104", *started, logger=log)
    assert str(info.value) == str(error)


@pytest.mark.parametrize("change, message", [
    (dict(order=True), "Argument 'order' has incorrect type (expected int, got bool)"),
    (dict(order=np.int64(1)), "Argument 'order' has incorrect type (expected int, got numpy.int64)"),
    (dict(init_cash=1.0), "Argument 'init_cash' has incorrect type (expected int, got float)"),
    (dict(slippage_tick=None), "Argument 'slippage_tick' has incorrect type (expected int, got NoneType)"),
    (dict(loglevel=1.0), "Argument 'loglevel' has incorrect type (expected int, got float)"),
    (dict(broker_fee_percent="1", order=True), "must be real number, not str"),
])
def test_binding(sandbox, change, message):
    with pytest.raises(TypeError) as info:
        update(ADMIN, **{"date": "20230103", **change})
    assert str(info.value) == message
    assert sandbox.requests == []


def test_integer_percent_and_logger_result(sandbox, log):
    out = update(ADMIN, 1, "20230103", init_cash=10_000, broker_fee_percent=1, logger=log, return_logger=1)
    assert len(out) == 3 and out[2] is log and out[0]["FEE"].iloc[0] == 14  # 1,358 x 1 %, rounded up


@pytest.mark.parametrize("columns", [
    dict(CLOSE="float64", CLOSE_NOTADJ="float64", CHG_TYPE="float64"),
    dict(CLOSE="object", CLOSE_NOTADJ="object", CHG_TYPE="object"),
    dict(CLOSE="int32", CHG_TYPE="uint8"),
    dict(DATE="datetime64[s]"),
    dict(DATE="object"),
], ids=["float", "object", "narrow-int", "seconds", "timestamps"])
def test_price_columns_of_any_dtype_give_the_same_backtest(sandbox, monkeypatch, log, caught, columns):
    # Day 4 is an upper-limit day: the buy there is refused whatever the dtype of CHG_TYPE.
    reference = prices([(2, 1_000, 1_000, 3), (3, 1_100, 1_100, 2), (4, 1_200, 1_200, 1), (5, 1_150, 1_150, 5)])
    given = reference.copy()
    for name, dtype in columns.items():
        values = given[name].to_numpy().astype(dtype) if dtype != "object" else given[name].astype(object)
        given[name] = pd.Series(values) if dtype != "datetime64[s]" else pd.Series(values, dtype=dtype)

    def runs(frame):
        def daily_stock(symbol, start, end):
            days = frame["DATE"].map(lambda d: d.date() if hasattr(d, "date") else d)
            return frame[(days >= start) & (days <= end)].reset_index(drop=True)

        monkeypatch.setattr(monotrade, "daily_stock", daily_stock)
        r, p = update(ADMIN, 10, "20230102", init_cash=100_000, logger=log)
        r, p = update(ADMIN, 5, "20230104", r, p, logger=log)
        return update(ADMIN, -5, "20230105", r, p, logger=log)

    expected = runs(reference)
    got = runs(given)
    for ours, theirs in zip(got, expected):
        pd.testing.assert_frame_equal(ours, theirs)
    assert got[0]["PRICE"].tolist() == [1_000, 1_100, 1_200, 1_150]
    assert got[0]["QTY"].tolist() == [10, 0, 0, -5]
    assert [w.category for w in caught] == [OrdaneUpperLimit, OrdaneUpperLimit]
