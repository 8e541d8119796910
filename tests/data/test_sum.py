"""Whole-market sums and investor tables, over HTTPS to the sandbox."""

import datetime

import numpy as np
import pandas as pd
import pytest

from ordane import _utils
from ordane.data.stock import sum as sums_module
from sandbox import data, replies, sums

KOSPI, KOSDAQ = data.KOSPI, data.KOSDAQ
MARKET_ERROR = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함"
PERIOD_ERROR = "기간 1년 이하만 조회가능"
START, END = "2024-01-02", "2024-01-05"
SDATE, EDATE = "20240102", "20240105"
SEGMENT = {KOSPI: "/stock/m001/", KOSDAQ: "/stock/m003/"}

# The investor-type column table, entry by entry: service field, output column.
INVESTOR_TABLE = [tuple(line.split()) for line in """
F06507_12 VOLUME_BUY_ALL
F06507_08 VOLUME_BUY_INS
F06507_10 VOLUME_BUY_IND
F06507_11 VOLUME_BUY_FOR
F06507_09 VOLUME_BUY_ETC
F06507_01 VOLUME_BUY_INS_SEC
F06507_02 VOLUME_BUY_INS_INS
F06507_03 VOLUME_BUY_INS_ASM
F06507_04 VOLUME_BUY_INS_BNK
F06507_05 VOLUME_BUY_INS_OTH
F06507_06 VOLUME_BUY_INS_PNS
F06507_13 VOLUME_BUY_INS_PEF
F06507_07 VOLUME_BUY_INS_ETC
F06507_14 VOLUME_BUY_FOR_REG
F06507_15 VOLUME_BUY_FOR_ETC
F06505_12 VOLUME_SELL_ALL
F06505_08 VOLUME_SELL_INS
F06505_10 VOLUME_SELL_IND
F06505_11 VOLUME_SELL_FOR
F06505_09 VOLUME_SELL_ETC
F06505_01 VOLUME_SELL_INS_SEC
F06505_02 VOLUME_SELL_INS_INS
F06505_03 VOLUME_SELL_INS_ASM
F06505_04 VOLUME_SELL_INS_BNK
F06505_05 VOLUME_SELL_INS_OTH
F06505_06 VOLUME_SELL_INS_PNS
F06505_13 VOLUME_SELL_INS_PEF
F06505_07 VOLUME_SELL_INS_ETC
F06505_14 VOLUME_SELL_FOR_REG
F06505_15 VOLUME_SELL_FOR_ETC
F06508_08 VOLUME_NET_INS
F06508_10 VOLUME_NET_IND
F06508_11 VOLUME_NET_FOR
F06508_09 VOLUME_NET_ETC
F06508_01 VOLUME_NET_INS_SEC
F06508_02 VOLUME_NET_INS_INS
F06508_03 VOLUME_NET_INS_ASM
F06508_04 VOLUME_NET_INS_BNK
F06508_05 VOLUME_NET_INS_OTH
F06508_06 VOLUME_NET_INS_PNS
F06508_13 VOLUME_NET_INS_PEF
F06508_07 VOLUME_NET_INS_ETC
F06508_14 VOLUME_NET_FOR_REG
F06508_15 VOLUME_NET_FOR_ETC
F06510_12 AMOUNT_BUY_ALL
F06510_08 AMOUNT_BUY_INS
F06510_10 AMOUNT_BUY_IND
F06510_11 AMOUNT_BUY_FOR
F06510_09 AMOUNT_BUY_ETC
F06510_01 AMOUNT_BUY_INS_SEC
F06510_02 AMOUNT_BUY_INS_INS
F06510_03 AMOUNT_BUY_INS_ASM
F06510_04 AMOUNT_BUY_INS_BNK
F06510_05 AMOUNT_BUY_INS_OTH
F06510_06 AMOUNT_BUY_INS_PNS
F06510_13 AMOUNT_BUY_INS_PEF
F06510_07 AMOUNT_BUY_INS_ETC
F06510_14 AMOUNT_BUY_FOR_REG
F06510_15 AMOUNT_BUY_FOR_ETC
F06509_12 AMOUNT_SELL_ALL
F06509_08 AMOUNT_SELL_INS
F06509_10 AMOUNT_SELL_IND
F06509_11 AMOUNT_SELL_FOR
F06509_09 AMOUNT_SELL_ETC
F06509_01 AMOUNT_SELL_INS_SEC
F06509_02 AMOUNT_SELL_INS_INS
F06509_03 AMOUNT_SELL_INS_ASM
F06509_04 AMOUNT_SELL_INS_BNK
F06509_05 AMOUNT_SELL_INS_OTH
F06509_06 AMOUNT_SELL_INS_PNS
F06509_13 AMOUNT_SELL_INS_PEF
F06509_07 AMOUNT_SELL_INS_ETC
F06509_14 AMOUNT_SELL_FOR_REG
F06509_15 AMOUNT_SELL_FOR_ETC
F06511_08 AMOUNT_NET_INS
F06511_10 AMOUNT_NET_IND
F06511_11 AMOUNT_NET_FOR
F06511_09 AMOUNT_NET_ETC
F06511_01 AMOUNT_NET_INS_SEC
F06511_02 AMOUNT_NET_INS_INS
F06511_03 AMOUNT_NET_INS_ASM
F06511_04 AMOUNT_NET_INS_BNK
F06511_05 AMOUNT_NET_INS_OTH
F06511_06 AMOUNT_NET_INS_PNS
F06511_13 AMOUNT_NET_INS_PEF
F06511_07 AMOUNT_NET_INS_ETC
F06511_14 AMOUNT_NET_FOR_REG
F06511_15 AMOUNT_NET_FOR_ETC""".strip().splitlines()]
NET_PART = [e for e in INVESTOR_TABLE if "_NET_" in e[1]]

