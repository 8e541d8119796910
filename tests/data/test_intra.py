"""ordane.data.stock.intra: order book, stock ticks and bars, index bars and ticks."""

import datetime as dt
import inspect
import math

import numpy as np
import pandas as pd
import pytest

import ordane.data.stock.intra as intra
from ordane._utils import _date2dt
from sandbox import data, replies, service

KOSPI, KOSDAQ = data.KOSPI, data.KOSDAQ
KOSPI_CODE = "103140"      # listed in the KOSPI stock directory only
KOSDAQ_CODE = "263750"     # listed in the KOSDAQ stock directory only
UNLISTED = "999999"
UNLISTED_MESSAGE = f'symbol="{UNLISTED}" : 알 수 없는 종목코드입니다'
INTERVAL_MESSAGE = 'interval 인수는 "10S", "1M" 두 가지만 가능.'
PAST_10S_MESSAGE = "과거일자는 10초 데이터를 제공하지 않음"

BAR_COLUMNS = ["DATETIME", "DATE", "TIME", "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME",
               "AMOUNT", "VOLUME_ACC", "AMOUNT_ACC", "CHG", "CHG_PCT", "CHG_TYPE"]
QUOTE_LABELS = ["ISIN", "SYMBOL"] + [
    f"{kind}{n}" for n in range(1, 11) for kind in ("ASK", "BID", "ASKQTY", "BIDQTY")
] + ["ASKQTY", "BIDQTY", "ASKQTY_CHG", "BIDQTY_CHG"]
STOCK_TICK_COLUMNS = ["SYMBOL", "SERIAL", "SESSION", "TIME", "PRICE", "CHG", "CHG_PCT", "CHG_TYPE",
                      "VOLUME", "VOLUME_ACC", "AMOUNT_ACC", "TRADE_TYPE", "ASK", "BID", "ASKQTY",
                      "BIDQTY", "MARKETCAP"]
INDEX_TICK_COLUMNS = ["SYMBOL", "SESSION", "TIME", "PRICE", "CHG", "CHG_PCT", "CHG_TYPE", "VOLUME",
                      "AMOUNT", "VOLUME_ACC", "AMOUNT_ACC", "MARKETCAP"]


def market_message(value):
    return f'market="{value}" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.'


def payloads(sandbox, path):
    return [r.payload for r in sandbox.requests_to(path)]


def service_paths(sandbox):
    """Paths of the requests other than the directory requests of the market lookup."""
    return [r.path for r in sandbox.requests if not r.path.endswith("/code_info")]


@pytest.fixture
def no_lookup(monkeypatch):
    """Replaces the module's market lookup with one that must not be reached."""
    def lookup(symbol):
        raise AssertionError("market lookup reached")
    monkeypatch.setattr(intra, "get_stock_market", lookup)


@pytest.fixture
def api_results(monkeypatch):
    """Records what the module hands to call_api and the frames it gets back."""
    calls = []
    real = intra.call_api

    def recording(*args, **kwargs):
        result = real(*args, **kwargs)
        calls.append((args, kwargs, result))
        return result

    monkeypatch.setattr(intra, "call_api", recording)
    return calls


# --- the module ---------------------------------------------------------------------

def test_module_attributes_and_definition_order():
    assert intra.__module_order__ == 4
    assert intra.__all__ == ["intra_stock", "quote_stock", "trade_stock", "intra_index",
                             "intra_kospi_index", "intra_kosdaq_index", "trade_index"]
    names = [n for n in vars(intra) if not n.startswith("__")]
    assert names == ["dt", "Literal", "np", "pd", "DATE_IN", "_date2dt", "call_api",
                     "get_stock_market", "_quote_stock", "quote_stock", "_trade_stock",
                     "trade_stock", "_intra_stock_10s", "_intra_stock_1m", "intra_stock",
                     "_intra_index", "intra_kospi_index", "intra_kosdaq_index", "intra_index",
                     "trade_index"]
    assert intra.dt is dt and intra.np is np and intra.pd is pd


LIT = "Literal['10S', '1M']"


@pytest.mark.parametrize("name, signature", [
    ("_quote_stock", "(url: 'str', symbol: 'str') -> 'pd.Series'"),
    ("quote_stock", "(symbol: 'str') -> 'pd.Series'"),
    ("_trade_stock", "(url: 'str', symbol: 'str', count: 'int', order: 'str') -> 'pd.DataFrame'"),
    ("trade_stock", "(symbol: 'str', count: 'int', loc: 'str' = 'last') -> 'pd.DataFrame'"),
    ("_intra_stock_10s", "(url: 'str', symbol: 'str') -> 'pd.DataFrame'"),
    ("_intra_stock_1m", "(url: 'str', symbol: 'str', date: 'DATE_IN') -> 'pd.DataFrame'"),
    ("intra_stock", f"(symbol: 'str', date: 'DATE_IN' = None, interval: \"{LIT}\" = '1M') -> 'pd.DataFrame'"),
    ("_intra_index", f"(url: 'str', symbol: 'str', interval: \"{LIT}\" = '1M') -> 'pd.DataFrame'"),
    ("intra_kospi_index", f"(symbol: 'str', interval: \"{LIT}\" = '1M') -> 'pd.DataFrame'"),
    ("intra_kosdaq_index", f"(symbol: 'str', interval: \"{LIT}\" = '1M') -> 'pd.DataFrame'"),
    ("intra_index", f"(market: 'str', symbol: 'str', interval: \"{LIT}\" = '1M') -> 'pd.DataFrame'"),
    ("trade_index", "(market: 'str', symbol: 'str') -> 'pd.DataFrame'"),
])
def test_signatures(name, signature):
    func = getattr(intra, name)
    assert str(inspect.signature(func)) == signature
    assert func.__module__ == "ordane.data.stock.intra"
    assert func.__doc__


