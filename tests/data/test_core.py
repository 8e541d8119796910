"""The service request (call_api) over HTTPS to the sandbox, and column shaping."""

import datetime
import json

import numpy as np
import pandas as pd
import pytest
import requests

from ordane.data import _core_
from sandbox import replies

call_api = _core_.call_api
format_columns = _core_.format_columns

DT, TM = datetime.datetime, datetime.time
CODE_INFO = "/stock/m001/code_info"


# ---- call_api -------------------------------------------------------------------


def test_sends_credentials_then_payload_in_order(sandbox):
    call_api(CODE_INFO, {"jcode": "X", "sdate": "20230102"})
    (req,) = sandbox.requests
    assert req.path == CODE_INFO
    assert [name for name, _ in req.fields] == ["cust_id", "auth_key", "jcode", "sdate"]
    assert req.fields[2:] == [("jcode", "X"), ("sdate", "20230102")]


def test_payload_key_replaces_credential_in_place(sandbox):
    sandbox.script(CODE_INFO, replies.records([{"A": 1}]))
    payload = {"jcode": "X", "auth_key": "other"}
    call_api(CODE_INFO, payload)
    fields = sandbox.requests[0].fields
    assert [name for name, _ in fields] == ["cust_id", "auth_key", "jcode"]
    assert fields[1] == ("auth_key", "other")
    assert payload == {"jcode": "X", "auth_key": "other"}  # the caller's dict is untouched


def test_default_payload_stays_empty(sandbox):
    call_api(CODE_INFO)
    call_api(CODE_INFO)
    assert [len(r.fields) for r in sandbox.requests] == [2, 2]
    assert call_api.__defaults__[0] == {}


def test_numbers_are_sent_as_digits(sandbox):
    sandbox.script(None, replies.records([{"A": 1}]))
    call_api("/stock/m001/tick_info", {"dcnt": 100})
    assert sandbox.requests[0].fields[-1] == ("dcnt", "100")


def test_raw_frame_keeps_reply_order_and_fields(sandbox):
    rows = [{"F2": "b", "F1": 2}, {"F1": 1, "F2": "a", "F3": 1.5}]
    sandbox.script(CODE_INFO, replies.records(rows))
    df = call_api(CODE_INFO, sort_key="F1")  # no column list: the sort key is not used
    assert list(df.columns) == ["F2", "F1", "F3"]
    assert df["F1"].tolist() == [2, 1]
    assert list(df.index) == [0, 1]


def test_column_info_shapes_the_reply(sandbox):
    rows = [{"F12506": "20230103", "F15001": 200}, {"F12506": "20230102", "F15001": 100}]
    sandbox.script(CODE_INFO, replies.records(rows))
    df = call_api(CODE_INFO, {}, [("F12506", "DATE", DT), ("F15001", "CLOSE", np.int64)], "DATE")
    assert df["DATE"].tolist() == [pd.Timestamp("2023-01-02"), pd.Timestamp("2023-01-03")]
    assert df["CLOSE"].dtype == np.int64


@pytest.mark.parametrize(
    "reply, error, text",
    [
        (replies.failure("조회 권한이 없습니다"), Exception, "조회 권한이 없습니다"),
        (replies.empty(), ValueError, "데이터 없음"),
        (replies.null_results(), ValueError, "데이터 없음"),
        (replies.empty_record(), ValueError, "데이터 없음"),
        (replies.without_results(), KeyError, "'results'"),
        (replies.without_success(), KeyError, "'success'"),
        (replies.json_list(), TypeError, None),
        (replies.not_json(), requests.exceptions.JSONDecodeError, None),
    ],
)
def test_reply_failures(sandbox, reply, error, text):
    sandbox.script(CODE_INFO, reply)
    with pytest.raises(error) as info:
        call_api(CODE_INFO)
    if text is not None:
        assert str(info.value) == text
    if error is Exception:
        assert type(info.value) is Exception and info.value.args == (text,)


