"""Stock and index directories, the market and security-type lookups and the
name searches, over HTTPS to the sandbox.

Every test starts with all ten memos empty, so the request counts it sees are
those of a fresh process.
"""

import functools
import os
import re
import subprocess
import sys

import pandas as pd
import pytest

from ordane.data import _core_
from ordane.data.stock import symbol as sym
from sandbox import data, replies

KOSPI, KOSDAQ = "유가증권", "코스닥"
M001, M002, M003, M004 = (f"/stock/m00{i}/code_info" for i in range(1, 5))

STOCK_COLUMNS = ["ISIN", "SYMBOL", "NAME", "NAME_EN", "SEC_TYPE", "ADMIN_ISSUE", "MARKET"]
INDEX_COLUMNS = ["SYMBOL", "NAME", "NAME_EN"]
DIRECTORIES = ["symbol_kospi_stock", "symbol_kosdaq_stock", "symbol_stock",
               "symbol_kospi_index", "symbol_kosdaq_index", "symbol_index"]

KOSPI_ONLY = "103140"
KOSDAQ_ONLY = "263750"
UNLISTED = "999999"


def unlisted(code):
    return f'symbol="{code}" : 알 수 없는 종목코드입니다'


def clear_memos():
    for name in sym.__all__:
        f = getattr(sym, name)
        if hasattr(f, "cache_clear"):  # a test may have replaced the name
            f.cache_clear()


@pytest.fixture
def s(sandbox):
    clear_memos()
    yield sym
    clear_memos()


def paths(sandbox):
    return [r.path for r in sandbox.requests]


def stock_record(isin, code, name, name_en="X", sec_type="ST", admin=0):
    return {"F16012": isin, "F16013": code, "F16002": name, "F16004": name_en,
            "F34501": sec_type, "F18070": admin}


# Directories with the awkward values the sandbox does not carry: missing
# ISIN/SYMBOL/NAME, an empty NAME, Latin letters in both cases, white space
# other than the plain blank.
SCRIPTED_KOSPI = [
    stock_record("KR7000030009", "000030", "AB 바이오  제약", "AB  BIO PHARM"),
    stock_record("KR7000010001", "000010", None),
    stock_record(None, "000050", "무명"),
    stock_record("KR7000070005", None, "코드없음"),
]
SCRIPTED_KOSDAQ = [
    stock_record("KR7000040008", "000040", ""),
    stock_record("KR7000020002", "000020", "ab\t테크"),
    stock_record("KR7000060006", "000060", "가\u00a0나\u3000다 라"),
]


@pytest.fixture
def scripted(s, sandbox):
    sandbox.script(M001, replies.records(SCRIPTED_KOSPI))
    sandbox.script(M003, replies.records(SCRIPTED_KOSDAQ))
    return s


# ---- the module ---------------------------------------------------------------------


def test_module_namespace():
    assert sym.__module_order__ == 1
    assert sym.__all__ == [
        "symbol_stock", "symbol_kospi_stock", "symbol_kosdaq_stock", "get_stock_market",
        "get_stock_type", "symbol_search_stock", "symbol_index", "symbol_kospi_index",
        "symbol_kosdaq_index", "symbol_search_index"]
    names = [n for n in vars(sym) if not n.startswith("__") or n == "__module_order__"]
    assert names == ["__module_order__", "cache", "np", "pd", "call_api",
                     "symbol_kospi_stock", "symbol_kosdaq_stock", "symbol_stock",
                     "symbol_kospi_index", "symbol_kosdaq_index", "symbol_index",
                     "get_stock_market", "get_stock_type", "symbol_search_stock",
                     "symbol_search_index"]
    assert sym.cache is functools.cache
    assert sym.call_api is _core_.call_api