def test_symbol_entry_shared_by_every_request_builder(sandbox, api_results):
    intra.quote_stock(KOSPI_CODE)
    intra.quote_stock(KOSPI_CODE)
    intra.trade_stock(KOSPI_CODE, 3)
    intra.intra_stock(KOSPI_CODE)
    intra.intra_stock(KOSPI_CODE, interval="10S")
    intra.intra_kospi_index("1")
    intra.trade_index(KOSPI, "1")
    lists = [kwargs["column_info"] for _, kwargs, _ in api_results]
    assert len(lists) == 7
    symbol_entries = [next(e for e in lst if e[1] == "SYMBOL") for lst in lists]
    assert symbol_entries[0] == ("F16013", "SYMBOL", "string")
    assert all(e is symbol_entries[0] for e in symbol_entries)
    # The ISIN entry is a start-up constant too; the others are built per call.
    assert lists[0][0] is lists[1][0]
    assert lists[0][2] == lists[1][2] and lists[0][2] is not lists[1][2]


@pytest.mark.parametrize("call, builder, args, kwargs", [
    (lambda: intra.quote_stock(KOSDAQ_CODE), "_quote_stock", ("/stock/m003/hoga_info", KOSDAQ_CODE), {}),
    (lambda: intra.trade_stock(KOSPI_CODE, 5), "_trade_stock", ("/stock/m001/tick_info", KOSPI_CODE, 5, "DESC"), {}),
    (lambda: intra.trade_stock(KOSDAQ_CODE, count=3, loc="open"), "_trade_stock",
     ("/stock/m003/tick_info", KOSDAQ_CODE, 3, "ASC"), {}),
    (lambda: intra.intra_stock(KOSPI_CODE), "_intra_stock_1m", ("/stock/m001/intra_date", KOSPI_CODE, None), {}),
    (lambda: intra.intra_stock(KOSDAQ_CODE, "20230102"), "_intra_stock_1m",
     ("/stock/m003/intra_date", KOSDAQ_CODE, "20230102"), {}),
    (lambda: intra.intra_stock(KOSDAQ_CODE, interval="10S"), "_intra_stock_10s",
     ("/stock/m003/intra_info", KOSDAQ_CODE), {}),
    (lambda: intra.intra_kospi_index("2"), "_intra_index", ("/stock/m002/intra_info", "2"), {"interval": "1M"}),
    (lambda: intra.intra_kosdaq_index("2", None), "_intra_index", ("/stock/m004/intra_info", "2"),
     {"interval": None}),
    (lambda: intra.intra_index(KOSPI, "13", "10S"), "intra_kospi_index", ("13", "10S"), {}),
    (lambda: intra.intra_index(KOSDAQ, "15"), "intra_kosdaq_index", ("15", "1M"), {}),
])
def test_dispatch_hands_over_and_returns_the_result_itself(sandbox, monkeypatch, call, builder, args, kwargs):
    seen = []
    result = object()
    monkeypatch.setattr(intra, builder, lambda *a, **k: seen.append((a, k)) or result)
    assert call() is result
    assert seen == [(args, kwargs)]
    assert service_paths(sandbox) == []


