"""call_api's two roads give the same frame or the same error: the native
reply parser, and the pandas steps it stands in for (taken whenever
format_columns is not the module's own, as here through a wrapper).

Compared over the sandbox's replies to every request the data functions make,
and over odd replies made from them. The private count of `_reply_roads` tells
which road a reply took: the ordinary ones must take the native road."""

import copy
import datetime
import json

import numpy as np
import pandas as pd
import pytest

from ordane.data import _core_, _reply_roads
from ordane.data.stock import daily, intra, symbol
from sandbox import data, replies

DT, TM = datetime.datetime, datetime.time
KOSPI = "유가증권"
# pandas warns when it parses dates one by one (the odd replies make it do so).
pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")


def outcome(call):
    try:
        return "frame", call()
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return "error", type(e), str(e)


def both_roads(monkeypatch, *args, **kwargs):
    """Compares the two roads; returns the road the first call took: "native" or "pandas"."""
    shaped = _reply_roads.native
    native = outcome(lambda: _core_.call_api(*args, **kwargs))
    road = "native" if _reply_roads.native == shaped + 1 else "pandas"
    real = _core_.format_columns
    with monkeypatch.context() as m:
        m.setitem(_core_.__dict__, "format_columns", lambda *a, **k: real(*a, **k))
        plain = outcome(lambda: _core_.call_api(*args, **kwargs))
    assert native[0] == plain[0], (native, plain)
    if native[0] == "frame":
        pd.testing.assert_frame_equal(native[1], plain[1], check_exact=True)
        assert [str(t) for t in native[1].dtypes] == [str(t) for t in plain[1].dtypes]
    else:
        assert native[1:] == plain[1:]
    return road


def captured_requests():
    """Every call_api request of the data functions, as the functions make them."""
    code, kosdaq_code = data.stock_codes(data.KOSPI)[0], data.stock_codes(data.KOSDAQ)[0]
    index = data.index_codes(data.KOSPI)[0]
    end = data.today()
    start = end - datetime.timedelta(days=120)
    past = data.trading_days(end - datetime.timedelta(days=10), end - datetime.timedelta(days=3))[-1]
    calls = [
        (symbol, lambda: symbol.symbol_kospi_stock.__wrapped__()),
        (symbol, lambda: symbol.symbol_kosdaq_stock.__wrapped__()),
        (symbol, lambda: symbol.symbol_kospi_index.__wrapped__()),
        (symbol, lambda: symbol.symbol_kosdaq_index.__wrapped__()),
        (daily, lambda: daily.daily_stock(code, start, end)),
        (daily, lambda: daily.daily_stock(kosdaq_code, start, end)),
        (daily, lambda: daily.daily_block_stock(code, start, end)),
        (daily, lambda: daily.daily_short_stock(code, start, end)),
        (daily, lambda: daily.daily_lend_stock(code, start, end)),
        (daily, lambda: daily.daily_margin_stock(code, start, end)),
        (daily, lambda: daily.daily_index(KOSPI, index, start, end)),
        (daily, lambda: daily.daily_investor_index(KOSPI, index, start, end)),
        (intra, lambda: intra.quote_stock(code)),
        (intra, lambda: intra.trade_stock(code, 300)),
        (intra, lambda: intra.intra_stock(code)),
        (intra, lambda: intra.intra_stock(code, past)),
        (intra, lambda: intra.intra_stock(code, None, "10S")),
        (intra, lambda: intra.intra_index(KOSPI, index, "10S")),
        (intra, lambda: intra.trade_index(KOSPI, index)),
    ]
    seen = []
    for module, call in calls:
        real = module.call_api

        def spy(url, payload={}, column_info=None, sort_key=None, *rest, **kwargs):
            seen.append((url, dict(payload), column_info, sort_key))
            return real(url, payload, column_info, sort_key, *rest, **kwargs)

        module.__dict__["call_api"] = spy
        try:
            call()
        finally:
            module.__dict__["call_api"] = real
    return seen


