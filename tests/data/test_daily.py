"""Daily series of stocks and sector indices, over HTTPS to the sandbox."""

import datetime

import numpy as np
import pandas as pd
import pytest

from ordane import _utils
from ordane.data.stock import daily
from sandbox import data, replies

KOSPI, KOSDAQ = data.KOSPI, data.KOSDAQ
DT = datetime.datetime

KOSPI_CODE = next(c for c in data.stock_codes(KOSPI) if c not in data.stock_codes(KOSDAQ))
KOSDAQ_CODE = next(c for c in data.stock_codes(KOSDAQ) if c not in data.stock_codes(KOSPI))
CODE_OF = {KOSPI: KOSPI_CODE, KOSDAQ: KOSDAQ_CODE}
STOCK_SEGMENT = {KOSPI: "/stock/m001/", KOSDAQ: "/stock/m003/"}
INDEX_SEGMENT = {KOSPI: "/stock/m002/", KOSDAQ: "/stock/m004/"}
UNLISTED = 'symbol="999999" : 알 수 없는 종목코드입니다'
INVESTOR_MARKET = "market 인수는 '유가증권', '코스닥' 또는 None 값이어야 함"


def market_message(market):
    return f'market="{market}" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.'


# ---- the column tables, as the series are documented --------------------------
# "CODE NAME type" per entry; types: dt datetime, s string, i int64, f float64.

TYPES = {"dt": datetime.datetime, "s": "string", "i": np.int64, "f": np.float64}
DTYPES = {"dt": "datetime64[ns]", "s": "string", "i": "int64", "f": "float64"}


def table(text):
    return [tuple(line.split()) for line in text.strip().splitlines() if line.strip()]