# Columns of each function: (service field, output column, "s" text or "i" int64).
BROKER = [("BRKCODE", "BROKER", "i"), ("SDATE", "START_DATE", "s"), ("EDATE", "END_DATE", "s"),
          ("KORBRKNAME", "BROKER_NAME", "s"), ("BRKNAMEE", "BROKER_NAME_EN", "s"),
          ("BRKBUYVOL", "BROKER_VOLUME_BUY", "i"), ("BRKBUYAMT", "BROKER_AMOUNT_BUY", "i"),
          ("BRKSELLVOL", "BROKER_VOLUME_SELL", "i"), ("BRKSELLAMT", "BROKER_AMOUNT_SELL", "i")]
HEAD = [("F16013", "SYMBOL", "s"), ("SDATE", "START_DATE", "s"), ("EDATE", "END_DATE", "s")]
BLOCK = HEAD + [(f, n, "i") for f, n in (
    ("F33371", "PREHOUR_SUM"), ("F33372", "REGULAR_SUM"), ("F33373", "POSTHOUR_SUM"),
    ("F30600", "PREHOUR_CLOSING"), ("F15292", "REGULAR"), ("F15041", "POSTHOUR_CLOSING"),
    ("F30718", "POSTHOUR_SINGLE"), ("F30601", "PREHOUR_BLOCK"), ("F30696", "REGULAR_BLOCK"),
    ("F15085", "POSTHOUR_BLOCK"))]
SHORT = HEAD + [("F15015", "VOLUME", "i"), ("F15023", "AMOUNT", "i"),
                ("F33094", "SHORT_VOLUME", "i"), ("F33095", "SHORT_AMOUNT", "i")]
INVEST_TODAY = HEAD[:1] + [(f, n, "i") for f, n in INVESTOR_TABLE]
INVEST_PERIOD = HEAD + [(f, n, "i") for f, n in INVESTOR_TABLE]
INDEX_NET = HEAD[:1] + [(f, n, "i") for f, n in NET_PART]
DTYPE = {"s": "string", "i": "int64"}

# name, endpoint, payload after the credentials (dates formatted), columns, rows of one market
PERIOD = [("criteria_code", None), ("sdate", SDATE), ("edate", EDATE)]
REQUESTS = {
    "sum_broker_stocks": ("member_date", [("criteria_code", "BRKBUYVOL")] + PERIOD[1:], BROKER,
                          lambda m: sums.broker_rows(m, SDATE, EDATE)),
    "sum_block_stocks": ("rank_mass_date", [("criteria_code", "F33368")] + PERIOD[1:], BLOCK,
                         lambda m: sums.block_rows(m, SDATE, EDATE)),
    "sum_short_stocks": ("rank_short_date", [("criteria_code", "F33094")] + PERIOD[1:], SHORT,
                         lambda m: sums.short_rows(m, SDATE, EDATE)),
    "_sum_investor_stocks_today": ("rank_invest", [("criteria_code", "F06508_08"), ("sort_code", "0")],
                                   INVEST_TODAY, sums.investor_today_rows),
    "sum_investor_stocks": ("rank_invest_date", [("criteria_code", "F06508_08"), ("sort_code", "0")] + PERIOD[1:],
                            INVEST_PERIOD, lambda m: sums.investor_rows(m, SDATE, EDATE)),
}