def test_failure_without_message_carries_none(sandbox):
    sandbox.script(CODE_INFO, replies.failure_without_message())
    with pytest.raises(Exception) as info:
        call_api(CODE_INFO)
    assert type(info.value) is Exception and info.value.args == (None,)


@pytest.mark.parametrize("success", [0, "", None, [], {}])
def test_any_false_success_is_a_failure(sandbox, success):
    body = json.dumps({"success": success, "message": "거부", "results": [{"A": 1}]}).encode()
    sandbox.script(CODE_INFO, replies.Reply(200, body))
    with pytest.raises(Exception) as info:
        call_api(CODE_INFO)
    assert type(info.value) is Exception and info.value.args == ("거부",)


@pytest.mark.parametrize(
    "name, sent",
    [("get_api", False), ("urljoin", False), ("API_URL", False), ("pd", True), ("format_columns", True)],
)
def test_names_are_read_at_call_time(sandbox, monkeypatch, name, sent):
    sandbox.script(CODE_INFO, replies.records([{"A": 1}]))
    monkeypatch.delitem(_core_.__dict__, name)
    with pytest.raises(NameError, match=f"^name '{name}' is not defined$"):
        call_api(CODE_INFO, {}, [("A", "N", np.int64)])
    assert len(sandbox.requests) == int(sent)


def test_http_error_status_with_success_body_is_a_reply(sandbox):
    sandbox.script(CODE_INFO, replies.server_error([{"A": 1}]))
    assert call_api(CODE_INFO)["A"].tolist() == [1]


@pytest.mark.parametrize("provided", [("a", "b", "c"), ("a",), 5])
def test_bad_credential_provider_sends_nothing(sandbox, monkeypatch, provided):
    monkeypatch.setitem(_core_.__dict__, "get_api", lambda: provided)
    with pytest.raises((ValueError, TypeError)):
        call_api(CODE_INFO)
    assert sandbox.requests == []


class IterRaises:
    def __iter__(self):
        raise TypeError("own message")


def interpreter_unpack_error(value, n):
    targets = ", ".join(f"v{i}" for i in range(n))
    try:
        exec(f"{targets} = value", {"value": value})
    except Exception as e:
        return type(e), str(e)
    raise AssertionError("unpacked")


UNPACK_CASES = [
    lambda: ("a", "b", "c", "d"),
    lambda: ("a",),
    lambda: 5,
    lambda: IterRaises(),
    lambda: iter(["a"]),
    lambda: (x for x in "abcd"),
]


@pytest.mark.parametrize("make", UNPACK_CASES)
def test_credential_unpacking_errors_are_the_interpreters(sandbox, monkeypatch, make):
    monkeypatch.setitem(_core_.__dict__, "get_api", make)
    with pytest.raises(Exception) as info:
        call_api(CODE_INFO)
    assert (type(info.value), str(info.value)) == interpreter_unpack_error(make(), 2)
    assert sandbox.requests == []


@pytest.mark.parametrize("make", UNPACK_CASES)
def test_entry_unpacking_errors_are_the_interpreters(make):
    with pytest.raises(Exception) as info:
        shape([{"A": 1}], [make()])
    assert (type(info.value), str(info.value)) == interpreter_unpack_error(make(), 3)


def test_missing_credentials_named_without_values(sandbox, monkeypatch):
    monkeypatch.setenv("ORDANE_CUST_ID", "secret-id")
    monkeypatch.delenv("ORDANE_AUTH_KEY")
    with pytest.raises(RuntimeError) as info:
        call_api(CODE_INFO)
    assert "ORDANE_AUTH_KEY" in str(info.value) and "secret-id" not in str(info.value)
    assert sandbox.requests == []


def test_argument_errors_send_nothing(sandbox):
    with pytest.raises(TypeError):
        call_api(CODE_INFO, None)
    assert sandbox.requests == []