HEAD = "F12506 DATE dt\nF16013 SYMBOL s\n"
DAILY_STOCK = table(HEAD + """
F15009 OPEN i
F15010 HIGH i
F15011 LOW i
F15001 CLOSE i
F15015 VOLUME i
F15023 AMOUNT i
F15472 CHG i
F15004 CHG_PCT f
F15006 CHG_TYPE i
F16073 EX_EVENT s
F30704 OPEN_NOTADJ i
F30705 HIGH_NOTADJ i
F30706 LOW_NOTADJ i
F30700 CLOSE_NOTADJ i
F30701 CHG_NOTADJ i
F30702 CHG_PCT_NOTADJ f
F30703 CHG_TYPE_NOTADJ s
F15028 MARKETCAP i
F16143 SHARES i
""")
BLOCK = table(HEAD + """
F15001 CLOSE i
F30712 POSTHOUR_PRICE i
F15015 VOLUME i
F33371 PREHOUR_SUM i
F33372 REGULAR_SUM i
F33373 POSTHOUR_SUM i
F30600 PREHOUR_CLOSING i
F15292 REGULAR i
F15041 POSTHOUR_CLOSING i
F30718 POSTHOUR_SINGLE i
F30601 PREHOUR_BLOCK i
F30696 REGULAR_BLOCK i
F15085 POSTHOUR_BLOCK i
""")
SHORT = table(HEAD + """
F15015 VOLUME i
F15023 AMOUNT i
F33094 SHORT_VOLUME i
F33095 SHORT_AMOUNT i
F19296 SHORT_VOLUME_ACC i
F19297 SHORT_AMOUNT_ACC i
F19298 SHORT_RATIO f
F33291 SHORT_AVG_PRICE i
""")
LEND = table(HEAD + """
F34929 LEND_VOLUME_NEW i
F34930 LEND_VOLUME_REPAY i
F14214 LEND_VOLUME_CHG i
F31813 LEND_VOLUME_PREV i
F14212 LEND_VOLUME_ACC i
F14216 LEND_RATIO i
F14213 LEND_AMOUNT_ACC i
F14215 LEND_AMOUNT_CHG i
""")
MARGIN = table(HEAD + """
F34529 MARGIN_VOLUME_NEW i
F34530 MARGIN_AMOUNT_NEW i
F34531 MARGIN_VOLUME_REPAY i
F34532 MARGIN_AMOUNT_REPAY i
F14218 MARGIN_VOLUME i
F14219 MARGIN_AMOUNT i
F14090 MARGIN_VOLUME_ACC i
F14076 MARGIN_AMOUNT_ACC i
F34533 MARGIN_VOLUME_RATIO f
F34534 MARGIN_RATIO f
F34523 MARGIN_SHORT_VOLUME_NEW i
F34524 MARGIN_SHORT_AMOUNT_NEW i
F34525 MARGIN_SHORT_VOLUME_REPAY i
F34526 MARGIN_SHORT_AMOUNT_REPAY i
F14221 MARGIN_SHORT_VOLUME i
F14222 MARGIN_SHORT_AMOUNT i
F14081 MARGIN_SHORT_VOLUME_ACC i
F14077 MARGIN_SHORT_AMOUNT_ACC i
F34527 MARGIN_SHORT_VOLUME_RATIO f
F34528 MARGIN_SHORT_RATIO f
""")
DAILY_INDEX = table(HEAD + """
F15009 OPEN f
F15010 HIGH f
F15011 LOW f
F15001 CLOSE f
F15015 VOLUME i
F15023 AMOUNT i
F15472 CHG f
F15004 CHG_PCT f
F15006 CHG_TYPE i
F15028 MARKETCAP i
F16143 SHARES i
F06023 FOREIGN_RATIO f
F30812 FLOAT_MARKETCAP i
F18417 FLOAT_SHARES i
F33094 SHORT_VOLUME i
F33095 SHORT_AMOUNT i
""")
INVESTOR_INDEX = table(HEAD + "\n".join(
    f"{family}_{code} {measure}_NET_{name} i"
    for family, measure in (("F06508", "VOLUME"), ("F06511", "AMOUNT"))
    for name, code in (("INS", "08"), ("IND", "10"), ("FOR", "11"), ("ETC", "09"), ("INS_SEC", "01"),
                       ("INS_INS", "02"), ("INS_ASM", "03"), ("INS_BNK", "04"), ("INS_OTH", "05"),
                       ("INS_PNS", "06"), ("INS_PEF", "13"), ("INS_ETC", "07"), ("FOR_REG", "14"),
                       ("FOR_ETC", "15"))))

# public function, builder, endpoint, column table, expected rows
STOCK_SERIES = [
    ("daily_stock", "_daily_stock", "hist_info", DAILY_STOCK, data.daily_rows),
    ("daily_block_stock", "_daily_block_stock", "mass_hist_info", BLOCK, data.block_rows),
    ("daily_short_stock", "_daily_short_stock", "short_hist_info", SHORT, data.short_rows),
    ("daily_lend_stock", "_daily_lend_stock", "loan_hist_info", LEND, data.lend_rows),
    ("daily_margin_stock", "_daily_margin_stock", "credit_hist_info", MARGIN, data.margin_rows),
]
STOCK_FUNCTIONS = [s[0] for s in STOCK_SERIES]


def column_info(tbl):
    return [(code, name, TYPES[kind]) for code, name, kind in tbl]


def expected_frame(rows, tbl):
    """The frame the sandbox's rows must give: listed columns and types, DATE ascending."""
    names = [name for _, name, _ in tbl]
    df = pd.DataFrame(rows)[names]
    df = df.astype({name: DTYPES[kind] for _, name, kind in tbl})
    return df.sort_values("DATE").reset_index(drop=True)


def series_requests(sandbox):
    """Requests other than the directory lookups."""
    return [r for r in sandbox.requests if not r.path.endswith("/code_info")]


START, END = "20230102", "20230111"


# ---- per-stock series over the service -----------------------------------------


@pytest.mark.parametrize("market", [KOSPI, KOSDAQ])
@pytest.mark.parametrize("function, builder, endpoint, tbl, rows_of", STOCK_SERIES,
                         ids=STOCK_FUNCTIONS)