@pytest.fixture(scope="module")
def requests_made(sandbox_server):
    mp = pytest.MonkeyPatch()
    try:
        for name, value in (("REQUESTS_CA_BUNDLE", sandbox_server.ca_file), ("ORDANE_API_URL", sandbox_server.url),
                            ("ORDANE_CUST_ID", sandbox_server.cust_id), ("ORDANE_AUTH_KEY", sandbox_server.auth_key)):
            mp.setenv(name, value)
        mp.setattr(_core_, "API_URL", sandbox_server.url)
        return captured_requests()
    finally:
        mp.undo()
        sandbox_server.clear()


def test_every_endpoint_alike(sandbox, monkeypatch, requests_made):
    assert len(requests_made) >= 19
    roads = [both_roads(monkeypatch, url, payload, info, key) for url, payload, info, key in requests_made]
    # the service's ordinary replies are what the native road is for
    assert roads == ["native"] * len(requests_made)


# ---- odd replies ------------------------------------------------------------------

INFO = [("F12506", "DATE", DT), ("F16013", "SYMBOL", "string"), ("F15001", "CLOSE", np.int64),
        ("F15004", "CHG_PCT", np.float64), ("F16073", "EX_EVENT", "string"), ("", "EMPTY", "string"),
        ("", "NOTHING", np.float64), ("F99999", "ABSENT", "string")]
BARS = [("F20004", "DATETIME", DT), ("F20044", "DATE", DT), ("", "TIME", TM), ("F16013", "SYMBOL", "string"),
        ("F20008", "CLOSE", np.int64)]


def daily_rows():
    return [{"F12506": f"202301{d:02d}", "F16013": "005930", "F15001": 1000 + d, "F15004": d / 7,
             "F16073": "", "F15007": d} for d in (5, 3, 4, 2)]