# --- argument errors (nothing is looked up or sent) ---------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: intra.quote_stock(5930), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra.quote_stock(None), "Argument 'symbol' has incorrect type (expected str, got NoneType)"),
    (lambda: intra._quote_stock(1, 1), "Argument 'url' has incorrect type (expected str, got int)"),
    (lambda: intra.trade_stock(KOSPI_CODE, True), "Argument 'count' has incorrect type (expected int, got bool)"),
    (lambda: intra.trade_stock(KOSPI_CODE, 1.0), "Argument 'count' has incorrect type (expected int, got float)"),
    (lambda: intra.trade_stock(KOSPI_CODE, "10"), "Argument 'count' has incorrect type (expected int, got str)"),
    (lambda: intra.trade_stock(KOSPI_CODE, np.int64(10)),
     "Argument 'count' has incorrect type (expected int, got numpy.int64)"),
    (lambda: intra.trade_stock(KOSPI_CODE, 0, None), "Argument 'loc' has incorrect type (expected str, got NoneType)"),
    (lambda: intra._trade_stock("/u", KOSPI_CODE, 1, None),
     "Argument 'order' has incorrect type (expected str, got NoneType)"),
    (lambda: intra.intra_stock(5930, interval="bad"), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra._intra_stock_1m("/u", 1, None), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra.intra_index(None, 1), "Argument 'market' has incorrect type (expected str, got NoneType)"),
    (lambda: intra.intra_index(KOSPI, 1), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra.intra_kosdaq_index(1), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra.trade_index(None, "1"), "Argument 'market' has incorrect type (expected str, got NoneType)"),
    (lambda: intra.trade_index(KOSPI, 1), "Argument 'symbol' has incorrect type (expected str, got int)"),
    (lambda: intra.quote_stock(), "quote_stock() takes exactly 1 positional argument (0 given)"),
    (lambda: intra.quote_stock(KOSPI_CODE, "x"), "quote_stock() takes exactly 1 positional argument (2 given)"),
    (lambda: intra.trade_stock(KOSPI_CODE), "trade_stock() takes at least 2 positional arguments (1 given)"),
    (lambda: intra.trade_stock(KOSPI_CODE, 1, "last", 1),
     "trade_stock() takes at most 3 positional arguments (4 given)"),
    (lambda: intra._intra_stock_1m("/u", KOSPI_CODE),
     "_intra_stock_1m() takes exactly 3 positional arguments (2 given)"),
    (lambda: intra.trade_index(KOSPI), "trade_index() takes exactly 2 positional arguments (1 given)"),
    (lambda: intra.trade_index(KOSPI, "1", "1M"), "trade_index() takes exactly 2 positional arguments (3 given)"),
    (lambda: intra.intra_index(KOSPI, "1", interval="1M", market=KOSPI),
     "intra_index() got multiple values for keyword argument 'market'"),
    (lambda: intra.intra_stock(KOSPI_CODE, day=None), "intra_stock() got an unexpected keyword argument 'day'"),
])
def test_type_and_binding_errors_before_any_lookup(sandbox, no_lookup, call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert sandbox.requests == []


@pytest.mark.parametrize("count, loc, message", [
    (0, "last", "count는 양의 정수"),
    (-5, "open", "count는 양의 정수"),
    (-(2 ** 70), "last", "count는 양의 정수"),
    (0, "bad", "count는 양의 정수"),          # count is tested before loc
    (10, "LAST", "loc는 문자열 open 또는 last"),
    (10, "Open", "loc는 문자열 open 또는 last"),
    (10, "", "loc는 문자열 open 또는 last"),
    (10, "last ", "loc는 문자열 open 또는 last"),
])
def test_trade_stock_values_tested_before_the_lookup(sandbox, no_lookup, count, loc, message):
    with pytest.raises(ValueError) as info:
        intra.trade_stock(UNLISTED, count, loc)
    assert str(info.value) == message
    assert sandbox.requests == []


@pytest.mark.parametrize("call", [
    lambda: intra.quote_stock(UNLISTED),
    lambda: intra.trade_stock(UNLISTED, 10),
    lambda: intra.intra_stock(UNLISTED),
    lambda: intra.intra_stock(UNLISTED, "not a date", "bad interval"),   # the lookup comes first
])
def test_unlisted_code_fails_in_the_lookup(sandbox, call):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == UNLISTED_MESSAGE
    assert service_paths(sandbox) == []


@pytest.mark.parametrize("call, value", [
    (lambda: intra.intra_index("KOSPI", "1"), "KOSPI"),
    (lambda: intra.intra_index("", "1", "10S"), ""),
    (lambda: intra.trade_index("코스피", "1"), "코스피"),
    (lambda: intra.trade_index("유가증권 ", "1"), "유가증권 "),
    # any text reaches the message whole: no encoding failure, no cut at NUL
    (lambda: intra.intra_index("\ud800", "1"), "\ud800"),
    (lambda: intra.trade_index("\ud800", "1"), "\ud800"),
    (lambda: intra.intra_index("유가\x00증권", "1"), "유가\x00증권"),
    (lambda: intra.trade_index("a\x00b", "1"), "a\x00b"),
])
def test_index_functions_refuse_other_market_texts(sandbox, call, value):
    with pytest.raises(ValueError) as info:
        call()
    assert type(info.value) is ValueError and info.value.args == (market_message(value),)
    assert sandbox.requests == []


@pytest.mark.parametrize("call", [
    lambda: intra.quote_stock(KOSPI_CODE),
    lambda: intra.trade_stock(KOSPI_CODE, 5),
    lambda: intra.intra_stock(KOSPI_CODE),
    lambda: intra.intra_stock(KOSPI_CODE, interval="10S"),
])
def test_a_lookup_answer_without_a_service_path_is_an_error(sandbox, monkeypatch, call):
    monkeypatch.setattr(intra, "get_stock_market", lambda symbol: "코넥스")
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == market_message("코넥스")
    assert sandbox.requests == []


# --- failures of the service pass through -------------------------------------------

@pytest.mark.parametrize("path, call", [
    ("/stock/m001/hoga_info", lambda: intra.quote_stock(KOSPI_CODE)),
    ("/stock/m003/tick_info", lambda: intra.trade_stock(KOSDAQ_CODE, 5)),
    ("/stock/m001/intra_date", lambda: intra.intra_stock(KOSPI_CODE)),
    ("/stock/m003/intra_info", lambda: intra.intra_stock(KOSDAQ_CODE, interval="10S")),
    ("/stock/m004/intra_info", lambda: intra.intra_index(KOSDAQ, "1")),
    ("/stock/m002/tick_info", lambda: intra.trade_index(KOSPI, "1")),
])
@pytest.mark.parametrize("reply, error, message", [
    (replies.empty(), ValueError, "데이터 없음"),
    (replies.failure("조회 권한이 없습니다"), Exception, "조회 권한이 없습니다"),
])
def test_service_failures_pass_through(sandbox, path, call, reply, error, message):
    intra.get_stock_market(KOSPI_CODE), intra.get_stock_market(KOSDAQ_CODE)   # directories held
    sandbox.clear()
    sandbox.script(path, reply)
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error and info.value.args == (message,)
    assert service_paths(sandbox) == [path]


# --- order book -----------------------------------------------------------------------

@pytest.mark.parametrize("code, path", [
    (KOSPI_CODE, "/stock/m001/hoga_info"),
    (KOSDAQ_CODE, "/stock/m003/hoga_info"),
])
def test_quote_stock_is_a_series_of_46_labels(sandbox, code, path):
    result = intra.quote_stock(symbol=code)
    assert isinstance(result, pd.Series)
    assert list(result.index) == QUOTE_LABELS
    assert result.name == 0
    expected = data.quote_rows(code)[0]
    assert result.to_dict() == {label: expected[label] for label in QUOTE_LABELS}
    assert result["SYMBOL"] == code and isinstance(result["SYMBOL"], str)
    assert isinstance(result["ASK1"], (int, np.integer)) and result["ASK1"] > result["BID1"]
    assert payloads(sandbox, path) == [[("jcode", code)]]
    assert service_paths(sandbox) == [path]


def quote_record(row, extra=True):
    record = {code: row[name] for name, code in service.QUOTE}
    if extra:
        record["F15007"] = 1   # a field the list does not name
    return record


def test_quote_stock_with_two_records_is_a_frame(sandbox):
    rows = data.quote_rows(KOSPI_CODE)[0], data.quote_rows(KOSDAQ_CODE)[0]
    sandbox.script("/stock/m001/hoga_info", replies.records([quote_record(r) for r in rows]))
    result = intra.quote_stock(KOSPI_CODE)
    assert isinstance(result, pd.DataFrame)
    assert list(result.columns) == QUOTE_LABELS
    assert list(result.index) == [0, 1]
    assert list(result["SYMBOL"]) == [KOSPI_CODE, KOSDAQ_CODE]     # reply order kept
    assert (result.dtypes.iloc[2:] == np.int64).all()
    assert str(result["ISIN"].dtype) == "string"


def test_quote_stock_returns_a_new_object_per_call(sandbox):
    first = intra.quote_stock(KOSPI_CODE)
    first["ASK1"] = -1
    assert intra.quote_stock(KOSPI_CODE)["ASK1"] == data.quote_rows(KOSPI_CODE)[0]["ASK1"]


def test_private_quote_sends_any_path_without_a_market_test(sandbox, no_lookup):
    result = intra._quote_stock("/stock/m003/hoga_info", data.DUAL_CODE)
    assert result.shape == (2, 46)
    assert payloads(sandbox, "/stock/m003/hoga_info") == [[("jcode", data.DUAL_CODE)]]


# --- stock ticks ------------------------------------------------------------------------

@pytest.mark.parametrize("code, count, loc, path, order", [
    (KOSPI_CODE, 10, "last", "/stock/m001/tick_info", "DESC"),
    (KOSPI_CODE, 7, "open", "/stock/m001/tick_info", "ASC"),
    (KOSDAQ_CODE, 12, "last", "/stock/m003/tick_info", "DESC"),
])
def test_trade_stock_request_and_serial_order(sandbox, code, count, loc, path, order):
    result = intra.trade_stock(code, count, loc)
    assert payloads(sandbox, path) == [[("jcode", code), ("dcnt", str(count)), ("order", order)]]
    ticks = data.stock_ticks(code)
    chosen = ticks[:count] if loc == "open" else ticks[-count:]
    # The sandbox shuffles its records: the frame comes back sorted by SERIAL.
    assert list(result.columns) == STOCK_TICK_COLUMNS
    assert list(result.index) == list(range(count))
    assert list(result["SERIAL"]) == sorted(t["SERIAL"] for t in chosen)
    assert list(result["TIME"]) == [t["TIME"] for t in sorted(chosen, key=lambda t: t["SERIAL"])]
    assert result["TIME"].dtype == np.int64 and result["CHG_PCT"].dtype == np.float64
    assert str(result["SYMBOL"].dtype) == "string"
    assert (result.drop(columns=["SYMBOL", "CHG_PCT"]).dtypes == np.int64).all()
    if loc == "last":
        assert result["TIME"].iloc[-1] == data.CLOSE_TIME_CODE


def test_trade_stock_sends_a_huge_count_as_its_digits(sandbox):
    count = 2 ** 70
    result = intra.trade_stock(KOSPI_CODE, count, "open")
    assert payloads(sandbox, "/stock/m001/tick_info") == [
        [("jcode", KOSPI_CODE), ("dcnt", "1180591620717411303424"), ("order", "ASC")]]
    assert len(result) == len(data.stock_ticks(KOSPI_CODE))


@pytest.mark.parametrize("count, order, error, message", [
    (0, "ASC", ValueError, "데이터 없음"),
    (5, "UP", Exception, "order 값은 ASC 또는 DESC 이어야 합니다"),
])
def test_private_trade_stock_sends_values_unchecked(sandbox, no_lookup, count, order, error, message):
    with pytest.raises(error) as info:
        intra._trade_stock("/stock/m001/tick_info", KOSPI_CODE, count, order)
    assert info.value.args == (message,)
    assert payloads(sandbox, "/stock/m001/tick_info") == [
        [("jcode", KOSPI_CODE), ("dcnt", str(count)), ("order", order)]]


# --- stock bars -------------------------------------------------------------------------

def today_text():
    return dt.date.today().strftime("%Y%m%d")


@pytest.mark.parametrize("code, date, path", [
    (KOSPI_CODE, None, "/stock/m001/intra_date"),
    (KOSDAQ_CODE, "today", "/stock/m003/intra_date"),
    (KOSPI_CODE, "today-dashed", "/stock/m001/intra_date"),
])
def test_intra_stock_minute_bars_of_today(sandbox, code, date, path):
    date = {None: None, "today": today_text(), "today-dashed": dt.date.today().isoformat()}[date]
    result = intra.intra_stock(code, date)
    assert payloads(sandbox, path) == [[("jcode", code), ("edate", today_text())]]
    expected = data.stock_bars(code, None, "1M")
    assert list(result.columns) == BAR_COLUMNS
    assert list(result.index) == list(range(len(expected)))
    # The service answers newest first; the frame is oldest first.
    assert list(result["DATETIME"]) == [pd.Timestamp(r["DATETIME"]) for r in expected]
    assert list(result["CLOSE"]) == [r["CLOSE"] for r in expected]
    assert list(result["TIME"]) == list(result["DATETIME"].dt.time)
    assert (result["DATE"] == pd.Timestamp(dt.date.today())).all()
    assert str(result["SYMBOL"].dtype) == "string"
    ints = ["OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "AMOUNT", "VOLUME_ACC", "AMOUNT_ACC", "CHG", "CHG_TYPE"]
    assert (result[ints].dtypes == np.int64).all() and result["CHG_PCT"].dtype == np.float64


def test_intra_stock_past_day_converts_its_date_twice(sandbox, monkeypatch):
    seen = []

    def counting(value):
        seen.append(value)
        return _date2dt(value)

    monkeypatch.setattr(intra, "_date2dt", counting)
    day = data.trading_days(end=dt.date.today() - dt.timedelta(days=1))[-1]
    result = intra.intra_stock(KOSPI_CODE, day.strftime("%Y-%m-%d"))
    assert seen == [day.strftime("%Y-%m-%d")] * 2
    assert payloads(sandbox, "/stock/m001/intra_date") == [[("jcode", KOSPI_CODE), ("edate", day.strftime("%Y%m%d"))]]
    assert (result["DATE"] == pd.Timestamp(day)).all()


@pytest.mark.parametrize("code, date, path", [
    (KOSPI_CODE, None, "/stock/m001/intra_info"),
    (KOSDAQ_CODE, "today", "/stock/m003/intra_info"),
    (KOSPI_CODE, "today-value", "/stock/m001/intra_info"),
])
def test_intra_stock_ten_second_bars_of_today(sandbox, monkeypatch, code, date, path):
    date = {None: None, "today": today_text(), "today-value": dt.date.today()}[date]
    converted = []
    monkeypatch.setattr(intra, "_date2dt", lambda value: converted.append(value) or _date2dt(value))
    result = intra.intra_stock(code, date, "10S")
    assert converted == ([] if date is None else [date])    # once, for the allowance only
    assert payloads(sandbox, path) == [[("jcode", code)]]
    assert service_paths(sandbox) == [path]
    expected = data.stock_bars(code, None, "10S")
    assert len(result) == len(expected) and list(result.columns) == BAR_COLUMNS
    assert list(result["DATETIME"]) == [pd.Timestamp(r["DATETIME"]) for r in expected]


@pytest.mark.parametrize("days", [-1, -400, 1])
def test_intra_stock_ten_seconds_only_for_today(sandbox, days):
    day = dt.date.today() + dt.timedelta(days=days)
    with pytest.raises(ValueError) as info:
        intra.intra_stock(KOSPI_CODE, day, "10S")
    assert str(info.value) == PAST_10S_MESSAGE
    assert service_paths(sandbox) == []


def test_intra_stock_second_positional_argument_is_the_date(sandbox):
    with pytest.raises(Exception) as expected:
        _date2dt("10S")
    with pytest.raises(type(expected.value)) as info:
        intra.intra_stock(KOSPI_CODE, "10S")
    assert str(info.value) == str(expected.value)
    assert service_paths(sandbox) == []


@pytest.mark.parametrize("interval", ["10s", "1m", "1T", "", None, 1, 10])
def test_intra_stock_interval_message_comes_after_lookup_and_date(sandbox, monkeypatch, interval):
    looked_up = []
    real_lookup = intra.get_stock_market
    monkeypatch.setattr(intra, "get_stock_market", lambda s: looked_up.append(s) or real_lookup(s))
    with pytest.raises(ValueError) as info:
        intra.intra_stock(KOSDAQ_CODE, today_text(), interval)
    assert str(info.value) == INTERVAL_MESSAGE
    assert looked_up == [KOSDAQ_CODE]
    assert service_paths(sandbox) == []
    # An unreadable date fails in the date utility first.
    with pytest.raises(Exception) as expected:
        _date2dt("2023-13-45")
    with pytest.raises(type(expected.value)) as info:
        intra.intra_stock(KOSDAQ_CODE, "2023-13-45", interval)
    assert str(info.value) == str(expected.value)


# --- index bars ---------------------------------------------------------------------------

DAY = dt.date(2024, 3, 4)


def clock(text):
    return dt.datetime.combine(DAY, dt.time.fromisoformat(text))


def bar_record(moment, i):
    """One 10-second index bar as the service sends it; values vary by position."""
    open_ = 2500.0 + 1.25 * ((i * 7) % 11)
    close = 2500.0 + 1.25 * ((i * 5) % 13)
    return {
        "F20004_01": int(moment.strftime("%H%M%S")) * 100,
        "F20044_01": int(DAY.strftime("%Y%m%d")),
        "F16013": "1",
        "F20005_01": open_,
        "F20006_01": max(open_, close) + 0.5 * (i % 3),
        "F20007_01": min(open_, close) - 0.25 * (i % 4),
        "F20008_01": close,
        "F20010_01": 1000 + 37 * i,
        "F20011_01": 2_000_000 + 91 * i,
        "F20012_01": 50_000 + 1000 * i,
        "F20013_01": 90_000_000 + 7_000 * i,
        "F20019_01": close - 2490.0,
        "F20041_01": round((close - 2490.0) / 24.9, 2),
        "F20046_01": 2 + (i % 3),
    }


def bars_between(first, last, skip=()):
    start, end = clock(first), clock(last)
    moments = []
    while start <= end:
        if start.strftime("%H:%M:%S") not in skip:
            moments.append(start)
        start += dt.timedelta(seconds=10)
    return moments


def expected_minutes(moments):
    """Independent 1-minute rows: a bar belongs to the minute (start, start + 1 min]
    labelled by its start; every minute from the first bar's to the last bar's is
    present; the first kept minute is the one holding the first bar, unless that
    bar sits alone on a whole minute."""
    records = [bar_record(m, i) for i, m in enumerate(moments)]
    label_of = [m - dt.timedelta(minutes=1) if m.second == 0 else m.replace(second=0) for m in moments]
    labels = []
    current = label_of[0]
    while current <= label_of[-1]:
        labels.append(current)
        current += dt.timedelta(minutes=1)
    rows = []
    for position, label in enumerate(labels):
        group = [r for r, lab in zip(records, label_of) if lab == label]
        if label <= moments[0] - dt.timedelta(minutes=1):
            continue
        row = {"index": position, "DATETIME": label, "TIME": label.time()}
        if group:
            row.update(OPEN=group[0]["F20005_01"], HIGH=max(r["F20006_01"] for r in group),
                       LOW=min(r["F20007_01"] for r in group), CLOSE=group[-1]["F20008_01"],
                       VOLUME=sum(r["F20010_01"] for r in group), AMOUNT=sum(r["F20011_01"] for r in group),
                       VOLUME_ACC=group[-1]["F20012_01"], AMOUNT_ACC=group[-1]["F20013_01"],
                       CHG=group[-1]["F20019_01"], CHG_PCT=group[-1]["F20041_01"],
                       CHG_TYPE=group[-1]["F20046_01"], SYMBOL="1", DATE=pd.Timestamp(DAY))
        else:
            row.update(OPEN=math.nan, HIGH=math.nan, LOW=math.nan, CLOSE=math.nan, VOLUME=0, AMOUNT=0,
                       VOLUME_ACC=math.nan, AMOUNT_ACC=math.nan, CHG=math.nan, CHG_PCT=math.nan,
                       CHG_TYPE=math.nan, SYMBOL=pd.NA, DATE=pd.NaT)
        rows.append(row)
    return rows


MINUTE_FIXTURES = {
    # first bar on a whole minute: it forms the minute before on its own, which goes
    "first on a whole minute": (bars_between("09:00:00", "09:02:00"), ["09:00", "09:01"], [1, 2]),
    # first bar within a minute: its minute is kept whole
    "first within a minute": (bars_between("09:00:10", "09:02:00"), ["09:00", "09:01"], [0, 1]),
    "first within, ragged end": (bars_between("09:00:40", "09:03:20"), ["09:00", "09:01", "09:02", "09:03"],
                                 [0, 1, 2, 3]),
    "all bars in one minute": (bars_between("09:00:10", "09:01:00"), ["09:00"], [0]),
    "one bar within a minute": (bars_between("09:00:30", "09:00:30"), ["09:00"], [0]),
    "lone bar on a whole minute": (bars_between("09:00:00", "09:00:00"), [], []),
    "gap minute": (bars_between("09:00:10", "09:03:00", skip={f"09:01:{s:02d}" for s in range(10, 60, 10)}
                                | {"09:02:00"}),
                   ["09:00", "09:01", "09:02"], [0, 1, 2]),
    "unordered reply": (bars_between("09:10:00", "09:12:30")[::-1], ["09:10", "09:11", "09:12"], [1, 2, 3]),
}


@pytest.mark.parametrize("case", list(MINUTE_FIXTURES))
def test_index_minute_bars_from_ten_second_bars(sandbox, case):
    moments, labels, index = MINUTE_FIXTURES[case]
    records = [bar_record(m, i) for i, m in enumerate(sorted(moments))]
    if moments != sorted(moments):
        records = records[::-1]
    sandbox.script("/stock/m002/intra_info", replies.records(records))
    result = intra.intra_kospi_index("1")
    assert payloads(sandbox, "/stock/m002/intra_info") == [[("jcode", "1")]]
    assert list(result.columns) == BAR_COLUMNS
    assert [t.strftime("%H:%M") for t in result["DATETIME"]] == labels
    assert list(result.index) == index
    expected = expected_minutes(sorted(moments))
    assert [r["index"] for r in expected] == index
    for name in BAR_COLUMNS:
        got = list(result[name])
        want = [r[name] for r in expected]
        assert len(got) == len(want)
        for g, w in zip(got, want):
            if w is pd.NA or w is pd.NaT or (isinstance(w, float) and math.isnan(w)):
                assert pd.isna(g), (name, got, want)
            else:
                assert g == w, (name, got, want)
    assert result["VOLUME"].dtype == np.int64 and result["AMOUNT"].dtype == np.int64
    assert result["OPEN"].dtype == np.float64


def test_index_minute_bar_gap_keeps_its_row_without_recasting(sandbox):
    moments = MINUTE_FIXTURES["gap minute"][0]
    sandbox.script("/stock/m004/intra_info", replies.records([bar_record(m, i) for i, m in enumerate(moments)]))
    result = intra.intra_index(KOSDAQ, "1")
    gap = result.loc[1]
    assert gap["TIME"] == dt.time(9, 1) and gap["VOLUME"] == 0 and gap["AMOUNT"] == 0
    assert pd.isna(gap["CLOSE"]) and pd.isna(gap["VOLUME_ACC"]) and pd.isna(gap["CHG_TYPE"])
    # No cast after the aggregation: a missing last value leaves the column float.
    assert result["VOLUME_ACC"].dtype == np.float64 and result["CHG_TYPE"].dtype == np.float64


def test_index_minute_bars_of_a_full_day(sandbox):
    result = intra.intra_index(KOSPI, "1")
    bars = data.index_bars(KOSPI, "1")          # 09:00:10 ... 15:30:00
    assert len(result) == 390
    assert list(result.index) == list(range(390))
    assert result["DATETIME"].iloc[0] == pd.Timestamp(dt.datetime.combine(dt.date.today(), dt.time(9, 0)))
    assert result["TIME"].iloc[-1] == dt.time(15, 29)
    assert result["VOLUME"].sum() == sum(b["VOLUME"] for b in bars)
    assert result["CLOSE"].iloc[-1] == bars[-1]["CLOSE"] and result["OPEN"].iloc[0] == bars[0]["OPEN"]
    assert result["HIGH"].max() == max(b["HIGH"] for b in bars)
    assert payloads(sandbox, "/stock/m002/intra_info") == [[("jcode", "1")]]


@pytest.mark.parametrize("call, path", [
    (lambda: intra.intra_kospi_index("1", "10S"), "/stock/m002/intra_info"),
    (lambda: intra.intra_kosdaq_index("1", interval="1m"), "/stock/m004/intra_info"),
    (lambda: intra.intra_index(KOSPI, "1", None), "/stock/m002/intra_info"),
    (lambda: intra.intra_index(KOSDAQ, "1", 1), "/stock/m004/intra_info"),
    (lambda: intra._intra_index("/stock/m002/intra_info", "1", "1M "), "/stock/m002/intra_info"),
])
def test_index_ten_second_form_is_the_shaped_reply_itself(sandbox, api_results, call, path):
    result = call()
    assert result is api_results[-1][2]
    assert payloads(sandbox, path) == [[("jcode", "1")]]
    market = KOSPI if path.startswith("/stock/m002") else KOSDAQ
    bars = data.index_bars(market, "1")
    assert list(result.index) == list(range(len(bars)))
    assert list(result["CLOSE"]) == [b["CLOSE"] for b in bars]
    floats = ["OPEN", "HIGH", "LOW", "CLOSE", "CHG", "CHG_PCT"]
    ints = ["VOLUME", "AMOUNT", "VOLUME_ACC", "AMOUNT_ACC", "CHG_TYPE"]
    assert (result[floats].dtypes == np.float64).all() and (result[ints].dtypes == np.int64).all()


def test_index_minute_form_is_a_new_frame(sandbox, api_results):
    result = intra.intra_kosdaq_index("1")
    assert result is not api_results[-1][2]
    assert len(api_results[-1][2]) == 2340


# --- index ticks ----------------------------------------------------------------------------

@pytest.mark.parametrize("market, path", [
    (KOSPI, "/stock/m002/tick_info"),
    (KOSDAQ, "/stock/m004/tick_info"),
])
def test_trade_index_sorted_by_time_with_the_close_last(sandbox, market, path):
    result = intra.trade_index(market, "1")
    assert payloads(sandbox, path) == [[("jcode", "1")]]
    ticks = data.index_ticks(market, "1")
    assert list(result.columns) == INDEX_TICK_COLUMNS
    assert list(result.index) == list(range(len(ticks)))
    assert list(result["TIME"]) == sorted(t["TIME"] for t in ticks)
    assert result["TIME"].iloc[-1] == data.CLOSE_TIME_CODE
    assert (result[["PRICE", "CHG", "CHG_PCT"]].dtypes == np.float64).all()
    assert (result.drop(columns=["SYMBOL", "PRICE", "CHG", "CHG_PCT"]).dtypes == np.int64).all()


def test_trade_index_close_code_sorts_after_the_day(sandbox):
    def tick(time_code, price):
        return {"F16013": "1", "F15312": 2, "F30531": time_code, "F15313": price, "F15316": 0.5,
                "F15326": 0.02, "F15317": 2, "F15314": 10, "F30544": 100, "F15315": 1000,
                "F30546": 10000, "F15028": 123}
    sandbox.script("/stock/m002/tick_info", replies.records(
        [tick(31000000, 3.0), tick(15300000, 2.0), tick(8400000, 0.0), tick(9000000, 1.0)]))
    result = intra.trade_index(KOSPI, "1")
    assert list(result["TIME"]) == [8400000, 9000000, 15300000, 31000000]
    assert list(result["PRICE"]) == [0.0, 1.0, 2.0, 3.0]
    assert list(result.index) == [0, 1, 2, 3]


# --- every column comes from its own service field ------------------------------------------

def plain(value):
    if isinstance(value, dt.datetime):
        return pd.Timestamp(value)
    if isinstance(value, dt.date):
        return pd.Timestamp(value)
    return value


@pytest.mark.parametrize("call, rows, columns", [
    (lambda: intra.trade_stock(KOSPI_CODE, 10 ** 6), lambda: data.stock_ticks(KOSPI_CODE), STOCK_TICK_COLUMNS),
    (lambda: intra.intra_stock(KOSDAQ_CODE), lambda: data.stock_bars(KOSDAQ_CODE, None, "1M"), BAR_COLUMNS),
    (lambda: intra.intra_stock(KOSPI_CODE, interval="10S"), lambda: data.stock_bars(KOSPI_CODE, None, "10S"),
     BAR_COLUMNS),
    (lambda: intra.intra_kosdaq_index("1", "10S"), lambda: data.index_bars(KOSDAQ, "1"), BAR_COLUMNS),
    (lambda: intra.trade_index(KOSDAQ, "1"), lambda: data.index_ticks(KOSDAQ, "1"), INDEX_TICK_COLUMNS),
])
def test_every_column_holds_the_values_of_its_field(sandbox, call, rows, columns):
    # Accumulated and per-row figures start equal, so only whole columns tell
    # two swapped field codes apart.
    result = call()
    expected = rows()
    assert list(result.columns) == columns and len(result) == len(expected)
    for name in columns:
        assert list(result[name]) == [plain(r[name]) for r in expected], name


@pytest.mark.parametrize("call, path, extra", [
    (lambda: intra.quote_stock(KOSPI_CODE), "/stock/m001/hoga_info", {}),
    (lambda: intra.trade_stock(KOSPI_CODE, 3), "/stock/m001/tick_info", {"sort_key": "SERIAL"}),
    (lambda: intra.intra_stock(KOSPI_CODE), "/stock/m001/intra_date", {"sort_key": "DATETIME"}),
    (lambda: intra.intra_stock(KOSPI_CODE, interval="10S"), "/stock/m001/intra_info", {"sort_key": "DATETIME"}),
    (lambda: intra.intra_kospi_index("1"), "/stock/m002/intra_info", {"sort_key": "DATETIME"}),
    (lambda: intra.trade_index(KOSPI, "1"), "/stock/m002/tick_info", {"sort_key": "TIME"}),
])
def test_call_api_gets_path_and_payload_positionally_and_nothing_else(sandbox, api_results, call, path, extra):
    call()
    (args, kwargs, _), = api_results
    assert args[0] == path and type(args[1]) is dict and len(args) == 2
    assert set(kwargs) == {"column_info", *extra} and type(kwargs["column_info"]) is list
    assert {k: v for k, v in kwargs.items() if k != "column_info"} == extra
