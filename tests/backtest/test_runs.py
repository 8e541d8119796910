"""The whole-period run, on an order frame and with a trading function, against the sandbox."""

import datetime as dt
import math
import warnings

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import monotrade as mt
from ordane.analysis.stock.backtest.const import EMPTY_DF_POSITION, EMPTY_DF_RESULT
from ordane.types import OrdaneInvalidSymbol
from ordane.utils import ticksize
from sandbox import data

# Refused trades warn; here they are expected and only their rows are checked.
pytestmark = [pytest.mark.filterwarnings(f"ignore::ordane.types.{name}")
              for name in ("OrdaneNotAllowLoan", "OrdaneNotAllowShort", "OrdaneUpperLimit", "OrdaneLowerLimit")]

CODE = "103140"  # KOSPI; upper limit forced on 2023-01-04
HIST = "/stock/m001/hist_info"
EXAMPLE = pd.DataFrame({"DATE": ["20230102", "20230111"], "ORDER": [1, -1]})


def lines(logger, level=None):
    """The texts of the `log` fixture's lines, of one level or all."""
    return [text for lv, text in logger.lines.records if level is None or lv == level]


def orders(rows):
    return pd.DataFrame(rows, columns=["DATE", "ORDER"]).astype({"ORDER": np.int64})


def closes(code, start, end):
    return {pd.Timestamp(r["DATE"]): r for r in data.daily_rows(code, start, end)}


# ---- prologue and order-frame validation, in the order of the checks ----------------------------------

def frame(**columns):
    return pd.DataFrame(columns)


@pytest.mark.parametrize("kwargs, text", [
    (dict(order=[1], init_cash=-1), "초기 현금이 음수"),
    (dict(order=EXAMPLE, broker_fee_percent=-0.1, exchange_fee_percent=-0.1), "증권사 수수료율이 음수"),
    (dict(order=EXAMPLE, exchange_fee_percent=-0.1, trade_tax_percent=-1), "유관기관 수수료율이 음수"),
    (dict(order=EXAMPLE, trade_tax_percent=-0.2), "증권양도세율이 음수"),
    (dict(order=[1]), "order 인수는 데이터프레임이나 함수이어야 함"),
    (dict(order=None), "order 인수는 데이터프레임이나 함수이어야 함"),
    (dict(order=frame(ORDER=[1])), "날짜 열 'DATE' 없음"),
    (dict(order=frame(X=[1])), "날짜 열 'DATE' 없음"),
    (dict(order=frame(DATE=["20230102"])), "수문수량 열 'ORDER' 없음"),
    (dict(order=frame(DATE=["20230102"], ORDER=[1.0])), "주문수량 열 형식이 정수가 아님"),
    (dict(order=frame(DATE=["20230102"], ORDER=[True])), "주문수량 열 형식이 정수가 아님"),
    (dict(order=frame(DATE=["2023-99-99"], ORDER=[1])),
     "날짜 열 형식이 datetime64[ns] 또는 to_datetime 함수로 변환가능한 문자열이 아님"),
    (dict(order=frame(DATE=["20230102", "20230102"], ORDER=[1, 2])), "중복된 날짜가 존재"),
    (dict(order=frame(DATE=["20230102", "20230107"], ORDER=[1, 2]), start_date="20230102",
          end_date="20230103"), "주말인 날짜가 존재"),
    (dict(order=frame(DATE=np.array(["2023-01-02"], dtype="datetime64[s]"), ORDER=[1])),
     "start_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함"),
    (dict(order=frame(DATE=np.array(["2023-01-02"], dtype="datetime64[s]"), ORDER=[1]), start_date="20230102"),
     "end_date가 None이면 DATE열은 문자열 또는 datetime64[ns]형이어야 함"),
])
def test_argument_checks_in_order(sandbox, kwargs, text):
    with pytest.raises(ValueError) as caught:
        mt.backtest_stock_daily(CODE, **kwargs)
    assert str(caught.value) == text
    assert sandbox.requests_to(HIST) == []


def test_date_conversion_error_keeps_its_cause_and_the_callers_frame(sandbox):
    df_order = frame(DATE=["not a date"], ORDER=[1])
    with pytest.raises(ValueError) as caught:
        mt.backtest_stock_daily(CODE, df_order)
    assert caught.value.__context__ is not None and caught.value.__cause__ is None
    assert list(df_order["DATE"]) == ["not a date"]


