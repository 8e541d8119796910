"""Argument binding and function attributes, through real functions of the package."""

import collections
import functools
import inspect

import pandas as pd
import pytest

from ordane import api
from ordane.data import _core_
from tests.support.calls import vectorcall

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


# ---- keyword names the call syntax cannot produce --------------------------------


def search_function():
    symbol = pytest.importorskip("ordane.data.stock.symbol")
    return symbol.symbol_search_stock.__wrapped__  # the function itself, not its memo


@pytest.mark.parametrize(
    "get_func, stack, nargs, kwnames, message",
    [
        (lambda: call_api, ["/p", {}], 1, (1,), "call_api() keywords must be strings"),
        # keywords are judged in the order given
        (lambda: call_api, ["/p", 1, 2], 1, ("bogus", 1), "call_api() got an unexpected keyword argument 'bogus'"),
        (lambda: call_api, ["/p", 1, 2], 1, (1, "bogus"), "call_api() keywords must be strings"),
        # the missing required parameter is reported first
        (lambda: call_api, [1], 0, (1,), "call_api() takes at least 1 positional argument (0 given)"),
        (lambda: format_columns, [None, 1], 1, (1,), "format_columns() takes at least 2 positional arguments (1 given)"),
        (lambda: api.get_api, [1], 0, (1,), "get_api() takes no keyword arguments"),
        (search_function, ["a", 1], 1, (1,), "symbol_search_stock() keywords must be strings"),
        (search_function, ["a", 1, 2], 1, ("x", 2), "symbol_search_stock() keywords must be strings"),
        (search_function, ["a", 1, 2], 1, ("x", "y"), "symbol_search_stock() got an unexpected keyword argument 'x'"),
    ],
)
def test_keyword_names_through_the_c_api(get_func, stack, nargs, kwnames, message):
    with pytest.raises(TypeError) as info:
        vectorcall(get_func(), stack, nargs, kwnames)
    assert str(info.value) == message


# ---- attributes set to odd values, garbage collection, module teardown -----------


@pytest.mark.parametrize("value", [None, 1, b"x", Str("n")])
def test_names_accept_only_text(monkeypatch, value):
    for attr in ("__name__", "__qualname__"):
        if isinstance(value, str):
            monkeypatch.setattr(call_api, attr, value)
            assert getattr(call_api, attr) is value
        else:
            with pytest.raises(TypeError, match=f"^{attr} must be set to a string object$"):
                setattr(call_api, attr, value)
    # the binding messages keep the defined name
    with pytest.raises(TypeError, match=r"^call_api\(\) takes at least 1 positional"):
        call_api()


def test_names_cannot_be_deleted():
    for attr in ("__name__", "__qualname__"):
        with pytest.raises(TypeError):
            delattr(call_api, attr)
    assert call_api.__name__ == "call_api"


def test_doc_takes_any_value(monkeypatch):
    monkeypatch.setattr(call_api, "__doc__", 5)
    assert call_api.__doc__ == 5
    del call_api.__doc__
    assert call_api.__doc__ is None


@pytest.mark.parametrize("reset", ["none", "delete"])
def test_annotations_reset_to_empty_dict(monkeypatch, reset):
    monkeypatch.setattr(call_api, "__annotations__", call_api.__annotations__)  # restored afterwards
    if reset == "none":
        call_api.__annotations__ = None
    else:
        del call_api.__annotations__
    assert call_api.__annotations__ == {}
    assert call_api.__annotations__ is call_api.__annotations__
    with pytest.raises(TypeError, match="^__annotations__ must be set to a dict object$"):
        call_api.__annotations__ = [("url", "str")]


def test_gc_sees_what_the_function_holds():
    import gc

    held = gc.get_referents(call_api)
    for obj in (_core_.__dict__, call_api.__defaults__, call_api.__annotations__, type(call_api)):
        assert any(r is obj for r in held)


def test_function_outlives_its_module_and_odd_namespaces(tmp_path):
    import subprocess
    import sys
    import textwrap

    script = textwrap.dedent(
        """
        import gc, sys
        import pandas as pd
        import ordane.data
        from ordane.data import _core_
        fc = _core_.format_columns
        fc.__dict__["me"] = fc  # a cycle through the function's own dict
        del sys.modules["ordane.data._core_"], ordane.data._core_, _core_
        gc.collect()
        frame = pd.DataFrame({"A": ["20230102"]})
        out = fc(frame, [("A", "DATE", __import__("datetime").datetime)])
        assert out["DATE"].tolist() == [pd.Timestamp("2023-01-02")]
        def fails(error, text=None):
            try:
                fc(frame, [("A", "DATE", "string")])
            except error as e:
                assert text is None or str(e) == text, e
            else:
                raise AssertionError("no error")
        ns = fc.__globals__
        del ns["datetime"]
        fails(NameError, "name 'datetime' is not defined")
        ns["datetime"] = None
        fails(AttributeError)
        ns.clear()
        fails(NameError)
        fc.__qualname__ = "renamed"
        assert repr(fc).startswith("<function renamed at ")
        del fc, ns
        gc.collect()
        print("ok")
        """
    )
    # a fresh interpreter, started away from the clone
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"