def test_api_url_is_read_on_every_call(sandbox, monkeypatch):
    port = sandbox.url.rsplit(":", 1)[1]
    monkeypatch.setattr(_core_, "API_URL", f"https://localhost:{port}")
    call_api(CODE_INFO)
    assert sandbox.requests[0].path == CODE_INFO


def test_untrusted_certificate_is_refused(sandbox, untrusted_server, monkeypatch):
    monkeypatch.setattr(_core_, "API_URL", untrusted_server.url)
    with pytest.raises(requests.exceptions.SSLError):
        call_api(CODE_INFO)


# ---- format_columns -------------------------------------------------------------


def shape(records, info, **kwargs):
    return format_columns(pd.DataFrame(records), info, **kwargs)


@pytest.mark.parametrize("date", ["20230102", 20230102])
def test_date_rule(date):
    df = shape([{"D": date}], [("D", "DATE", DT)])
    assert df["DATE"].tolist() == [pd.Timestamp("2023-01-02")]
    assert df["DATE"].dtype == "datetime64[ns]"


@pytest.mark.parametrize(
    "date, code, expected",
    [
        (20230102, 8300000, "2023-01-02 08:30:00"),
        (20230102, 17000000, "2023-01-02 17:00:00"),
        ("20230102", 8300000, "2023-01-02 08:30:00"),
        ("20230102", "8300000", "2023-01-02 08:30:00"),
    ],
)
def test_datetime_rule_with_date(date, code, expected):
    df = shape([{"D": date, "T": code}], [("T", "DATETIME", DT), ("D", "DATE", DT), ("", "TIME", TM)])
    assert df["DATETIME"].tolist() == [pd.Timestamp(expected)]
    assert df["DATE"].tolist() == [pd.Timestamp("2023-01-02")]
    assert df["TIME"].tolist() == [pd.Timestamp(expected).time()]


def test_text_date_becomes_datetime_before_its_own_entry():
    df = shape([{"D": "20230102", "T": 8300000}], [("T", "DATETIME", DT), ("D", "DATE", "string")])
    # DATE was converted by the DATETIME rule, then cast to text by its own entry.
    assert df["DATE"].tolist() == ["2023-01-02"]


def test_datetime_rule_without_date_uses_default_day():
    df = shape([{"T": 8300000}], [("T", "DATETIME", DT)])
    assert df["DATETIME"].tolist() == [pd.Timestamp("1900-01-01 08:30:00")]


@pytest.mark.parametrize(
    "records, info, message",
    [
        ([{"X": 1}], [("X", "WHEN", DT)], "datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함."),
        ([{"T": 8300000}], [("", "TIME", TM), ("T", "DATETIME", DT)], "TIME 열을 처리할 수 없음."),
        ([{"X": 1}], [("X", "TIME", TM)], "TIME 열을 처리할 수 없음."),
        ([{"D": 1.5, "T": 8300000}], [("D", "DATE", np.float64), ("T", "DATETIME", DT)], "DATETIME 열을 처리할 수 없음."),
    ],
)
def test_rule_errors(records, info, message):
    with pytest.raises(Exception) as excinfo:
        shape(records, info)
    assert type(excinfo.value) is Exception and excinfo.value.args == (message,)


@pytest.mark.parametrize(
    "records, info, kwargs, error",
    [
        # a datetime-typed column that the reply lacks
        ([{"A": 1}], [("MISSING", "DATE", DT)], {}, KeyError),
        ([{"A": 1}], [("MISSING", "DATETIME", DT)], {}, KeyError),
        # without DATE, text time codes are not made integers first
        ([{"T": "8300000"}], [("T", "DATETIME", DT)], {}, TypeError),
        ([{"A": "x"}], [("A", "N", np.int64)], {}, ValueError),
        ([{"A": 1}], [("A", "N", np.int64)], {"sort_key": "A"}, KeyError),
        ([{"A": 1}], [("A", "N", np.int64)], {"preprocessing_1": 5}, TypeError),
    ],
)
def test_library_errors_pass_through(records, info, kwargs, error):
    with pytest.raises(error):
        shape(records, info, **kwargs)