@pytest.mark.parametrize("failure, raised", [(OverflowError, ValueError), (KeyboardInterrupt, KeyboardInterrupt)])
def test_only_errors_of_the_date_conversion_become_the_runs_error(sandbox, monkeypatch, failure, raised):
    class Pandas:
        def __getattr__(self, name):
            return getattr(pd, name)

        def to_datetime(self, values):
            raise failure("conversion")

    monkeypatch.setattr(mt, "pd", Pandas())
    with pytest.raises(raised) as caught:
        mt.backtest_stock_daily(CODE, frame(DATE=["20230102"], ORDER=[1]))
    assert type(caught.value) is raised
    if raised is ValueError:
        assert type(caught.value.__context__) is failure


def test_order_on_a_weekday_holiday_is_a_plain_exception(sandbox):
    df_order = frame(DATE=["20230228", "20230301", "20230302"], ORDER=[1, 1, -1])
    with pytest.raises(Exception) as caught:
        mt.backtest_stock_daily(CODE, df_order, init_cash=10**7)
    assert type(caught.value) is Exception and str(caught.value) == "주문 데이터프레임에 주문 불가능 날자 포함"
    # At the edge of the period the holiday order is dropped and the run starts on the next trading day.
    df = mt.backtest_stock_daily(CODE, frame(DATE=["20230301", "20230303"], ORDER=[1, 1]), init_cash=10**7)
    assert list(df["DATE"]) == [pd.Timestamp("2023-03-02"), pd.Timestamp("2023-03-03")]
    assert list(df["QTY"]) == [0, 1]


# ---- shapes and the invalid stock code --------------------------------------------------------------

@pytest.mark.parametrize("return_position, return_logger", [(False, False), (False, 1), ("x", False), (True, True)])
def test_result_shapes(sandbox, log, return_position, return_logger):
    def shape(df_result, df_position):
        items = (df_result,) + ((df_position,) if return_position else ()) + ((log,) if return_logger else ())
        return items[0] if len(items) == 1 else items

    kwargs = dict(return_position=return_position, return_logger=return_logger, logger=log)
    valid = mt.backtest_stock_daily(CODE, EXAMPLE, **kwargs)
    df_result, df_position = mt.backtest_stock_daily(CODE, EXAMPLE, return_position=True, logger=log)
    expected = shape(df_result, df_position)
    if isinstance(expected, tuple):
        assert type(valid) is tuple and len(valid) == len(expected)
        for got, want in zip(valid, expected):
            if isinstance(want, pd.DataFrame):
                pd.testing.assert_frame_equal(got, want)
            else:
                assert got is want
    else:
        pd.testing.assert_frame_equal(valid, expected)

    # An unknown code returns None in place of each frame, before any other check or request.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        sandbox.clear()
        invalid = mt.backtest_stock_daily("999999", 5, init_cash=-1, **kwargs)
    assert invalid == shape(None, None)
    assert sandbox.requests_to(HIST) == []
    assert [(w.category, str(w.message)) for w in caught] == [
        (OrdaneInvalidSymbol, "존재하지 않는 주식 종목 단축코드: 999999")]
    assert lines(log, "WARNING")[-1] == "<OrdaneInvalidSymbol> 존재하지 않는 주식 종목 단축코드: 999999"


# ---- the order-frame mode ---------------------------------------------------------------------------

def test_documentation_example_makes_two_updates(sandbox, monkeypatch):
    calls = []
    original = mt.backtest_update_stock_daily

    def recorder(**kwargs):
        calls.append(kwargs)
        return original(**kwargs)

    monkeypatch.setattr(mt, "backtest_update_stock_daily", recorder)
    df_order = EXAMPLE.copy()
    df = mt.backtest_stock_daily(CODE, df_order, close_on_end=True)
    assert list(df_order["DATE"]) == ["20230102", "20230111"]  # the caller's frame is untouched
    assert [list(c) for c in calls] == [[
        "symbol", "order", "date", "df_result", "df_position", "init_cash", "trade_close", "allow_loan",
        "broker_fee_percent", "exchange_fee_percent", "trade_tax_percent", "slippage_tick", "use_notadj",
        "logger"]] * 2
    assert [(c["date"], c["order"], c["trade_close"]) for c in calls] == [
        (pd.Timestamp("2023-01-02"), 1, False), (pd.Timestamp("2023-01-11"), -1, True)]
    assert type(calls[0]["date"]) is pd.Timestamp and type(calls[0]["order"]) is int
    assert type(calls[0]["broker_fee_percent"]) is float
    # One request for the period, one per update; every trading day has a row, nothing traded without cash.
    assert len(sandbox.requests_to(HIST)) == 3
    assert len(df) == 8 and list(df["QTY"]) == [0] * 8


