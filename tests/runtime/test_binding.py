"""Argument binding and function attributes, through real functions of the package."""

import collections
import functools
import inspect

import pandas as pd
import pytest

from ordane import api
from ordane.data import _core_

call_api = _core_.call_api
format_columns = _core_.format_columns


class Str(str):
    pass


@pytest.mark.parametrize(
    "func, args, kwargs, message",
    [
        # positional counts
        (call_api, (), {}, "call_api() takes at least 1 positional argument (0 given)"),
        (call_api, ("/p",) * 8, {}, "call_api() takes at most 7 positional arguments (8 given)"),
        (format_columns, (None,), {}, "format_columns() takes at least 2 positional arguments (1 given)"),
        # a required parameter missing while keywords are given: counted up to the gap
        (format_columns, (), {"column_info": []}, "format_columns() takes at least 2 positional arguments (0 given)"),
        (format_columns, (), {"df": None}, "format_columns() takes at least 2 positional arguments (1 given)"),
        # a missing required parameter is reported before a bad keyword
        (format_columns, (None,), {"bogus": 1}, "format_columns() takes at least 2 positional arguments (1 given)"),
        # keywords
        (call_api, ("/p",), {"url": "/q"}, "call_api() got multiple values for keyword argument 'url'"),
        (call_api, ("/p",), {"bogus": 1}, "call_api() got an unexpected keyword argument 'bogus'"),
        (call_api, ("/p", {}), {"sort_key": None, "payload": {}},
         "call_api() got multiple values for keyword argument 'payload'"),
        # no-argument functions
        (api.get_api, (1,), {}, "get_api() takes no arguments (1 given)"),
        (api.get_api, (), {"x": 1}, "get_api() takes no keyword arguments"),
        (api.get_api, (1,), {"x": 1}, "get_api() takes no keyword arguments"),
    ],
)
def test_binding_errors(func, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        func(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args, name, expected, got",
    [
        ((1,), "url", "str", "int"),
        ((None,), "url", "str", "NoneType"),
        ((Str("/p"),), "url", "str", "Str"),
        (("/p", collections.OrderedDict()), "payload", "dict", "collections.OrderedDict"),
        (("/p", None), "payload", "dict", "NoneType"),
        (("/p", {}, ()), "column_info", "list", "tuple"),
        # tests run in parameter order: the first failure wins
        ((1, None, ()), "url", "str", "int"),
    ],
)
def test_exact_type_tests(args, name, expected, got):
    with pytest.raises(TypeError) as info:
        call_api(*args)
    assert str(info.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"


def test_function_attributes():
    assert call_api.__name__ == call_api.__qualname__ == "call_api"
    assert call_api.__module__ == "ordane.data._core_"
    assert call_api.__kwdefaults__ is None
    assert call_api.__defaults__ == ({}, None, None, True, None, None)
    assert list(call_api.__annotations__) == [
        "url", "payload", "column_info", "sort_key", "ascending", "preprocessing_1", "preprocessing_2", "return",
    ]
    assert all(type(v) is str for v in call_api.__annotations__.values())
    assert format_columns.__defaults__ == (None, True, None, None)
    assert api.get_api.__defaults__ is None
    assert isinstance(call_api.__doc__, str) and call_api.__doc__.strip()


def test_shared_default_is_one_object():
    # The default payload is made once and shown by __defaults__ as that object.
    assert call_api.__defaults__[0] is call_api.__defaults__[0]
    assert type(call_api.__defaults__[0]) is dict


def test_signature_and_wrappers():
    sig = inspect.signature(format_columns)
    assert list(sig.parameters) == ["df", "column_info", "sort_key", "ascending", "preprocessing_1", "preprocessing_2"]
    assert sig.parameters["ascending"].default is True
    assert sig.parameters["df"].annotation == "pd.DataFrame"
    assert sig.return_annotation == "pd.DataFrame"

    cached = functools.cache(format_columns)
    assert cached.__name__ == "format_columns" and cached.__wrapped__ is format_columns
    assert cached.__doc__ == format_columns.__doc__

    @functools.wraps(call_api)
    def wrapper(*a, **k):
        return call_api(*a, **k)

    assert wrapper.__name__ == "call_api" and wrapper.__annotations__ == call_api.__annotations__


def test_functions_pickle_by_reference():
    import pickle

    assert pickle.loads(pickle.dumps(call_api)) is call_api
    assert pickle.loads(pickle.dumps(api.get_api)) is api.get_api


def test_call_time_lookup_name_error(monkeypatch):
    frame = pd.DataFrame({"F1": [1]})
    monkeypatch.delitem(_core_.__dict__, "pd")
    # format_columns reads `pd` only on its paths that need it; call_api needs it for the frame.
    monkeypatch.delitem(_core_.__dict__, "get_api")
    with pytest.raises(NameError, match=r"^name 'get_api' is not defined$"):
        call_api("/p")
    assert format_columns(frame, []).shape == (1, 0)