def call(name, market):
    function = getattr(sums_module, name)
    if name == "_sum_investor_stocks_today":
        return function(market)
    return function(START, END, market)


def shaped(rows, columns, sort_key):
    """One market's reply as call_api shapes it."""
    names = [n for _, n, _ in columns]
    df = pd.DataFrame(rows)[names].astype({n: DTYPE[t] for _, n, t in columns})
    return df.sort_values(sort_key).reset_index(drop=True)


def stacked(frames):
    return pd.concat(frames).sort_values("SYMBOL").reset_index(drop=True)


def joined_by_firm(kospi, kosdaq):
    """The member-firm join done the plain pandas way (row-wise choice of the
    texts, figures through fillna and int); equal to ours below 2**53."""
    df = pd.merge(kospi, kosdaq, on="BROKER", how="outer", suffixes=["_KOSPI", "_KOSDAQ"])
    for col in ("START_DATE", "END_DATE", "BROKER_NAME", "BROKER_NAME_EN"):
        df[col] = df.apply(lambda row: row[col + "_KOSDAQ"] if pd.isnull(row[col + "_KOSPI"])
                           else row[col + "_KOSPI"], axis=1)
    for col in ("BROKER_VOLUME_BUY", "BROKER_AMOUNT_BUY", "BROKER_VOLUME_SELL", "BROKER_AMOUNT_SELL"):
        df[col] = df[col + "_KOSPI"].fillna(0).astype(int) + df[col + "_KOSDAQ"].fillna(0).astype(int)
    return df[[n for _, n, _ in BROKER]].sort_values("BROKER").reset_index(drop=True)


def expected(name, market):
    _, _, columns, rows_of = REQUESTS[name]
    key = "BROKER" if name == "sum_broker_stocks" else "SYMBOL"
    if market is not None:
        return shaped(rows_of(market), columns, key)
    frames = [shaped(rows_of(m), columns, key) for m in (KOSPI, KOSDAQ)]
    return joined_by_firm(*frames) if name == "sum_broker_stocks" else stacked(frames)


# ---- start-up --------------------------------------------------------------------


def test_module_attributes_in_start_up_order():
    names = [n for n in vars(sums_module) if not (n.startswith("__") and n not in (
        "__module_order__", "__all__", "__test__"))]
    assert names == ["__module_order__", "__all__", "np", "pd", "_date2dt_startend", "call_api", "DATE_IN",
                     "dict_order_key", "sum_broker_stocks", "sum_block_stocks", "sum_short_stocks",
                     "_sum_investor_stocks_today", "sum_investor_stocks", "_sum_investor_index_today", "__test__"]
    assert sums_module.__module_order__ == 7
    assert sums_module.__all__ == ["sum_broker_stocks", "sum_block_stocks", "sum_short_stocks",
                                   "sum_investor_stocks"]
    assert list(sums_module.dict_order_key.items()) == [
        ("VOLUME", "F15015"), ("AMOUNT", "F15023"), ("MARKETCAP", "F15028"), ("CHG_PCT", "F15004"),
        ("CLOSE", "F15001")]
    assert sums_module.np is np and sums_module.pd is pd
    assert sums_module._date2dt_startend is _utils._date2dt_startend
    assert sums_module.__doc__ == ("ordane.data.stock.sum 모듈은 주식 전종목의 공매도/대량매매/회원사/투자자 등의 "
                                   "기간집계 정보를 제공합니다.\n\n")
    keys = ["sum_broker_stocks (line 30)", "sum_block_stocks (line 170)", "sum_short_stocks (line 308)",
            "sum_investor_stocks (line 649)"]
    assert list(sums_module.__test__) == keys
    for key in keys:
        assert sums_module.__test__[key] is getattr(sums_module, key.split()[0]).__doc__


def test_root_exports_the_public_four():
    import ordane as od
    for name in sums_module.__all__:
        assert getattr(od, name) is getattr(sums_module, name)