def test_native_run_equals_the_update_called_by_name(sandbox, monkeypatch):
    rng = np.random.default_rng(3)
    days = list(closes(CODE, "20220103", "20221230"))
    picked = sorted(rng.choice(len(days), 60, replace=False))
    df_order = orders([(days[i], int(q)) for i, q in zip(picked, rng.integers(-30, 40, 60)) if q])
    kwargs = dict(start_date="20220103", end_date="20221230", init_cash=5_000_000, close_on_end=True,
                  broker_fee_percent=0.015, exchange_fee_percent=0.0036396, trade_tax_percent=0.2,
                  slippage_tick=1, return_position=True)
    native = mt.backtest_stock_daily(CODE, df_order, **kwargs)
    native_requests = len(sandbox.requests_to(HIST))
    original = mt.backtest_update_stock_daily
    monkeypatch.setattr(mt, "backtest_update_stock_daily", lambda **kw: original(**kw))
    sandbox.clear()
    by_name = mt.backtest_stock_daily(CODE, df_order, **kwargs)
    pd.testing.assert_frame_equal(native[0], by_name[0])
    pd.testing.assert_frame_equal(native[1], by_name[1])
    assert native_requests == len(sandbox.requests_to(HIST)) == 1 + len(set(df_order["DATE"]) | {days[0], days[-1]})


# ---- the initial-cash helper, called by name on every update that has rows --------------------------

TWO_ORDERS = orders([(pd.Timestamp("2023-01-05"), 3), (pd.Timestamp("2023-01-10"), -1)])
PERIOD = dict(start_date="20230105", end_date="20230112")  # 01-05 to 01-12: six trading days


def test_initial_cash_from_a_rebound_helper_must_be_an_int_on_a_native_run(sandbox, monkeypatch):
    asked = []

    def half_won(df_result):
        asked.append(list(df_result["DATE"]))
        return 1.5

    monkeypatch.setattr(mt, "calc_init_cash_from_df_result", half_won)
    with pytest.raises(TypeError) as caught:
        mt.backtest_stock_daily(CODE, TWO_ORDERS, init_cash=10**7, **PERIOD)
    assert str(caught.value) == "Expected int, got float"
    # The first update has no rows to ask about; the second date's update asks and is refused
    # before its price request.
    assert asked == [[pd.Timestamp("2023-01-05")]]
    assert len(sandbox.requests_to(HIST)) == 2  # the period's, the first update's


@pytest.mark.parametrize("mode", ["order frame", "trading function"])
def test_a_rebound_initial_cash_helper_sees_every_update_that_has_rows(sandbox, monkeypatch, mode):
    quantities = {d.date(): int(q) for d, q in zip(TWO_ORDERS["DATE"], TWO_ORDERS["ORDER"])}
    order = TWO_ORDERS if mode == "order frame" else (
        lambda symbol, date, df_result, df_position, logger: quantities.get(date, 0))
    kwargs = dict(init_cash=10**7, broker_fee_percent=0.015, return_position=True, **PERIOD)
    native = mt.backtest_stock_daily(CODE, order, **kwargs)
    real, asked = mt.calc_init_cash_from_df_result, []

    def recorder(df_result):
        asked.append(list(df_result["DATE"]))
        return real(df_result)

    monkeypatch.setattr(mt, "calc_init_cash_from_df_result", recorder)
    watched = mt.backtest_stock_daily(CODE, order, **kwargs)
    for ours, theirs in zip(watched, native):
        pd.testing.assert_frame_equal(ours, theirs)
    days = list(native[0]["DATE"])
    assert len(days) == 6 and list(native[0]["QTY"]) == [3, 0, 0, -1, 0, 0]
    # each update after the first is asked about the rows of the updates before it
    updates = [days[0], days[3], days[5]] if mode == "order frame" else days
    assert asked == [[d for d in days if d <= before] for before in updates[:-1]]