def test_stock_series_request_and_frame(sandbox, market, function, builder, endpoint, tbl, rows_of):
    code = CODE_OF[market]
    df = getattr(daily, function)(code, START, END)

    (req,) = series_requests(sandbox)
    assert req.path == STOCK_SEGMENT[market] + endpoint
    assert req.payload == [("jcode", code), ("sdate", START), ("edate", END)]
    # Exact columns, order, types and values; DATE ascending even where the
    # service answers newest first (hist_info, credit_hist_info).
    pd.testing.assert_frame_equal(df, expected_frame(rows_of(code, START, END), tbl))
    assert df["DATE"].is_monotonic_increasing and len(df) > 1


@pytest.mark.parametrize("start, end", [
    ("2023-01-02", "2023-01-11"),
    (datetime.date(2023, 1, 2), datetime.date(2023, 1, 11)),
    (DT(2023, 1, 2, 15, 30), DT(2023, 1, 11, 9, 0)),
    (pd.Timestamp("2023-01-02"), "20230111"),
])
def test_date_forms_give_the_same_payload(sandbox, start, end):
    daily.daily_short_stock(KOSPI_CODE, start, end)
    daily.daily_index(KOSDAQ, "1", end_date=end, start_date=start)
    assert [r.payload for r in series_requests(sandbox)] == [
        [("jcode", KOSPI_CODE), ("sdate", START), ("edate", END)],
        [("jcode", "1"), ("sdate", START), ("edate", END)],
    ]


def test_omitted_dates_cover_the_year_up_to_today(sandbox):
    daily.daily_stock(KOSPI_CODE)
    first, last = _utils._date2dt_startend(None, None)
    assert last == datetime.date.today()
    (req,) = series_requests(sandbox)
    assert req.payload == [("jcode", KOSPI_CODE), ("sdate", first.strftime("%Y%m%d")),
                           ("edate", last.strftime("%Y%m%d"))]


def test_builder_sends_to_the_path_it_is_given(sandbox):
    # No market test of its own: a KOSPI code on the KOSDAQ path is sent, and the
    # service's empty answer decides.
    with pytest.raises(ValueError, match="^데이터 없음$"):
        daily._daily_stock("/stock/m003/hist_info", KOSPI_CODE, START, END)
    (req,) = sandbox.requests
    assert req.path == "/stock/m003/hist_info"
    assert req.payload == [("jcode", KOSPI_CODE), ("sdate", START), ("edate", END)]


# ---- index series over the service ------------------------------------------------


@pytest.mark.parametrize("market", [KOSPI, KOSDAQ])
@pytest.mark.parametrize("how", ["daily_index", "by_name", "keywords"])
def test_daily_index(sandbox, market, how):
    code = data.index_codes(market)[1]
    if how == "daily_index":
        df = daily.daily_index(market, code, START, END)
    elif how == "by_name":
        df = getattr(daily, {KOSPI: "daily_kospi_index", KOSDAQ: "daily_kosdaq_index"}[market])(code, START, END)
    else:
        df = daily.daily_index(end_date=END, symbol=code, market=market, start_date=START)
    (req,) = sandbox.requests
    assert req.path == INDEX_SEGMENT[market] + "hist_info"
    assert req.payload == [("jcode", code), ("sdate", START), ("edate", END)]
    pd.testing.assert_frame_equal(df, expected_frame(data.index_daily_rows(market, code, START, END), DAILY_INDEX))


@pytest.mark.parametrize("market", [KOSPI, KOSDAQ])
def test_daily_investor_index_keeps_reply_order(sandbox, market):
    code = data.index_codes(market)[0]
    df = daily.daily_investor_index(market, code, START, END)
    (req,) = sandbox.requests
    assert req.path == INDEX_SEGMENT[market] + "invest_hist_info"
    assert req.payload == [("jcode", code), ("sdate", START), ("edate", END)]
    # No sort key: the service's newest-first order stays, index from 0.
    expected = expected_frame(data.index_investor_rows(market, code, START, END), INVESTOR_INDEX)
    expected = expected.iloc[::-1].reset_index(drop=True)
    pd.testing.assert_frame_equal(df, expected)
    assert len(df.columns) == 30 and "VOLUME_NET_ALL" not in df.columns