@pytest.mark.parametrize("name, annotations, doc_parts", [
    ("symbol_kospi_stock", {"return": "pd.DataFrame"}, ["/stock/m001/code_info", "SEC_TYPE", "ADMIN_ISSUE"]),
    ("symbol_kosdaq_stock", {"return": "pd.DataFrame"}, ["/stock/m003/code_info", "SEC_TYPE", "ADMIN_ISSUE"]),
    ("symbol_stock", {"return": "pd.DataFrame"}, ["/stock/m001/code_info", "/stock/m003/code_info"]),
    ("symbol_kospi_index", {"return": "pd.DataFrame"}, ["/stock/m002/code_info"]),
    ("symbol_kosdaq_index", {"return": "pd.DataFrame"}, ["/stock/m004/code_info"]),
    ("symbol_index", {"return": "pd.DataFrame"}, ["/stock/m002/code_info", "/stock/m004/code_info"]),
    ("get_stock_market", {"symbol": "str", "return": "str"}, ["symbol"]),
    ("get_stock_type", {"symbol": "str", "return": "str"}, ["symbol", "EF"]),
    ("symbol_search_stock", {"keyword_list": "str", "return": "pd.DataFrame"}, ["keyword_list"]),
    ("symbol_search_index", {"keyword_list": "str", "return": "pd.DataFrame"}, ["keyword_list"]),
])
def test_memoised_function_attributes(name, annotations, doc_parts):
    f = getattr(sym, name)
    assert hasattr(f, "cache_clear") and hasattr(f, "cache_info")
    assert f.__name__ == name
    assert f.__module__ == "ordane.data.stock.symbol"
    assert f.__annotations__ == annotations
    assert list(f.__annotations__)[-1] == "return"
    assert all(part in f.__doc__ for part in doc_parts)
    assert "예시" in f.__doc__


# ---- binding and argument errors: nothing is sent -----------------------------------

class Text(str):
    pass


@pytest.mark.parametrize("name, args, kwargs, error, message", [
    ("symbol_stock", (1,), {}, TypeError, "symbol_stock() takes no arguments (1 given)"),
    ("symbol_stock", (), {"x": 1}, TypeError, "symbol_stock() takes no keyword arguments"),
    ("symbol_kospi_index", (1, 2), {}, TypeError, "symbol_kospi_index() takes no arguments (2 given)"),
    ("symbol_index", (1,), {"x": 1}, TypeError, "symbol_index() takes no keyword arguments"),
    ("symbol_kospi_stock", ([],), {}, TypeError, "unhashable type: 'list'"),
    ("symbol_search_stock", (), {"keyword": "a"}, TypeError,
     "symbol_search_stock() got an unexpected keyword argument 'keyword'"),
    ("symbol_search_index", ("a",), {"keyword_list": "b"}, TypeError,
     "symbol_search_index() got an unexpected keyword argument 'keyword_list'"),
    ("get_stock_market", (5930,), {}, TypeError,
     "Argument 'symbol' has incorrect type (expected str, got int)"),
    ("get_stock_market", (None,), {}, TypeError,
     "Argument 'symbol' has incorrect type (expected str, got NoneType)"),
    ("get_stock_market", (Text(KOSPI_ONLY),), {}, TypeError,
     "Argument 'symbol' has incorrect type (expected str, got Text)"),
    ("get_stock_type", (b"005930",), {}, TypeError,
     "Argument 'symbol' has incorrect type (expected str, got bytes)"),
    ("get_stock_market", (), {}, TypeError, "get_stock_market() takes exactly 1 positional argument (0 given)"),
    ("get_stock_type", ("a", "b"), {}, TypeError, "get_stock_type() takes exactly 1 positional argument (2 given)"),
    ("get_stock_market", (), {"code": "a"}, TypeError, "get_stock_market() takes exactly 1 positional argument (0 given)"),
    ("get_stock_market", ("a",), {"code": "a"}, TypeError,
     "get_stock_market() got an unexpected keyword argument 'code'"),
    ("get_stock_market", ("a",), {"symbol": "a"}, TypeError,
     "get_stock_market() got multiple values for keyword argument 'symbol'"),
    ("get_stock_type", (["005930"],), {}, TypeError, "unhashable type: 'list'"),
])
def test_argument_errors_send_nothing(s, sandbox, name, args, kwargs, error, message):
    f = getattr(s, name)
    with pytest.raises(error) as exc:
        f(*args, **kwargs)
    assert str(exc.value) == message
    assert sandbox.requests == []
    assert f.cache_info().currsize == 0