@pytest.mark.parametrize("name, defaults, annotations", [
    *[(n, (None, None, None), {"start_date": "DATE_IN", "end_date": "DATE_IN", "market": "str | None",
                               "return": "pd.DataFrame"})
      for n in ("sum_broker_stocks", "sum_block_stocks", "sum_short_stocks", "sum_investor_stocks")],
    ("_sum_investor_stocks_today", (None,), {"market": "str | None", "return": "pd.DataFrame"}),
    ("_sum_investor_index_today", None, {"market": "str", "symbol": "str", "return": "pd.DataFrame"}),
])
def test_signatures(name, defaults, annotations):
    function = getattr(sums_module, name)
    assert function.__defaults__ == defaults
    assert function.__annotations__ == annotations
    assert list(annotations) == list(function.__annotations__)
    assert function.__doc__


@pytest.mark.parametrize("name", ["sum_broker_stocks", "sum_block_stocks", "sum_short_stocks",
                                  "sum_investor_stocks", "_sum_investor_stocks_today"])
def test_documentation_lists_paths_and_every_column(name):
    endpoint, _, columns, _ = REQUESTS[name]
    doc = getattr(sums_module, name).__doc__
    assert f"/stock/m001/{endpoint} " in doc and f"/stock/m003/{endpoint} " in doc
    lines = [line.strip() for line in doc.splitlines() if line.strip().split(":")[0] in {n for _, n, _ in columns}]
    assert [line.split(":")[0] for line in lines] == [n for _, n, _ in columns]
    assert all(line.endswith("(str)" if t == "s" else "(np.int64)") for line, (_, _, t) in zip(lines, columns))
    assert (">>> " in doc) == (not name.startswith("_"))
    if name == "sum_investor_stocks":
        assert "VOLUME_BUY_ALL: 매수 거래량 총합계 (np.int64)" in doc
        assert "AMOUNT_NET_FOR_REG: 순매수 거래대금 외인-등록 (np.int64)" in doc
        assert 'od.sum_investor_stocks("2024-01-02", "2024-01-05")' in doc


# ---- what each function hands to call_api ---------------------------------------------


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return pd.DataFrame({"SYMBOL": ["A"], "BROKER": [1]})