# ---- what each request builder hands to call_api -------------------------------------


class Recorder:
    """Stands in for a module-level name; records calls and answers one object."""

    def __init__(self, result=None):
        self.calls = []
        self.result = object() if result is None else result

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.result


BUILDERS = [
    ("_daily_stock", ("/p", "C"), DAILY_STOCK, "DATE"),
    ("_daily_block_stock", ("/p", "C"), BLOCK, "DATE"),
    ("_daily_short_stock", ("/p", "C"), SHORT, "DATE"),
    ("_daily_lend_stock", ("/p", "C"), LEND, "DATE"),
    ("_daily_margin_stock", ("/p", "C"), MARGIN, "DATE"),
    ("_daily_index", ("/p", "C"), DAILY_INDEX, "DATE"),
    ("daily_investor_index", (KOSPI, "C"), INVESTOR_INDEX, None),
]


@pytest.mark.parametrize("name, args, tbl, sort_key", BUILDERS, ids=[b[0] for b in BUILDERS])
def test_builder_call(monkeypatch, name, args, tbl, sort_key):
    call_api = Recorder()
    monkeypatch.setattr(daily, "call_api", call_api)
    function = getattr(daily, name)
    assert function(*args, "20230102", DT(2023, 1, 11)) is call_api.result  # no copy
    function(*args, "20230102", DT(2023, 1, 11))

    (a1, k1), (a2, k2) = call_api.calls
    path = "/stock/m002/invest_hist_info" if name == "daily_investor_index" else "/p"
    assert a1 == (path, {"jcode": "C", "sdate": "20230102", "edate": "20230111"})
    assert list(a1[1]) == ["jcode", "sdate", "edate"]
    expected_kwargs = {"column_info": column_info(tbl)}
    if sort_key:
        expected_kwargs["sort_key"] = sort_key
    assert k1 == expected_kwargs
    assert [type(e) for e in k1["column_info"]] == [tuple] * len(tbl)
    # A new list on every call; the text-typed SYMBOL entry is the module's one object.
    assert k1["column_info"] is not k2["column_info"]
    assert k1["column_info"][1] is k2["column_info"][1]


def test_symbol_entry_is_shared_among_all_lists(monkeypatch):
    call_api = Recorder()
    monkeypatch.setattr(daily, "call_api", call_api)
    for name, args, _, _ in BUILDERS:
        getattr(daily, name)(*args, "20230102", "20230111")
    lists = [kwargs["column_info"] for _, kwargs in call_api.calls]
    symbol_entries = {id(lst[1]) for lst in lists}
    assert len(symbol_entries) == 1
    # The other entries are built per call, never shared across calls, except the
    # two other text-typed entries of the daily prices (EX_EVENT, CHG_TYPE_NOTADJ).
    daily._daily_stock("/p", "C")
    again = call_api.calls[-1][1]["column_info"]
    assert again[2] == lists[0][2] and again[2] is not lists[0][2]
    assert [again[i][1] for i in (11, 18)] == ["EX_EVENT", "CHG_TYPE_NOTADJ"]
    assert again[11] is lists[0][11] and again[18] is lists[0][18]


@pytest.mark.parametrize("market", [KOSPI, KOSDAQ])
@pytest.mark.parametrize("function, builder, endpoint", [s[:3] for s in STOCK_SERIES], ids=STOCK_FUNCTIONS)
def test_dispatcher_hands_dates_unconverted(monkeypatch, market, function, builder, endpoint):
    lookup, build = Recorder(market), Recorder()
    monkeypatch.setattr(daily, "get_stock_market", lookup)
    monkeypatch.setattr(daily, builder, build)
    assert getattr(daily, function)(symbol="X") is build.result
    assert lookup.calls == [(("X",), {})]
    assert build.calls == [((STOCK_SEGMENT[market] + endpoint, "X", None, None), {})]


