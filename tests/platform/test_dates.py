"""Date input conversion: _date2dt and _date2dt_startend."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

from ordane._utils import _date2dt, _date2dt_startend


class MyDate(dt.date):
    pass


DAY = dt.date(2023, 1, 2)


@pytest.mark.parametrize(
    "value",
    [
        "20230102",
        "2023-01-02",
        DAY,
        MyDate(2023, 1, 2),
        dt.datetime(2023, 1, 2),
        dt.datetime(2023, 1, 2, 23, 59, 59, 999999),
        pd.Timestamp("2023-01-02"),  # what the whole-period runs pass
        pd.Timestamp("2023-01-02 15:30"),
        pd.Timestamp("2023-01-02 08:00", tz="Asia/Seoul"),  # the calendar day where it was taken
        np.str_("20230102"),
    ],
)
def test_date_inputs_give_a_plain_date(value):
    result = _date2dt(value)
    # exactly a date: a datetime would compare unequal to the dates of a frame's DATE column
    assert type(result) is dt.date
    assert result == DAY
    assert result.strftime("%Y%m%d") == "20230102"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("20240229", dt.date(2024, 2, 29)),
        ("2000-02-29", dt.date(2000, 2, 29)),
        ("00010101", dt.date(1, 1, 1)),
        ("9999-12-31", dt.date(9999, 12, 31)),
    ],
)
def test_calendar_edges(text, expected):
    assert _date2dt(text) == expected


def test_none_is_today():
    before = dt.date.today()
    result = _date2dt(None)
    assert type(result) is dt.date
    assert before <= result <= dt.date.today()


@pytest.mark.parametrize(
    "text",
    [
        "",
        "2023",
        "2023010",
        "202301020",
        "2023-1-2",
        "2023/01/02",
        "2023.01.02",
        "20230132",
        "20231301",
        "20230001",
        "00000101",
        "20230229",  # not a leap year
        "19000229",
        "2023-02-30",
        "2023-01-02 ",
        " 20230102",
        "2023-01-02T00:00",
        "202301-02",
        "2023_01_02",
        "+2023102",
        "２０２３０１０２",  # full-width digits
        "abcdefgh",
    ],
)
def test_bad_text_is_a_value_error_naming_it(text):
    with pytest.raises(ValueError, match="날짜 형식 오류") as info:
        _date2dt(text)
    assert repr(text) in str(info.value)


def test_long_text_is_cut_short_in_the_message():
    with pytest.raises(ValueError) as info:
        _date2dt("9" * 100_000)
    assert len(str(info.value)) < 200


def test_missing_timestamp_is_a_value_error():
    with pytest.raises(ValueError, match="날짜 값 없음: NaT"):
        _date2dt(pd.NaT)


@pytest.mark.parametrize(
    "value, type_name",
    [
        (20230102, "int"),
        (20230102.0, "float"),
        (True, "bool"),
        (b"20230102", "bytes"),
        (np.datetime64("2023-01-02"), "numpy.datetime64"),
        (dt.time(9, 0), "datetime.time"),
        (["20230102"], "list"),
    ],
)
def test_other_types_are_a_type_error_naming_the_type(value, type_name):
    with pytest.raises(TypeError, match=rf"\(입력 타입: {type_name}\)$"):
        _date2dt(value)


@pytest.mark.parametrize(
    "start, end, expected",
    [
        ("20230102", "2023-01-11", (dt.date(2023, 1, 2), dt.date(2023, 1, 11))),
        (dt.datetime(2023, 1, 2, 9), pd.Timestamp("2023-01-11"), (dt.date(2023, 1, 2), dt.date(2023, 1, 11))),
        # no order or length test here: the callers decide
        ("20230111", "20230102", (dt.date(2023, 1, 11), dt.date(2023, 1, 2))),
        ("20200101", "20230102", (dt.date(2020, 1, 1), dt.date(2023, 1, 2))),
        # an omitted start is 365 days before the end, so a default period never exceeds 365 days
        (None, "20230102", (dt.date(2022, 1, 2), dt.date(2023, 1, 2))),
        (None, "20240229", (dt.date(2023, 3, 1), dt.date(2024, 2, 29))),
        (None, "20240301", (dt.date(2023, 3, 2), dt.date(2024, 3, 1))),
    ],
)
def test_start_end(start, end, expected):
    result = _date2dt_startend(start, end)
    assert type(result) is tuple and result == expected
    assert all(type(d) is dt.date for d in result)


def test_start_end_defaults_cover_the_year_to_today():
    before = dt.date.today()
    start, end = _date2dt_startend(None, None)
    assert before <= end <= dt.date.today()
    assert end - start == dt.timedelta(days=365)
    start, end = _date2dt_startend("20230102", None)
    assert start == DAY and before <= end <= dt.date.today()


@pytest.mark.parametrize(
    "start, end, error",
    [
        ("2023-13-01", None, ValueError),
        (None, "2023-13-01", ValueError),
        (20230102, "20230102", TypeError),
        ("20230102", 20230102, TypeError),
    ],
)
def test_start_end_errors_pass_through(start, end, error):
    with pytest.raises(error):
        _date2dt_startend(start, end)


@pytest.mark.parametrize(
    "func, args, message",
    [
        (_date2dt, (), "_date2dt() takes exactly 1 positional argument (0 given)"),
        (_date2dt_startend, ("20230102",), "_date2dt_startend() takes exactly 2 positional arguments (1 given)"),
    ],
)
def test_arguments_are_required(func, args, message):
    with pytest.raises(TypeError) as info:
        func(*args)
    assert str(info.value) == message