# ---- market lookup ------------------------------------------------------------------


def test_market_lookup_fetches_each_directory_once(s, sandbox):
    assert s.get_stock_market(KOSPI_ONLY) == KOSPI
    assert paths(sandbox) == [M001]
    assert sandbox.requests[0].names == ["cust_id", "auth_key"]

    assert s.get_stock_market(KOSDAQ_ONLY) == KOSDAQ
    assert paths(sandbox) == [M001, M003]

    for _ in range(2):
        with pytest.raises(ValueError) as exc:
            s.get_stock_market(UNLISTED)
        assert exc.value.args == (unlisted(UNLISTED),)
    assert s.get_stock_market.cache_info().currsize == 2

    assert s.get_stock_market(KOSPI_ONLY) == KOSPI
    assert s.get_stock_market(KOSDAQ_ONLY) == KOSDAQ
    assert paths(sandbox) == [M001, M003]


def test_first_lookup_of_an_unlisted_code_fetches_both(s, sandbox):
    with pytest.raises(ValueError, match=re.escape(unlisted(UNLISTED))):
        s.get_stock_market(UNLISTED)
    assert paths(sandbox) == [M001, M003]


@pytest.mark.parametrize("code", [" " + KOSPI_ONLY, KOSPI_ONLY + " ", "35810", "0" + KOSDAQ_ONLY, "", "0"])
def test_market_lookup_is_exact(s, code):
    with pytest.raises(ValueError) as exc:
        s.get_stock_market(code)
    assert str(exc.value) == unlisted(code)


@pytest.mark.parametrize("code, market", [
    (data.DUAL_CODE, KOSPI),
    (data.ETF_CODE, KOSPI),
    (data.WARNING_CODE, KOSDAQ),
    (data.FOREIGN_CODE, KOSDAQ),
])
def test_market_lookup_of_special_codes(s, code, market):
    assert s.get_stock_market(code) == market


def test_lookups_read_the_directory_through_the_module_name(s, sandbox, monkeypatch):
    # The lookup sees whatever the module-level name gives now, and never the
    # frame's row labels.
    frame = pd.DataFrame({"SYMBOL": ["A1"]}, index=["B2"])
    monkeypatch.setattr(s, "symbol_kospi_stock", lambda: frame)
    assert s.get_stock_market("A1") == KOSPI
    assert sandbox.requests == []
    with pytest.raises(ValueError, match="B2"):
        s.get_stock_market("B2")
    assert paths(sandbox) == [M003]


# ---- security type ------------------------------------------------------------------


@pytest.mark.parametrize("code, expected", [
    (KOSPI_ONLY, "ST"),
    (data.ETF_CODE, "EF"),
    (data.ADMIN_CODE, "ST"),
    (data.FOREIGN_CODE, "FS"),
])
def test_security_type(s, sandbox, code, expected):
    value = s.get_stock_type(code)
    assert type(value) is str and value == expected
    assert paths(sandbox) == [M001, M003]
    assert s.get_stock_type(code) is value


@pytest.mark.parametrize("code, error, message", [
    (data.DUAL_CODE, ValueError, unlisted(data.DUAL_CODE)),
    (UNLISTED, ValueError, unlisted(UNLISTED)),
    (data.NO_TYPE_CODE, TypeError, "Expected str, got NAType"),
])
def test_security_type_failures_leave_no_entry(s, sandbox, code, error, message):
    for _ in range(2):
        with pytest.raises(error) as exc:
            s.get_stock_type(code)
        assert str(exc.value) == message
    assert s.get_stock_type.cache_info().currsize == 0
    assert paths(sandbox) == [M001, M003]


def test_dual_listed_code_has_a_market_but_no_type(s):
    assert s.get_stock_market(data.DUAL_CODE) == KOSPI
    with pytest.raises(ValueError, match=re.escape(unlisted(data.DUAL_CODE))):
        s.get_stock_type(data.DUAL_CODE)