@pytest.mark.parametrize("function, builder, endpoint", [s[:3] for s in STOCK_SERIES], ids=STOCK_FUNCTIONS)
def test_dispatcher_refuses_a_lookup_answer_that_names_no_market(monkeypatch, function, builder, endpoint):
    # A replaced lookup may answer anything; no path exists for it, and None is no result.
    build = Recorder()
    monkeypatch.setattr(daily, "get_stock_market", Recorder("KOSPI"))
    monkeypatch.setattr(daily, builder, build)
    with pytest.raises(ValueError) as info:
        getattr(daily, function)("X")
    assert info.value.args == (market_message("KOSPI"),)
    assert build.calls == []


@pytest.mark.parametrize("market, name", [(KOSPI, "daily_kospi_index"), (KOSDAQ, "daily_kosdaq_index")])
def test_daily_index_goes_through_the_market_function(monkeypatch, market, name):
    by_name, build = Recorder(), Recorder()
    monkeypatch.setattr(daily, name, by_name)
    assert daily.daily_index(market, "1", "x") is by_name.result
    assert by_name.calls == [(("1", "x", None), {})]
    monkeypatch.undo()
    monkeypatch.setattr(daily, "_daily_index", build)
    assert daily.daily_index(market, "1") is build.result
    assert build.calls == [((INDEX_SEGMENT[market] + "hist_info", "1", None, None), {})]


# ---- argument errors: nothing is sent --------------------------------------------------


class Text(str):
    pass


def arg_error(name, got):
    return f"Argument '{name}' has incorrect type (expected str, got {got})"


ARG_ERRORS = [
    ("daily_stock", (5930,), {}, TypeError, arg_error("symbol", "int")),
    ("daily_lend_stock", (None, START), {}, TypeError, arg_error("symbol", "NoneType")),
    ("daily_margin_stock", (Text(KOSPI_CODE),), {}, TypeError, arg_error("symbol", "Text")),
    ("daily_block_stock", (), {"symbol": b"005930"}, TypeError, arg_error("symbol", "bytes")),
    ("_daily_stock", (1, 1), {}, TypeError, arg_error("url", "int")),
    ("_daily_short_stock", ("/stock/m001/short_hist_info", 1), {}, TypeError, arg_error("symbol", "int")),
    ("_daily_index", (None, "1"), {}, TypeError, arg_error("url", "NoneType")),
    ("daily_kospi_index", (1,), {}, TypeError, arg_error("symbol", "int")),
    ("daily_kosdaq_index", (["1"],), {}, TypeError, arg_error("symbol", "list")),
    ("daily_index", (None, "1"), {}, TypeError, arg_error("market", "NoneType")),
    ("daily_index", (1, 1), {}, TypeError, arg_error("market", "int")),
    ("daily_index", (KOSPI, 1), {}, TypeError, arg_error("symbol", "int")),
    ("daily_investor_index", (None, "1"), {}, TypeError, arg_error("market", "NoneType")),
    ("daily_investor_index", (KOSDAQ, None), {}, TypeError, arg_error("symbol", "NoneType")),
    # binding
    ("daily_stock", (), {}, TypeError, "daily_stock() takes at least 1 positional argument (0 given)"),
    ("daily_stock", ("a", "b", "c", "d"), {}, TypeError,
     "daily_stock() takes at most 3 positional arguments (4 given)"),
    ("daily_stock", (KOSPI_CODE,), {"symbol": KOSPI_CODE}, TypeError,
     "daily_stock() got multiple values for keyword argument 'symbol'"),
    ("daily_stock", (KOSPI_CODE,), {"start": START}, TypeError,
     "daily_stock() got an unexpected keyword argument 'start'"),
    ("daily_investor_index", (KOSPI,), {}, TypeError,
     "daily_investor_index() takes at least 2 positional arguments (1 given)"),
    ("_daily_margin_stock", ("/p",), {"end_date": END}, TypeError,
     "_daily_margin_stock() takes at least 2 positional arguments (1 given)"),
    # market texts
    *[("daily_index", (m, "1", "not a date"), {}, ValueError, market_message(m))
      for m in ("KOSPI", KOSPI + " ", "", "\udc80")],
    # the type test comes before the lookup, the lookup before the dates
    ("daily_stock", ("999999", "not a date"), {}, ValueError, UNLISTED),
]