def test_reply_order_kept_without_sort_key():
    df = shape([{"D": 20230103}, {"D": 20230101}, {"D": 20230102}], [("D", "DATE", DT)])
    assert df["DATE"].dt.day.tolist() == [3, 1, 2] and list(df.index) == [0, 1, 2]


def test_time_entry_with_other_name_fails():
    with pytest.raises(Exception) as info:
        shape([{"T": 8300000}], [("T", "DATETIME", DT), ("", "CLOCK", TM)])
    assert type(info.value) is Exception


def test_closing_time_code_is_not_a_time_of_day():
    with pytest.raises(ValueError):
        shape([{"D": 20230102, "T": 31000000}], [("D", "DATE", DT), ("T", "DATETIME", DT)])


def test_missing_columns_casts_and_order():
    raw = pd.DataFrame([{"B": "2", "A": "x", "Z": 9}, {"B": "1", "A": None, "Z": 9}])
    df = format_columns(
        raw,
        [("A", "NAME", "string"), ("B", "N", np.int64), ("", "S", "string"), ("", "F", np.float64),
         ("MISSING", "M", np.float64)],
        sort_key="N",
    )
    assert list(df.columns) == ["NAME", "N", "S", "F", "M"]
    assert df["N"].tolist() == [1, 2] and list(df.index) == [0, 1]
    assert df["NAME"].dtype == "string" and df["NAME"].isna().tolist() == [True, False]
    assert df["S"].isna().all() and df["F"].isna().all() and df["M"].isna().all()
    assert list(raw.columns) == ["B", "A", "Z"]  # the caller's frame is unchanged


def test_empty_int_column_fails_the_cast():
    with pytest.raises(TypeError):
        shape([{"A": 1}], [("", "N", np.int64)])


def test_empty_list_keeps_rows_only():
    df = shape([{"A": 1}, {"A": 2}], [])
    assert df.shape == (2, 0) and list(df.index) == [0, 1]


def test_descending_sort_and_duplicate_mapping():
    df = shape(
        [{"D": 20230102, "C": 1}, {"D": 20230103, "C": 2}],
        [("D", "DATE", DT), ("C", "X", np.float64), ("C", "Y", np.int64)],
        sort_key="DATE",
        ascending=False,
    )
    # a field named twice maps to the later name
    assert list(df.columns) == ["DATE", "X", "Y"] and df["Y"].tolist() == [2, 1] and df["X"].isna().all()
    assert df["DATE"].tolist() == [pd.Timestamp("2023-01-03"), pd.Timestamp("2023-01-02")]


def test_hooks_see_the_working_frame():
    seen = []

    def first(work):
        seen.append(list(work.columns))
        work["EXTRA"] = 7

    def second(work):
        seen.append(list(work.columns))
        return pd.DataFrame()  # a returned frame is ignored

    df = format_columns(pd.DataFrame([{"A": 1}]), [("A", "N", np.int64), ("EXTRA", "EXTRA", np.int64)],
                        preprocessing_1=first, preprocessing_2=second)
    assert seen == [["N"], ["N", "EXTRA"]]
    assert df["EXTRA"].tolist() == [7]


@pytest.mark.parametrize("entry, error", [(("A", "N"), ValueError), (("A", "N", "string", 1), ValueError), (5, TypeError)])
def test_bad_entries(entry, error):
    with pytest.raises(error):
        shape([{"A": 1}], [entry])


def test_column_info_must_be_a_list():
    with pytest.raises(TypeError, match=r"Argument 'column_info' has incorrect type \(expected list, got NoneType\)"):
        format_columns(pd.DataFrame(), None)