# ---- stock directories --------------------------------------------------------------


def expected_stock_rows(market):
    rows = sorted(data.stocks(market), key=lambda st: st.isin)
    return [st.code for st in rows], [st.name.replace(" ", "") for st in rows], [st.name_en for st in rows]


@pytest.mark.parametrize("name, path, market", [
    ("symbol_kospi_stock", M001, KOSPI),
    ("symbol_kosdaq_stock", M003, KOSDAQ),
])
def test_market_stock_directory(s, sandbox, name, path, market):
    df = getattr(s, name)()
    assert paths(sandbox) == [path]
    assert list(df.columns) == STOCK_COLUMNS
    assert all(str(df[c].dtype) == "string" for c in STOCK_COLUMNS if c != "ADMIN_ISSUE")
    assert df["ADMIN_ISSUE"].dtype == "int64"
    codes, names, names_en = expected_stock_rows(market)
    assert df["SYMBOL"].tolist() == codes
    assert df["NAME"].tolist() == names
    assert df["NAME_EN"].tolist() == names_en
    assert df["ISIN"].is_monotonic_increasing
    assert (df["MARKET"] == market).all()
    assert list(df.index) == list(range(len(df)))


def test_stock_directory_values(s):
    df = s.symbol_stock().set_index("SYMBOL")
    assert df.loc[data.ADMIN_CODE, "ADMIN_ISSUE"] == 50
    assert df.loc[data.WARNING_CODE, "ADMIN_ISSUE"] == 21
    assert df.loc[data.ETF_CODE, "SEC_TYPE"] == "EF"
    assert df.loc[data.SPLIT_CODE, "NAME"] == "세원금융지주회사"
    assert df.loc[data.SPLIT_CODE, "NAME_EN"] == "SEWON FINANCIAL HOLDINGS CO"
    assert df.loc[data.FOREIGN_CODE, "ISIN"] == data.stock(data.FOREIGN_CODE).isin


def test_combined_stock_directory(s, sandbox):
    kospi = s.symbol_kospi_stock()
    kospi_before = kospi.copy()
    df = s.symbol_stock()
    assert paths(sandbox) == [M001, M003]
    assert list(df.columns) == STOCK_COLUMNS
    assert str(df["MARKET"].dtype) == "string"
    assert df["ADMIN_ISSUE"].dtype == "int64"
    assert list(df.index) == list(range(len(data.stocks(KOSPI)) + len(data.stocks(KOSDAQ))))
    assert df["ISIN"].is_monotonic_increasing
    # Both markets interleave in ISIN order; the dual-listed code appears once per market.
    listed = sorted(data.stocks(KOSPI) + data.stocks(KOSDAQ), key=lambda st: st.isin)
    assert df["SYMBOL"].tolist() == [st.code for st in listed]
    assert df["MARKET"].tolist() != sorted(df["MARKET"].tolist())
    dual = df[df["SYMBOL"] == data.DUAL_CODE]
    assert sorted(dual["MARKET"].tolist()) == sorted([KOSPI, KOSDAQ])
    assert df is not kospi and df is not s.symbol_kosdaq_stock()
    pd.testing.assert_frame_equal(kospi, kospi_before)
    assert s.symbol_stock() is df
    assert paths(sandbox) == [M001, M003]


def test_names_lose_plain_blanks_only(scripted, sandbox):
    df = scripted.symbol_stock()
    by_code = dict(zip(df["SYMBOL"].dropna(), df["NAME"][df["SYMBOL"].notna()]))
    assert by_code["000030"] == "AB바이오제약"
    assert by_code["000020"] == "ab\t테크"
    assert by_code["000060"] == "가\u00a0나\u3000다라"
    assert by_code["000010"] is pd.NA
    assert df.loc[df["SYMBOL"] == "000030", "NAME_EN"].item() == "AB  BIO PHARM"
    # ISIN order across both markets, the missing ISIN last.
    assert [None if v is pd.NA else v for v in df["SYMBOL"].tolist()] == [
        "000010", "000020", "000030", "000040", "000060", None, "000050"]
    assert df["ISIN"].tolist()[-1] is pd.NA