def test_one_year_against_hand_computed_trades(sandbox, log):
    prices = closes(CODE, "20220103", "20221230")
    days = list(prices)
    buy1, buy2, sell = days[20], days[60], days[150]
    assert all(prices[d]["CHG_TYPE"] not in (1, 4, 6, 8) for d in (buy1, buy2, sell))
    df_order = orders([(buy1, 100), (buy2, 50), (sell, -120)])
    broker, exchange, tax, init_cash = 0.015, 0.0036396, 0.2, 30_000_000
    df, df_position = mt.backtest_stock_daily(
        CODE, df_order, "20220103", "20221230", init_cash, False, False, broker, exchange, tax, 1, True,
        logger=log)

    def fees(amount):
        return math.ceil(amount * broker * 0.01) + math.ceil(amount * exchange * 0.01)

    p1, p2, p3 = (prices[d]["CLOSE"] for d in (buy1, buy2, sell))
    t1, t2, t3 = p1 + ticksize(p1), p2 + ticksize(p2), p3 - ticksize(p3, up=False)
    cash1 = init_cash - 100 * t1 - fees(100 * t1)
    cash2 = cash1 - 50 * t2 - fees(50 * t2)
    proceeds = 120 * t3 - fees(120 * t3) - math.ceil(120 * t3 * tax * 0.01)
    cash3 = cash2 + proceeds
    last = prices[days[-1]]["CLOSE"]

    assert len(df) == len(days) and list(df["DATE"]) == days
    rows = df.set_index("DATE")
    assert list(rows.loc[[buy1, buy2, sell], "QTY"]) == [100, 50, -120]
    assert list(rows.loc[[buy1, buy2, sell], "TRADE_PRICE"]) == [t1, t2, t3]
    assert list(rows.loc[[buy1, buy2, sell], "CASH"]) == [cash1, cash2, cash3]
    # First in, first out: the whole first lot and 20 of the second.
    assert rows.loc[sell, "REAL_PROFIT"] == proceeds - (100 * t1 + 20 * t2)
    assert rows.loc[sell, "AVG_PRICE"] == float(t2) and rows.loc[sell, "POSITION"] == 30
    assert df["TOTAL_VALUE"].iloc[-1] == cash3 + 30 * last
    assert df["PROFIT"].iloc[-1] == cash3 + 30 * last - init_cash
    assert list(df_position["QTY"]) == [30] and df_position["DATE"].iloc[0] == buy2
    assert (df["QTY"] != 0).sum() == 3 and len(lines(log, "INFO")) == len(days)


def test_empty_order_frame_with_dates_and_extra_columns(sandbox):
    empty = pd.DataFrame({"DATE": pd.Series([], dtype="datetime64[ns]"), "ORDER": pd.Series([], dtype=np.int64)})
    df = mt.backtest_stock_daily(CODE, empty, "20230102", "20230106", 1_000_000)
    assert len(df) == 5 and (df["QTY"] == 0).all() and len(sandbox.requests_to(HIST)) == 3
    noted = orders([(pd.Timestamp("2023-01-03"), 2)]).assign(NOTE="memo")
    plain = mt.backtest_stock_daily(CODE, orders([(pd.Timestamp("2023-01-03"), 2)]), "20230102", "20230106", 10**6)
    pd.testing.assert_frame_equal(mt.backtest_stock_daily(CODE, noted, "20230102", "20230106", 10**6), plain)


# ---- the trading-function mode ----------------------------------------------------------------------

def trade(symbol, date, df_result, df_position, logger):
    return 0