def test_investor_table_entry_for_entry(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(sums_module, "call_api", recorder)
    sums_module._sum_investor_stocks_today("유가증권")
    sums_module.sum_investor_stocks(START, END, "유가증권")
    sums_module._sum_investor_index_today("유가증권", "1")
    today, period, index = (kwargs["column_info"] for _, kwargs in recorder.calls)
    assert today[1:] == [(f, n, np.int64) for f, n in INVESTOR_TABLE]
    assert period[3:] == today[1:]
    assert index[1:] == [(f, n, np.int64) for f, n in NET_PART]
    assert [e[1] for e in index[1:15]] == [n for _, n in INVESTOR_TABLE[30:44]]
    assert [len(today), len(period), len(index)] == [89, 91, 29]
    assert today[0] == ("F16013", "SYMBOL", "string")
    assert period[1:3] == [("SDATE", "START_DATE", "string"), ("EDATE", "END_DATE", "string")]
    assert "sort_key" not in recorder.calls[2][1]


def test_text_entries_are_shared_and_integer_entries_built_per_call(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(sums_module, "call_api", recorder)
    for _ in range(2):
        for name in ("sum_broker_stocks", "sum_block_stocks", "sum_short_stocks", "sum_investor_stocks"):
            getattr(sums_module, name)(START, END, KOSPI)
    lists = [kwargs["column_info"] for _, kwargs in recorder.calls]
    broker1, block1, short1, invest1, broker2, block2 = lists[:6]
    assert broker1 is not broker2 and broker1[1] is broker2[1] is block1[1] is short1[1] is invest1[1]
    assert block1[0] is short1[0] is invest1[0] is block2[0]
    assert broker1[3] is broker2[3] and broker1[4] is broker2[4]
    assert broker1[0] == broker2[0] and broker1[0] is not broker2[0]
    assert block1[5] == block2[5] and block1[5] is not block2[5]
    # The integer type is read from the module's numpy at call time.
    monkeypatch.setattr(sums_module, "np", type("FakeNumpy", (), {"int64": "int64 stand-in"}))
    sums_module.sum_short_stocks(START, END, KOSPI)
    assert recorder.calls[-1][1]["column_info"][3] == ("F15015", "VOLUME", "int64 stand-in")


@pytest.mark.parametrize("name, args", [("sum_short_stocks", (START, END)), ("_sum_investor_stocks_today", ())])
def test_both_markets_share_one_payload_and_one_list(monkeypatch, name, args):
    recorder = Recorder()
    monkeypatch.setattr(sums_module, "call_api", recorder)
    getattr(sums_module, name)(*args)
    (a1, k1), (a2, k2) = recorder.calls
    assert (a1[0], a2[0]) == ("/stock/m001/" + REQUESTS[name][0], "/stock/m003/" + REQUESTS[name][0])
    assert a1[1] is a2[1] and k1["column_info"] is k2["column_info"] and k1["sort_key"] == "SYMBOL"
    assert list(a1[1]) == [k for k, _ in REQUESTS[name][1]]


# ---- requests and frames over the service --------------------------------------------


def requests_made(sandbox):
    return [(r.path, r.payload) for r in sandbox.requests]


@pytest.mark.parametrize("market", [None, KOSPI, KOSDAQ, "KOSPI"], ids=["both", "kospi", "kosdaq", "bad"])
@pytest.mark.parametrize("name", list(REQUESTS))
def test_requests_and_frames(sandbox, name, market):
    endpoint, payload, columns, _ = REQUESTS[name]
    if market == "KOSPI":
        with pytest.raises(ValueError) as info:
            call(name, market)
        assert info.value.args == (MARKET_ERROR,)
        assert sandbox.requests == []
        return
    df = call(name, market)
    markets = [KOSPI, KOSDAQ] if market is None else [market]
    assert requests_made(sandbox) == [(SEGMENT[m] + endpoint, payload) for m in markets]
    pd.testing.assert_frame_equal(df, expected(name, market))
    assert list(df.columns) == [n for _, n, _ in columns]
    assert df.index.equals(pd.RangeIndex(len(df)))


def test_both_markets_give_a_full_market_of_rows(sandbox):
    df = sums_module.sum_investor_stocks(START, END)
    assert len(df) == len(sums.listings(KOSPI)) + len(sums.listings(KOSDAQ)) > 2500
    assert df["SYMBOL"].is_monotonic_increasing and df.shape[1] == 91
    assert (df.dtypes.iloc[3:] == "int64").all() and (df.dtypes.iloc[:3] == "string").all()
    assert "VOLUME_NET_ALL" not in df.columns and "RANK" not in df.columns
    # Figures add up the way the service reports them.
    assert (df["VOLUME_BUY_ALL"] == df["VOLUME_SELL_ALL"]).all()
    assert (df["VOLUME_NET_INS"] == df["VOLUME_BUY_INS"] - df["VOLUME_SELL_INS"]).all()


# ---- the market switch -------------------------------------------------------------------


class Kosdaq(str):
    pass


class BadCompare:
    def __eq__(self, other):
        raise RuntimeError("no comparison")


@pytest.mark.parametrize("name", list(REQUESTS))
@pytest.mark.parametrize("market", ["", "KOSDAQ", 1, " 유가증권", b"\xec\xbd\x94"])
def test_bad_market_raises_before_any_request(sandbox, name, market):
    with pytest.raises(ValueError) as info:
        call(name, market)
    assert info.value.args == (MARKET_ERROR,) and type(info.value) is ValueError
    assert sandbox.requests == []


def test_market_by_equality_and_comparison_errors(sandbox):
    sums_module.sum_short_stocks(START, END, Kosdaq("코스닥"))
    assert [r.path for r in sandbox.requests] == ["/stock/m003/rank_short_date"]
    with pytest.raises(RuntimeError, match="no comparison"):
        sums_module.sum_block_stocks(START, END, BadCompare())
    assert len(sandbox.requests) == 1


# ---- the order of failures -----------------------------------------------------------------


@pytest.mark.parametrize("name", ["sum_broker_stocks", "sum_block_stocks", "sum_short_stocks",
                                  "sum_investor_stocks"])
def test_bad_date_beats_bad_market(sandbox, name):
    with pytest.raises(ValueError, match="날짜 형식 오류"):
        getattr(sums_module, name)("2024-13-01", END, "KOSPI")
    with pytest.raises(TypeError, match="날짜 인수는"):
        getattr(sums_module, name)(START, 20240105, 1)
    assert sandbox.requests == []


@pytest.mark.parametrize("start, end, outcome", [
    ("2023-01-01", "2024-01-01", "rows"),      # 365 days
    ("2024-01-01", "2025-01-01", "period"),    # 366 days (29 February)
    ("2024-06-01", "2023-01-01", "empty"),     # backwards: passes the check; the service finds no days
])
def test_block_period_limit(sandbox, start, end, outcome):
    if outcome == "period":
        with pytest.raises(ValueError) as info:
            sums_module.sum_block_stocks(start, end, "KOSPI")  # beats the bad market
        assert info.value.args == (PERIOD_ERROR,)
        assert sandbox.requests == []
        return
    if outcome == "empty":
        with pytest.raises(ValueError, match="^데이터 없음$"):
            sums_module.sum_block_stocks(start, end, KOSPI)
    else:
        assert len(sums_module.sum_block_stocks(start, end, KOSPI)) > 0
    (req,) = sandbox.requests
    assert req.payload[1:] == [("sdate", start.replace("-", "")), ("edate", end.replace("-", ""))]


def test_block_period_limit_applies_to_converted_defaults(sandbox, monkeypatch):
    monkeypatch.setattr(sums_module, "_date2dt_startend",
                        lambda s, e: (datetime.date(2020, 1, 1), datetime.date(2021, 1, 1)))
    with pytest.raises(ValueError, match=PERIOD_ERROR):
        sums_module.sum_block_stocks()
    assert sandbox.requests == []


DAY = datetime.date(2024, 1, 2)


@pytest.mark.parametrize("make, text", [
    (lambda: (), "need more than 0 values to unpack"),
    (lambda: (DAY,), "need more than 1 value to unpack"),
    (lambda: iter([DAY]), "need more than 1 value to unpack"),
    (lambda: (DAY, DAY, DAY), "too many values to unpack (expected 2)"),
    (lambda: (d for d in [DAY] * 3), "too many values to unpack (expected 2)"),
], ids=["none", "one", "one-from-an-iterator", "three", "three-from-a-generator"])
@pytest.mark.parametrize("name", ["sum_broker_stocks", "sum_block_stocks", "sum_short_stocks",
                                  "sum_investor_stocks"])
def test_conversion_result_must_be_two_values(sandbox, monkeypatch, name, make, text):
    # Read at call time: the module's binding is the one used. The unpacking
    # fails before the period check, the (bad) market and any request.
    monkeypatch.setattr(sums_module, "_date2dt_startend", lambda s, e: make())
    with pytest.raises(ValueError) as info:
        getattr(sums_module, name)(START, END, "KOSPI")
    assert type(info.value) is ValueError and info.value.args == (text,)
    assert sandbox.requests == []


def test_period_sums_pass_none_for_omitted_dates(sandbox, monkeypatch):
    seen = []

    def convert(start, end):
        seen.append((start, end))
        return _utils._date2dt_startend(start, end)

    monkeypatch.setattr(sums_module, "_date2dt_startend", convert)
    sums_module.sum_short_stocks(market=KOSPI)
    sums_module.sum_investor_stocks(END, market=KOSDAQ)
    sums_module.sum_investor_stocks(end_date=END, market=KOSDAQ)
    assert seen == [(None, None), (END, None), (None, END)]
    first, last = _utils._date2dt_startend(None, None)
    assert sandbox.requests[0].payload[1:] == [("sdate", first.strftime("%Y%m%d")),
                                               ("edate", last.strftime("%Y%m%d"))]
    assert [r.path for r in sandbox.requests[1:]] == ["/stock/m003/rank_invest_date"] * 2


@pytest.mark.parametrize("kwargs, paths", [
    ({}, ["/stock/m001/rank_invest", "/stock/m003/rank_invest"]),
    ({"start_date": None, "end_date": None, "market": "코스닥"}, ["/stock/m003/rank_invest"]),
])
def test_investor_hand_over_when_both_dates_are_none(sandbox, monkeypatch, kwargs, paths):
    monkeypatch.setattr(sums_module, "_date2dt_startend", None)  # never reached
    df = sums_module.sum_investor_stocks(**kwargs)
    assert [r.path for r in sandbox.requests] == paths
    assert df.shape[1] == 89 and "START_DATE" not in df.columns


def test_hand_over_passes_market_by_keyword_and_result_unchanged(monkeypatch):
    seen, result = [], object()
    monkeypatch.setattr(sums_module, "_sum_investor_stocks_today", lambda **kw: seen.append(kw) or result)
    assert sums_module.sum_investor_stocks(None, None, "KOSPI") is result
    assert seen == [{"market": "KOSPI"}]


def test_hand_over_market_error_sends_nothing(sandbox):
    with pytest.raises(ValueError, match=MARKET_ERROR):
        sums_module.sum_investor_stocks(market="KOSPI")
    assert sandbox.requests == []


@pytest.mark.parametrize("name", list(REQUESTS))
@pytest.mark.parametrize("empty_market", [KOSPI, KOSDAQ])
def test_an_empty_market_fails_the_whole_call(sandbox, name, empty_market):
    endpoint = REQUESTS[name][0]
    sandbox.script(SEGMENT[empty_market] + endpoint, replies.empty())
    with pytest.raises(ValueError) as info:
        call(name, None)
    assert info.value.args == ("데이터 없음",)
    # A failed KOSPI request: KOSDAQ is never asked.
    assert len(sandbox.requests) == (1 if empty_market == KOSPI else 2)


def test_service_failure_passes_through(sandbox):
    sandbox.script("/stock/m003/rank_short_date", replies.failure("점검 중"))
    with pytest.raises(Exception) as info:
        sums_module.sum_short_stocks(START, END)
    assert type(info.value) is Exception and info.value.args == ("점검 중",)


@pytest.mark.parametrize("missing", [None, "drop"])
def test_reply_missing_an_investor_field_fails(sandbox, missing):
    rows = sums.investor_today_rows(KOSPI)[:3]
    fields = INVEST_TODAY
    records = [{f: r[n] for f, n, _ in fields} for r in rows]
    if missing == "drop":
        del records[1]["F06511_13"]
    else:
        records[1]["F06511_13"] = None
    sandbox.script("/stock/m001/rank_invest", replies.records(records))
    with pytest.raises((TypeError, ValueError)):
        sums_module.sum_investor_stocks(market=KOSPI)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 2, 3, 4), {}, r"sum_investor_stocks\(\) takes at most 3 positional arguments \(4 given\)"),
    ((), {"symbol": "1"}, r"sum_investor_stocks\(\) got an unexpected keyword argument 'symbol'"),
])
def test_binding_errors(sandbox, args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        sums_module.sum_investor_stocks(*args, **kwargs)
    with pytest.raises(TypeError, match=r"_sum_investor_stocks_today\(\) takes at most 1 positional argument \(2 given\)"):
        sums_module._sum_investor_stocks_today(1, 2)
    with pytest.raises(TypeError, match="unexpected keyword argument 'start_date'"):
        sums_module._sum_investor_stocks_today(start_date=START)
    assert sandbox.requests == []


# ---- member firms across both markets ---------------------------------------------------


def firm(code, name="가람증권", name_en="GARAM", buy_volume=10, buy_amount=1000, sell_volume=20,
         sell_amount=2000, start="20240102", end="20240105"):
    return {"BRKCODE": code, "SDATE": start, "EDATE": end, "KORBRKNAME": name, "BRKNAMEE": name_en,
            "BRKBUYVOL": buy_volume, "BRKBUYAMT": buy_amount, "BRKSELLVOL": sell_volume, "BRKSELLAMT": sell_amount}


BIG = 2**53 + 1   # the first integer a float64 cannot hold


def test_firms_joined_across_markets(sandbox):
    sandbox.script("/stock/m001/member_date", replies.records([
        firm("005", "한빛증권", "HANBIT", buy_amount=BIG, sell_amount=2**62),
        firm("003", None, "DAEYANG", buy_volume=7),               # name missing in KOSPI
        firm("009", None, None, start="20240103"),                 # names missing in both
        firm("001", "유가전문", "YUGA"),                            # KOSPI only
    ]))
    sandbox.script("/stock/m003/member_date", replies.records([
        firm("009", None, None, start="20240104"),
        firm("003", "대양증권", "DY", buy_volume=5),
        firm("005", "한빛증권(코스닥)", "HB", buy_amount=2, sell_amount=2**62 - 1),
        firm("012", "코스닥전문", "KOSDAQ ONLY", buy_amount=BIG),   # KOSDAQ only, above 2**53
    ]))
    df = sums_module.sum_broker_stocks(START, END)
    assert list(df.columns) == [n for _, n, _ in BROKER]
    assert df["BROKER"].tolist() == [1, 3, 5, 9, 12] and df["BROKER"].dtype == np.int64
    assert df["BROKER_NAME"].tolist() == ["유가전문", "대양증권", "한빛증권", pd.NA, "코스닥전문"]
    assert df["BROKER_NAME_EN"].tolist() == ["YUGA", "DAEYANG", "HANBIT", pd.NA, "KOSDAQ ONLY"]
    assert df["START_DATE"].tolist() == ["20240102", "20240102", "20240102", "20240103", "20240102"]
    assert (df.dtypes.iloc[1:5] == object).all() and (df.dtypes.iloc[5:] == np.int64).all()
    # Exact sums, an absent firm counting 0, also above 2**53.
    assert df["BROKER_AMOUNT_BUY"].tolist() == [1000, 2000, BIG + 2, 2000, BIG]
    assert df["BROKER_AMOUNT_SELL"].tolist()[2] == 2**63 - 1
    assert df["BROKER_VOLUME_BUY"].tolist() == [10, 12, 20, 20, 10]


def test_firm_join_matches_the_plain_pandas_way_below_two_to_the_53(sandbox):
    # The sandbox's firms: some in one market only, one nameless in KOSPI.
    df = sums_module.sum_broker_stocks(START, END)
    pd.testing.assert_frame_equal(df, expected("sum_broker_stocks", None))
    row = df.set_index("BROKER").loc[int(sums.NAMELESS_FIRM)]
    assert row["BROKER_NAME"] == next(f.name for f in sums.firms() if f.code == sums.NAMELESS_FIRM)
    for code, market in ((sums.ONLY_KOSPI_FIRM, KOSPI), (sums.ONLY_KOSDAQ_FIRM, KOSDAQ)):
        (only,) = [r for r in sums.broker_rows(market, SDATE, EDATE) if r["BROKER"] == code]
        got = df.set_index("BROKER").loc[int(code)]
        assert got["BROKER_VOLUME_BUY"] == only["BROKER_VOLUME_BUY"]


# ---- one sector index today ------------------------------------------------------------------


@pytest.mark.parametrize("market, path", [(KOSPI, "/stock/m002/invest_basic_info"),
                                          (KOSDAQ, "/stock/m004/invest_basic_info")])
def test_index_investor_today(sandbox, market, path):
    df = sums_module._sum_investor_index_today(market, "1")
    assert requests_made(sandbox) == [(path, [("jcode", "1")])]
    rows = sums.index_investor_today(market, "1")
    pd.testing.assert_frame_equal(df, shaped(rows, INDEX_NET, "SYMBOL"))
    assert df.columns[0] == "SYMBOL" and df.columns[-1] == "AMOUNT_NET_FOR_ETC" and df.shape[1] == 29


def test_index_investor_today_keeps_reply_order(sandbox):
    records = [{f: v for f, _, _ in INDEX_NET for v in [("9" if f == "F16013" else i)]} | {"EXTRA": 1}
               for i in (2, 1)]
    sandbox.script("/stock/m002/invest_basic_info", replies.records(records))
    df = sums_module._sum_investor_index_today(symbol="1", market=KOSPI)
    assert df["VOLUME_NET_INS"].tolist() == [2, 1] and "EXTRA" not in df.columns
    sandbox.script("/stock/m002/invest_basic_info", replies.empty())
    with pytest.raises(ValueError, match="데이터 없음"):
        sums_module._sum_investor_index_today(KOSPI, "1")


@pytest.mark.parametrize("args, message", [
    ((None, "1"), "Argument 'market' has incorrect type (expected str, got NoneType)"),
    ((KOSPI, None), "Argument 'symbol' has incorrect type (expected str, got NoneType)"),
    ((KOSPI, 1), "Argument 'symbol' has incorrect type (expected str, got int)"),
    ((None, 1), "Argument 'market' has incorrect type (expected str, got NoneType)"),
    ((Kosdaq(KOSDAQ), "1"), "Argument 'market' has incorrect type (expected str, got Kosdaq)"),
])
def test_index_investor_today_argument_types(sandbox, args, message):
    with pytest.raises(TypeError) as info:
        sums_module._sum_investor_index_today(*args)
    assert str(info.value) == message
    assert sandbox.requests == []


@pytest.mark.parametrize("market", ["KOSPI", "", "유가증권 "])
def test_index_investor_today_bad_market(sandbox, market):
    with pytest.raises(ValueError) as info:
        sums_module._sum_investor_index_today(market, "1")
    assert info.value.args == (MARKET_ERROR,)
    with pytest.raises(TypeError, match=r"takes exactly 2 positional arguments \(1 given\)"):
        sums_module._sum_investor_index_today(KOSPI)
    assert sandbox.requests == []