def test_combined_directory_cleans_names_again(s):
    kospi = s.symbol_kospi_stock()
    kospi.loc[kospi["SYMBOL"] == KOSPI_ONLY, "NAME"] = "새 이름"
    df = s.symbol_stock()
    assert df.loc[df["SYMBOL"] == KOSPI_ONLY, "NAME"].item() == "새이름"
    assert kospi.loc[kospi["SYMBOL"] == KOSPI_ONLY, "NAME"].item() == "새 이름"


# ---- index directories --------------------------------------------------------------


@pytest.mark.parametrize("name, path, market", [
    ("symbol_kospi_index", M002, KOSPI),
    ("symbol_kosdaq_index", M004, KOSDAQ),
])
def test_market_index_directory(s, sandbox, name, path, market):
    df = getattr(s, name)()
    assert paths(sandbox) == [path]
    assert list(df.columns) == INDEX_COLUMNS
    assert all(str(df[c].dtype) == "string" for c in INDEX_COLUMNS)
    expected = data.indices(market)  # the service's order, not sorted
    assert df["SYMBOL"].tolist() == [i.code for i in expected]
    assert df["NAME"].tolist() == [i.name.replace(" ", "") for i in expected]
    assert df["NAME_EN"].tolist() == [i.name_en for i in expected]


def test_combined_index_directory_marks_the_cached_directories(s, sandbox):
    kospi = s.symbol_kospi_index()
    assert list(kospi.columns) == INDEX_COLUMNS

    df = s.symbol_index()
    assert paths(sandbox) == [M002, M004]
    assert list(df.columns) == INDEX_COLUMNS + ["MARKET"]
    assert df["MARKET"].dtype == object
    assert [str(df[c].dtype) for c in INDEX_COLUMNS] == ["string"] * 3
    n_kospi, n_kosdaq = len(data.indices(KOSPI)), len(data.indices(KOSDAQ))
    assert df["MARKET"].tolist() == [KOSPI] * n_kospi + [KOSDAQ] * n_kosdaq
    assert df["SYMBOL"].tolist() == data.index_codes(KOSPI) + data.index_codes(KOSDAQ)
    assert list(df.index) == list(range(n_kospi + n_kosdaq))

    # The memoised market directories themselves now carry MARKET, last.
    assert s.symbol_kospi_index() is kospi
    assert list(kospi.columns) == INDEX_COLUMNS + ["MARKET"]
    assert (kospi["MARKET"] == KOSPI).all()
    assert (s.symbol_kosdaq_index()["MARKET"] == KOSDAQ).all()
    assert df is not kospi
    assert s.symbol_index() is df
    assert paths(sandbox) == [M002, M004]


# ---- memo and ownership -------------------------------------------------------------


@pytest.mark.parametrize("name, expected_paths", [
    ("symbol_kospi_stock", [M001]),
    ("symbol_kosdaq_stock", [M003]),
    ("symbol_stock", [M001, M003]),
    ("symbol_kospi_index", [M002]),
    ("symbol_kosdaq_index", [M004]),
    ("symbol_index", [M002, M004]),
])
def test_directory_is_fetched_once_and_shared(s, sandbox, name, expected_paths):
    f = getattr(s, name)
    df = f()
    df["MINE"] = 1
    again = f()
    assert again is df and "MINE" in again.columns
    assert paths(sandbox) == expected_paths


def test_combined_directories_reuse_the_market_memos(s, sandbox):
    s.symbol_kospi_stock()
    s.symbol_kosdaq_index()
    s.symbol_stock()
    s.symbol_index()
    assert paths(sandbox) == [M001, M004, M003, M002]