@pytest.mark.parametrize("func, text", [
    (lambda symbol, date, df_result, df_position: 0, "order 함수의 인수개수가 5 미만"),
    (lambda a, b, c, d, e: 0, "order 함수의 첫번째 인수이름이 symbol 아님"),
    (lambda symbol, day, df_result, df_position, logger: 0, "order 함수의 두번째 인수이름이 date 아님"),
    (lambda symbol, date, result, df_position, logger: 0, "order 함수의 세번째 인수이름이 df_result 아님"),
    (lambda symbol, date, df_result, position, logger: 0, "order 함수의 네번째 인수이름이 df_position 아님"),
    (lambda symbol, date, df_result, df_position, log: 0, "order 함수의 다섯번째 인수이름이 logger 아님"),
])
def test_trading_function_parameter_names(sandbox, func, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        mt.backtest_stock_daily(CODE, func, "20230102", "20230106")


@pytest.mark.parametrize("start, end, text", [
    (None, "20230106", "주문정보가 함수인 경우 반드시 날짜 입력"),
    ("20230102", None, "주문정보가 함수인 경우 반드시 날짜 입력"),
    ("20230106", "20230102", "시작일이 종료일보다 나중"),
])
def test_trading_function_dates(sandbox, start, end, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        mt.backtest_stock_daily(CODE, trade, start, end)
    assert sandbox.requests_to(HIST) == []


def test_trading_function_sees_dates_and_the_runs_frames(sandbox, log):
    seen = []

    def buy_one(symbol, date, df_result, df_position, logger, extra=None):
        seen.append((symbol, date, df_result, df_position, logger))
        return 1

    df, df_position = mt.backtest_stock_daily(CODE, buy_one, "20221231", "20230108", 10**7, True,
                                              return_position=True, logger=log)
    # A Saturday start begins on the next trading day; a Sunday end moves to the last one, with a line.
    assert [s[1] for s in seen] == [dt.date(2023, 1, d) for d in (2, 3, 4, 5, 6)]
    assert all(type(s[1]) is dt.date and s[0] == CODE and s[4] is log for s in seen)
    assert "종료일 수정: 2023-01-08 -> 2023-01-06" in lines(log, "INFO")
    first = seen[0]
    pd.testing.assert_frame_equal(first[2], EMPTY_DF_RESULT)
    pd.testing.assert_frame_equal(first[3], EMPTY_DF_POSITION)
    assert [len(s[2]) for s in seen] == [0, 1, 2, 3, 4]
    # The frames shown on day k are the frames the update of day k receives: the last day's are the result's.
    assert seen[-1][2]["POSITION"].iloc[-1] == 3  # 2023-01-04 is a limit-up day: that buy is refused
    assert list(df["QTY"]) == [1, 1, 0, 1, -3] and df_position.empty
    # N trading days: one request for the period and one per day.
    assert len(sandbox.requests_to(HIST)) == 6


def test_trading_function_decides_each_day_before_its_update(sandbox):
    seen = []

    def day_number(symbol, date, df_result, df_position, logger):
        seen.append((pd.Timestamp(date), list(df_result["DATE"])))
        return len(seen)  # day k orders k shares

    df = mt.backtest_stock_daily(CODE, day_number, "20230109", "20230113", 10**8)
    days = list(df["DATE"])
    assert [day for day, _ in seen] == days and len(days) == 5
    # on day k the function sees the rows of days 1 to k-1, and its order is row k's
    assert [rows for _, rows in seen] == [days[:k] for k in range(5)]
    assert list(df["ORDER"]) == list(df["QTY"]) == [1, 2, 3, 4, 5]


@pytest.mark.parametrize("end, moved", [("20230115", True), ("20230114", True), ("20230113", False)])
def test_trading_function_end_date_moves_to_the_last_trading_day(sandbox, log, end, moved):
    def buy_one(symbol, date, df_result, df_position, logger):
        return 1

    df = mt.backtest_stock_daily(CODE, buy_one, "20230109", end, 10**7, True, logger=log)
    assert list(df["DATE"]) == list(pd.bdate_range("2023-01-09", "2023-01-13"))
    # the liquidation that close_on_end asks for lands on the end as moved
    assert list(df["QTY"]) == [1, 1, 1, 1, -4] and df["POSITION"].iloc[-1] == 0
    line = f"종료일 수정: {end[:4]}-{end[4:6]}-{end[6:]} -> 2023-01-13"
    assert (line in lines(log, "INFO")) is moved


@pytest.mark.parametrize("value", [True, 1.0, np.int64(1), None])
def test_trading_function_must_return_an_int(sandbox, value):
    with pytest.raises(TypeError, match=r"Argument 'order' has incorrect type \(expected int, got "):
        mt.backtest_stock_daily(CODE, lambda symbol, date, df_result, df_position, logger: value,
                                "20230102", "20230106", 10**6)


def test_trading_function_period_without_trading_day(sandbox):
    called = []
    with pytest.raises(ValueError, match="^데이터 없음$"):
        mt.backtest_stock_daily(CODE, lambda symbol, date, df_result, df_position, logger: called.append(1) or 0,
                                "20230107", "20230108")
    assert called == []