@pytest.mark.parametrize("name, args, kwargs, error, message", ARG_ERRORS)
def test_argument_errors_send_nothing(sandbox, name, args, kwargs, error, message):
    with pytest.raises(error) as info:
        getattr(daily, name)(*args, **kwargs)
    assert type(info.value) is error
    assert info.value.args == (message,)
    assert series_requests(sandbox) == []
    if name != "daily_stock" or args[:1] != ("999999",):
        assert sandbox.requests == []


@pytest.mark.parametrize("market", ["KOSPI", KOSDAQ + " ", ""])
def test_investor_market_tested_after_dates(sandbox, market):
    with pytest.raises(ValueError) as info:
        daily.daily_investor_index(market, "1", START, END)
    assert type(info.value) is ValueError and info.value.args == (INVESTOR_MARKET,)
    # With a bad date too, the date utility's error comes first.
    with pytest.raises(Exception) as date_error:
        _utils._date2dt_startend("not a date", END)
    with pytest.raises(type(date_error.value)) as info:
        daily.daily_investor_index(market, "1", "not a date", END)
    assert str(info.value) == str(date_error.value)
    assert sandbox.requests == []


@pytest.mark.parametrize("function", STOCK_FUNCTIONS)
def test_unlisted_code_error_passes_through(sandbox, function):
    from ordane.data.stock.symbol import get_stock_market

    with pytest.raises(ValueError) as direct:
        get_stock_market("999999")
    with pytest.raises(ValueError) as info:
        getattr(daily, function)("999999", START, END)
    assert type(info.value) is ValueError
    assert info.value.args == direct.value.args == (UNLISTED,)
    assert series_requests(sandbox) == []


def test_bad_date_fails_after_the_lookup(sandbox):
    with pytest.raises(Exception) as date_error:
        _utils._date2dt_startend("2023-13-45", None)
    with pytest.raises(type(date_error.value)) as info:
        daily.daily_margin_stock(KOSDAQ_CODE, "2023-13-45")
    assert str(info.value) == str(date_error.value)
    assert series_requests(sandbox) == []


def test_date_utility_result_must_be_two_values(monkeypatch, sandbox):
    monkeypatch.setattr(daily, "_date2dt_startend", lambda s, e: (datetime.date(2023, 1, 2),) * 3)
    with pytest.raises(ValueError, match=r"too many values to unpack \(expected 2\)"):
        daily.daily_stock(KOSPI_CODE)
    with pytest.raises(ValueError, match=r"too many values to unpack \(expected 2\)"):
        daily.daily_investor_index("KOSPI", "1")  # before the market test
    assert series_requests(sandbox) == []


# ---- service answers -------------------------------------------------------------------


@pytest.mark.parametrize("call", [
    lambda: daily.daily_stock(KOSPI_CODE, "20230101", "20230101"),         # a holiday
    lambda: daily.daily_lend_stock(KOSDAQ_CODE, "20230111", "20230102"),   # start after end
    lambda: daily.daily_kospi_index(KOSPI_CODE, START, END),               # a stock code as index
    lambda: daily.daily_investor_index(KOSDAQ, "1", "20230107", "20230108"),  # a weekend
], ids=["holiday", "reversed", "stock-as-index", "weekend"])
def test_no_rows_is_an_error(sandbox, call):
    with pytest.raises(ValueError) as info:
        call()
    assert info.value.args == ("데이터 없음",)
    assert len(series_requests(sandbox)) == 1