def test_caller_change_is_seen_by_later_lookups(s, sandbox):
    kospi = s.symbol_kospi_stock()
    kospi.loc[0, "SYMBOL"] = "A00001"
    assert s.get_stock_market("A00001") == KOSPI
    assert s.symbol_kospi_stock()["SYMBOL"].tolist()[0] == "A00001"
    assert paths(sandbox) == [M001]


def test_clearing_one_memo_keeps_the_others(s, sandbox):
    s.symbol_stock()
    kospi = s.symbol_kospi_stock()
    s.symbol_stock.cache_clear()
    combined = s.symbol_stock()
    assert paths(sandbox) == [M001, M003]
    assert s.symbol_kospi_stock() is kospi
    assert s.symbol_stock() is combined


@pytest.mark.parametrize("reply, error, message", [
    (replies.empty(), ValueError, "데이터 없음"),
    (replies.failure("점검 중입니다"), Exception, "점검 중입니다"),
    (replies.records([{"F16012": "KR7000010001", "F16013": "000010", "F16002": "가",
                       "F16004": "A", "F34501": "ST", "F18070": "정상"}]), ValueError, None),
])
def test_failed_fetch_leaves_no_entry(s, sandbox, reply, error, message):
    sandbox.script(M001, reply)
    with pytest.raises(error) as exc:
        s.symbol_kospi_stock()
    if message is not None:
        assert exc.value.args == (message,)
    assert s.symbol_kospi_stock.cache_info().currsize == 0
    df = s.symbol_kospi_stock()
    assert paths(sandbox) == [M001, M001]
    assert df["SYMBOL"].tolist() == expected_stock_rows(KOSPI)[0]


def test_combined_stock_directory_retries_only_the_failed_market(s, sandbox):
    sandbox.script(M003, replies.failure("코스닥 오류"))
    with pytest.raises(Exception) as exc:
        s.symbol_stock()
    assert exc.value.args == ("코스닥 오류",)
    assert paths(sandbox) == [M001, M003]
    s.symbol_stock()
    assert paths(sandbox) == [M001, M003, M003]


def test_combined_index_directory_failure_keeps_kospi_market_column(s, sandbox):
    sandbox.script(M004, replies.empty())
    with pytest.raises(ValueError, match="데이터 없음"):
        s.symbol_index()
    kospi = s.symbol_kospi_index()
    assert list(kospi.columns) == INDEX_COLUMNS + ["MARKET"]
    assert s.symbol_index.cache_info().currsize == 0
    df = s.symbol_index()
    assert paths(sandbox) == [M002, M004, M004]
    assert df["MARKET"].tolist()[0] == KOSPI


@pytest.mark.parametrize("name, args, failing, before, expected", [
    ("get_stock_market", (KOSDAQ_ONLY,), M003, [M001], KOSDAQ),
    ("get_stock_type", (KOSPI_ONLY,), M003, [M001], "ST"),
    ("symbol_search_stock", ("전자",), M003, [M001], None),
    ("symbol_search_index", ("코스피",), M004, [M002], None),
])
def test_directory_failure_passes_through_queries(s, sandbox, name, args, failing, before, expected):
    # The directory's own error reaches the caller unchanged, the query keeps
    # no entry, and the retry fetches only the directory that failed.
    f = getattr(s, name)
    sandbox.script(failing, replies.failure("점검 중입니다"))
    with pytest.raises(Exception) as exc:
        f(*args)
    assert type(exc.value) is Exception and exc.value.args == ("점검 중입니다",)
    assert paths(sandbox) == before + [failing]
    assert f.cache_info().currsize == 0
    sandbox.clear()
    answer = f(*args)
    assert paths(sandbox) == [failing]
    if expected is not None:
        assert answer == expected
    else:
        assert len(answer) > 0


def test_lookup_with_missing_codes_in_directory(scripted, sandbox):
    # A missing SYMBOL equals nothing, and does not break the comparison.
    assert scripted.get_stock_market("000020") == KOSDAQ
    assert scripted.get_stock_type("000030") == "ST"
    with pytest.raises(ValueError, match=re.escape(unlisted("<NA>"))):
        scripted.get_stock_market("<NA>")
    assert paths(sandbox) == [M001, M003]