def bar_rows():
    return [{"F20004": t * 100, "F20044": 20230102 + i // 3, "F16013": "005930", "F20008": 10 + i}
            for i, t in enumerate([90100, 90000, 90200, 153000, 90000, 100000])]


def edit(rows, change):
    rows = copy.deepcopy(rows)
    change(rows)
    return rows


def setter(i, key, value):
    def change(rows):
        rows[i][key] = value
    return change


def dropper(i, key):
    def change(rows):
        del rows[i][key]
    return change


DAILY_CASES = {
    "plain": lambda r: None,
    "null int": setter(1, "F15001", None),
    "null float": setter(1, "F15004", None),
    "null text": setter(2, "F16073", None),
    "null date": setter(0, "F12506", None),
    "missing int": dropper(1, "F15001"),
    "missing float": dropper(3, "F15004"),
    "missing text": dropper(0, "F16013"),
    "missing date": dropper(2, "F12506"),
    "int date codes": lambda r: [x.update(F12506=int(x["F12506"])) for x in r],
    "mixed date codes": setter(1, "F12506", 20230103),
    "dashed date": setter(0, "F12506", "2023-01-05"),
    "impossible date": setter(0, "F12506", "20230230"),
    "old date": lambda r: [x.update(F12506=f"1890{x['F12506'][4:]}") for x in r],
    "text int": setter(2, "F15001", "1004"),
    "float int": setter(2, "F15001", 1004.0),
    "fractional int": setter(2, "F15001", 1004.5),
    "bool int": setter(2, "F15001", True),
    "huge int": setter(2, "F15001", 2**64),
    "int float": lambda r: [x.update(F15004=7) for x in r],
    "huge float int": setter(1, "F15004", 2**63 + 12345),
    "text float": setter(1, "F15004", "0.5"),
    "number text": setter(1, "F16073", 5),
    "korean text": lambda r: [x.update(F16073="권리락", F16013="삼성전자") for x in r],
    "duplicate dates": lambda r: [x.update(F12506="20230102") for x in r],
    "nested extra": setter(1, "F15007", {"a": [1, {"b": None}], "c": "텍스트"}),
    "extra named like a column": setter(1, "CLOSE", 5),
    "extra named DATE": setter(0, "DATE", 5),
    "empty record": lambda r: r.append({}),
    "all empty records": lambda r: [x.clear() for x in r],
    "no records": lambda r: r.clear(),
    "only unlisted fields": lambda r: [x.clear() or x.update(F1=1) for x in r],
}


# Variations the service sends in ordinary replies: the native road shapes them itself (whole
# numbers in a float column included, which must still come back float64 as on the pandas road).
NATIVE_DAILY = {"plain", "null float", "null text", "missing float", "missing text", "int date codes", "int float",
                "korean text", "duplicate dates"}


@pytest.mark.parametrize("case", DAILY_CASES)
@pytest.mark.parametrize("ascending", [True, False])
def test_odd_daily_replies_alike(sandbox, monkeypatch, case, ascending):
    sandbox.script(None, replies.records(edit(daily_rows(), DAILY_CASES[case])), times=None)
    road = both_roads(monkeypatch, "/x", {}, INFO, "DATE", ascending)
    if case in NATIVE_DAILY:
        assert road == "native"


BAR_CASES = {
    "plain": lambda r: None,
    "text dates": lambda r: [x.update(F20044=str(x["F20044"])) for x in r],
    "text time code": setter(1, "F20004", "9000000"),
    "closing time code": setter(1, "F20004", 31000000),
    "negative time code": setter(1, "F20004", -100),
    "null time code": setter(1, "F20004", None),
    "no dates": lambda r: [x.pop("F20044") for x in r],
}


@pytest.mark.parametrize("case", BAR_CASES)
@pytest.mark.parametrize("key", ["DATETIME", "DATE", ["TIME"], "CLOSE", "SYMBOL", None, "MISSING"])
def test_odd_bar_replies_alike(sandbox, monkeypatch, case, key):
    sandbox.script(None, replies.records(edit(bar_rows(), BAR_CASES[case])), times=None)
    both_roads(monkeypatch, "/x", {}, BARS, key)


@pytest.mark.parametrize(
    "info",
    [
        [("F20004", "DATETIME", DT)],  # without a DATE column: on 1900-01-01
        [("", "TIME", TM), ("F20004", "DATETIME", DT)],  # TIME before DATETIME
        [("F20004", "DATETIME", DT), ("F20044", "DATE", "string")],  # DATE converted, then cast
        [("F20004", "DATETIME", DT), ("F20044", "DATE", np.int64)],
        [("F20008", "A", np.int64), ("F20008", "B", np.float64)],  # one field named twice
        [("F20008", "A", np.int64), ("F20044", "A", np.int64)],  # one output named twice
        [("F20008", "A", "int64")],  # a cast type given as text
        [("F20008", "A", np.int32)],
        [("", "A", np.int64)],
        [["F20008", "A", np.int64]],  # an entry that is a list
        [("F20008", "A")],
        [],
    ],
)
def test_unusual_column_lists_alike(sandbox, monkeypatch, info):
    sandbox.script(None, replies.records(bar_rows()), times=None)
    both_roads(monkeypatch, "/x", {}, info, None)


def body_with(text):
    return replies.raw(text)


GOOD = json.dumps({"success": True, "message": "", "results": daily_rows()}, ensure_ascii=False)

BODIES = {
    "html": replies.not_json(),
    "truncated": body_with(GOOD[:-10]),
    "trailing garbage": body_with(GOOD + " x"),
    "second object": body_with(GOOD + " {}"),
    "trailing whitespace": body_with(GOOD + " \r\n\t "),
    "leading whitespace": body_with("\n  " + GOOD),
    "byte order mark": replies.raw(b"\xef\xbb\xbf" + GOOD.encode()),
    "not utf-8": replies.raw(GOOD.replace('""', '"\xff"').encode("latin-1")),
    "latin-1 declared": replies.raw(GOOD.encode(), content_type="application/json; charset=iso-8859-1"),
    "ascii declared": replies.raw(GOOD.encode(), content_type="text/plain"),
    "no content type": replies.raw(GOOD.encode(), content_type=""),
    "no content type, byte order mark": replies.raw(b"\xef\xbb\xbf" + GOOD.encode(), content_type=""),
    "no content type, not utf-8": replies.raw(GOOD.replace('""', '"\xff"').encode("latin-1"), content_type=""),
    "nan literal": body_with(GOOD.replace('"F15004": 0.42857142857142855', '"F15004": NaN', 1)),
    "infinite number": body_with(GOOD.replace('"F15004": 0.42857142857142855', '"F15004": 1e400', 1)),
    "escaped key": body_with(GOOD.replace('"F15001"', '"F1500\\u0031"', 1)),
    "escaped text": body_with(GOOD.replace('"005930"', '"\\uc0bc\\uc131"', 1)),
    "lone surrogate": body_with(GOOD.replace('"005930"', '"\\ud800"', 1)),
    "bad escape": body_with(GOOD.replace('"005930"', '"\\x41"', 1)),
    "control character": body_with(GOOD.replace('"005930"', '"00\t5930"', 1)),
    "duplicate key": body_with(GOOD.replace('"F15001": 1005', '"F15001": 1005, "F15001": 7', 1)),
    "duplicate results": body_with(GOOD[:-1] + ', "results": []}'),
    "duplicate success": body_with(GOOD[:-1] + ', "success": false}'),
    "success false": replies.failure("조회 불가"),
    "success without message": replies.failure_without_message(),
    "success one": body_with(GOOD.replace('"success": true', '"success": 1')),
    "success text": body_with(GOOD.replace('"success": true', '"success": "yes"')),
    "no success": replies.without_success(daily_rows()),
    "no results": replies.without_results(),
    "null results": replies.null_results(),
    "results object": body_with('{"success": true, "results": {"a": 1}}'),
    "records not objects": body_with('{"success": true, "results": [1, 2]}'),
    "list body": replies.json_list(),
    "error status": replies.server_error(daily_rows()),
    "deep nesting": body_with(GOOD[:-1] + ', "extra": ' + "[" * 70 + "]" * 70 + "}"),
    "bad literal in unlisted field": body_with(GOOD.replace('"F15007": 5', '"F15007": tru', 1)),
    "bad number in unlisted field": body_with(GOOD.replace('"F15007": 5', '"F15007": 05', 1)),
}


@pytest.mark.parametrize("case", BODIES)
def test_odd_bodies_alike(sandbox, monkeypatch, case):
    sandbox.script(None, BODIES[case], times=None)
    both_roads(monkeypatch, "/x", {}, INFO, "DATE")


def test_hooks_and_raw_frames_take_the_pandas_road(sandbox, monkeypatch):
    sandbox.script(None, replies.records(daily_rows()), times=None)
    seen = []
    frame = _core_.call_api("/x", {}, INFO, "DATE", preprocessing_1=lambda df: seen.append(list(df.columns)))
    assert seen and frame["CLOSE"].tolist() == [1002, 1003, 1004, 1005]
    both_roads(monkeypatch, "/x", {}, None, "DATE")


# ---- format_columns' rules by arithmetic against the same rules in pandas ---------


def reference_rules(df, info):
    """The DATE, DATETIME and TIME rules as plain pandas steps, then the cast."""
    from pandas.api.types import is_datetime64_any_dtype, is_integer_dtype, is_string_dtype

    work = df.copy()

    def time_text():
        return (work["DATETIME"] // 100).astype(str).str.pad(6, fillchar="0")

    casts = {}
    for _, name, kind in info:
        if kind is DT and name == "DATE":
            date = work["DATE"]
            work["DATE"] = pd.to_datetime(date if is_string_dtype(date) else date.astype(str))
        elif kind is DT:
            if "DATE" not in work.columns:
                work["DATETIME"] = pd.to_datetime(time_text(), format="%H%M%S")
                continue
            if is_string_dtype(work["DATE"]):
                work["DATE"] = pd.to_datetime(work["DATE"])
            if is_string_dtype(work["DATETIME"]):
                work["DATETIME"] = work["DATETIME"].astype("int64")
            if is_datetime64_any_dtype(work["DATE"]):
                days = work["DATE"].dt.strftime("%Y%m%d")
            elif is_integer_dtype(work["DATE"]):
                days = pd.to_datetime(work["DATE"].astype(str)).dt.strftime("%Y%m%d")
            else:
                raise Exception("DATETIME 열을 처리할 수 없음.")
            work["DATETIME"] = pd.to_datetime(days + time_text(), format="%Y%m%d%H%M%S")
        elif kind is TM:
            work["TIME"] = work["DATETIME"].dt.time
        else:
            casts[name] = kind
    return work.astype(casts)[[name for _, name, _ in info]].reset_index(drop=True)


RULE_FRAMES = {
    "int dates": {"DATE": [20230102, 20240229], "DATETIME": [9000000, 15302000]},
    "text dates": {"DATE": ["20230102", "20240229"], "DATETIME": [9000000, 15302000]},
    "text codes": {"DATE": ["20230102", "20240229"], "DATETIME": ["9000000", "15302000"]},
    "dated with times": {"DATE": pd.to_datetime(["2023-01-02 13:45", "1969-12-31 23:59"]),
                         "DATETIME": [9000000, 0]},
    "dashed dates": {"DATE": ["2023-01-02", "2024-02-29"], "DATETIME": [9000000, 15302000]},
    "impossible date": {"DATE": [20230102, 20230230], "DATETIME": [9000000, 9000000]},
    "old date": {"DATE": [18991231, 20230102], "DATETIME": [9000000, 9000000]},
    "short code": {"DATE": [230102, 20230102], "DATETIME": [9000000, 9000000]},
    "hour 31": {"DATE": [20230102, 20230102], "DATETIME": [9000000, 31000000]},
    "negative code": {"DATE": [20230102, 20230102], "DATETIME": [9000000, -100]},
    "minute 61": {"DATE": [20230102, 20230102], "DATETIME": [9610000, 9000000]},
    "float codes": {"DATE": [20230102, 20230102], "DATETIME": [9000000.0, 9000000.0]},
    "mixed dates": {"DATE": ["20230102", 20230103], "DATETIME": [9000000, 9000000]},
    "string dtype dates": {"DATE": pd.array(["20230102", "20230103"], dtype="string"), "DATETIME": [0, 1]},
    "missing date": {"DATE": ["20230102", None], "DATETIME": [9000000, 9000000]},
}

RULE_LISTS = {
    "date, datetime, time": [("DATE", "DATE", DT), ("DATETIME", "DATETIME", DT), ("", "TIME", TM)],
    "datetime, date, time": [("DATETIME", "DATETIME", DT), ("DATE", "DATE", DT), ("", "TIME", TM)],
    "datetime alone": [("DATETIME", "DATETIME", DT)],
    "date alone": [("DATE", "DATE", DT)],
}


@pytest.mark.parametrize("frame", RULE_FRAMES)
@pytest.mark.parametrize("info", RULE_LISTS)
def test_rules_alike(frame, info):
    raw = pd.DataFrame(RULE_FRAMES[frame])
    entries = RULE_LISTS[info]
    if info == "datetime alone":
        raw = raw.drop(columns="DATE")
    ours = outcome(lambda: _core_.format_columns(raw, entries))
    reference = outcome(lambda: reference_rules(raw, entries))
    assert ours[0] == reference[0], (ours, reference)
    if ours[0] == "frame":
        pd.testing.assert_frame_equal(ours[1], reference[1], check_exact=True)
    else:
        assert ours[1] is reference[1]


@pytest.mark.parametrize(
    "values",
    [pd.to_datetime(["2023-01-02 09:00:00.5"]), pd.to_datetime(["2023-01-02 09:00"]).tz_localize("Asia/Seoul"),
     pd.to_datetime(["2023-01-02 09:00", None]), pd.to_datetime(["1960-05-01 23:59:59"])],
)
def test_time_rule_alike(values):
    # Date-times the reply itself supplies: fractions of a second, a time zone, NaT, before 1970.
    raw = pd.DataFrame({"DATETIME": values})
    ours = _core_.format_columns(raw, [("", "TIME", TM)])
    assert ours["TIME"].tolist() == raw["DATETIME"].dt.time.tolist() and ours["TIME"].dtype == object


def test_corrupted_bodies_alike(sandbox, monkeypatch):
    # Seeded random damage to a good body: a byte replaced, dropped or doubled.
    import random

    rng = random.Random(7)
    good = GOOD.encode()
    for _ in range(60):
        body = bytearray(good)
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(body))
            kind = rng.randrange(3)
            if kind == 0:
                body[at] = rng.choice(b'{}[]:,"\\ 0123456789.-eEtrufalsn\xc0\xff')
            elif kind == 1:
                del body[at]
            else:
                body.insert(at, body[at])
        sandbox.script(None, replies.raw(bytes(body)), times=1)
        sandbox.script(None, replies.raw(bytes(body)), times=1)
        both_roads(monkeypatch, "/x", {}, INFO, "DATE")