def test_service_failure_passes_through(sandbox):
    sandbox.script("/stock/m001/hist_info", replies.failure("조회 기간 오류"))
    with pytest.raises(Exception) as info:
        daily.daily_stock(KOSPI_CODE, START, END)
    assert type(info.value) is Exception and info.value.args == ("조회 기간 오류",)


def test_reply_fields_beyond_the_list_are_dropped(sandbox):
    records = [{"X1": 1, "F19298": 1.25, "F16013": KOSPI_CODE, "F12506": "20230103", "F33291": 10,
                "F15015": 5, "F15023": 50, "F33094": 1, "F33095": 10, "F19296": 2, "F19297": 20},
               {"F12506": "20230102", "F16013": KOSPI_CODE, "F15015": 4, "F15023": 40, "F33094": 0,
                "F33095": 0, "F19296": 1, "F19297": 10, "F19298": 0.5, "F33291": 0, "X2": "y"}]
    sandbox.script("/stock/m001/short_hist_info", replies.records(records))
    df = daily.daily_short_stock(KOSPI_CODE, START, END)
    assert list(df.columns) == [name for _, name, _ in SHORT]
    assert df["DATE"].tolist() == [pd.Timestamp("2023-01-02"), pd.Timestamp("2023-01-03")]
    assert df["SHORT_RATIO"].tolist() == [0.5, 1.25]


# ---- the module ---------------------------------------------------------------------------


def test_module_attributes():
    assert daily.__module_order__ == 5
    assert daily.__all__ == ["daily_stock", "daily_block_stock", "daily_short_stock", "daily_lend_stock",
                             "daily_margin_stock", "daily_index", "daily_kospi_index", "daily_kosdaq_index",
                             "daily_investor_index"]
    functions = [n for n, v in vars(daily).items() if callable(v) and (n.startswith("daily") or n.startswith("_daily"))]
    assert functions == ["_daily_stock", "daily_stock", "_daily_block_stock", "daily_block_stock",
                         "_daily_short_stock", "daily_short_stock", "_daily_lend_stock", "daily_lend_stock",
                         "_daily_margin_stock", "daily_margin_stock", "_daily_index", "daily_kospi_index",
                         "daily_kosdaq_index", "daily_index", "daily_investor_index"]
    for name in ("call_api", "get_stock_market", "_date2dt_startend", "DATE_IN"):
        assert hasattr(daily, name)


@pytest.mark.parametrize("name, params", [
    ("daily_stock", ["symbol", "start_date", "end_date"]),
    ("_daily_lend_stock", ["url", "symbol", "start_date", "end_date"]),
    ("daily_index", ["market", "symbol", "start_date", "end_date"]),
    ("daily_investor_index", ["market", "symbol", "start_date", "end_date"]),
])
def test_signatures(name, params):
    function = getattr(daily, name)
    assert list(function.__annotations__) == params + ["return"]
    assert function.__annotations__["start_date"] == "DATE_IN"
    assert function.__annotations__["return"] == "pd.DataFrame"
    assert function.__defaults__ == (None, None)
    assert function.__doc__


@pytest.mark.parametrize("function, builder, endpoint, tbl", [s[:4] for s in STOCK_SERIES], ids=STOCK_FUNCTIONS)
def test_documentation(function, builder, endpoint, tbl):
    doc = getattr(daily, function).__doc__
    for path in ("/stock/m001/" + endpoint, "/stock/m003/" + endpoint, f"od.{function}("):
        assert path in doc
    assert all(f"{name}: " in doc for _, name, _ in tbl)
    # The request builder's text is one line that refers to its public function.
    builder_doc = getattr(daily, builder).__doc__
    assert "\n" not in builder_doc and function in builder_doc and "url" in builder_doc