# ---- name search --------------------------------------------------------------------


@pytest.mark.parametrize("keywords, codes", [
    (("전자",), ["103140"]),
    (("코스피",), [data.ETF_CODE]),
    (("지주", "세원"), [data.SPLIT_CODE]),
    (("세원", "지주"), [data.SPLIT_CODE]),
    (("소프트", "웨어", "솔빛"), ["035810"]),
    (("세원", "제약"), []),
    ((200,), [data.ETF_CODE]),
    # Inserted unescaped: ".*전자|제약.*" needs 제약 at the start of the name.
    (("전자|제약",), ["103140"]),
    (("(전자|제약)",), [data.WARNING_CODE, "103140"]),
    (("^하늘",), [data.ETF_CODE]),
    (("바이오텍",), [data.DUAL_CODE, data.DUAL_CODE]),
    (("한빛 전자",), []),
    (("한빛전자",), ["103140"]),
])
def test_stock_search(s, sandbox, keywords, codes):
    df = s.symbol_search_stock(*keywords)
    assert df["SYMBOL"].tolist() == codes
    assert list(df.columns) == STOCK_COLUMNS
    assert df.dtypes.equals(s.symbol_stock().dtypes)
    assert list(df.index) == list(range(len(codes)))
    assert s.symbol_search_stock(*keywords) is df
    assert paths(sandbox) == [M001, M003]


@pytest.mark.parametrize("keywords, codes", [
    (("",), ["000020", "000030", "000040", "000060", None, "000050"]),
    ((".",), ["000020", "000030", "000060", None, "000050"]),
    (("ab",), ["000020"]),
    (("AB",), ["000030"]),
    (("바이오  제약",), []),
    (("바이오제약",), ["000030"]),
    (("\t",), ["000020"]),
    (("나\u3000다라",), ["000060"]),
])
def test_stock_search_edge_names(scripted, keywords, codes):
    df = scripted.symbol_search_stock(*keywords)
    assert [None if v is pd.NA else v for v in df["SYMBOL"].tolist()] == codes


def test_search_without_keywords_is_the_combined_directory(s, sandbox):
    assert s.symbol_search_stock() is s.symbol_stock()
    kospi_index = s.symbol_kospi_index()
    assert s.symbol_search_index() is s.symbol_index()
    assert "MARKET" in kospi_index.columns
    assert paths(sandbox) == [M001, M003, M002, M004]


@pytest.mark.parametrize("keywords, codes", [
    (("코스피",), ["1", "2", "28"]),
    (("대형주",), ["2", "2"]),
    (("코스닥", "150"), ["203"]),
    (("150", "코스닥"), ["203"]),
    (("기타 서비스",), []),
    (("서비스",), ["28", "24"]),
])
def test_index_search(s, sandbox, keywords, codes):
    df = s.symbol_search_index(*keywords)
    assert df["SYMBOL"].tolist() == codes
    assert list(df.columns) == INDEX_COLUMNS + ["MARKET"]
    assert list(df.index) == list(range(len(codes)))
    assert paths(sandbox) == [M002, M004]


@pytest.mark.parametrize("name", ["symbol_search_stock", "symbol_search_index"])
def test_invalid_pattern_raises_and_is_not_memoised(s, name):
    f = getattr(s, name)
    for _ in range(2):
        with pytest.raises(re.error):
            f("(")
    assert f.cache_info().currsize == 0


def test_search_result_is_shared(s):
    df = s.symbol_search_stock("전자")
    df.loc[0, "NAME"] = "바뀜"
    assert s.symbol_search_stock("전자").loc[0, "NAME"] == "바뀜"
    # Another argument list is another entry.
    assert s.symbol_search_stock("전자", "한빛") is not df


def test_import_sends_nothing(sandbox):
    code = "import ordane.data.stock.symbol as s; assert s.symbol_stock.cache_info().currsize == 0"
    subprocess.run([sys.executable, "-c", code], check=True, cwd="/", env=dict(os.environ))
    assert sandbox.requests == []
