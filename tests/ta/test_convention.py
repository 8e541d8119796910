"""The indicator-function convention, checked on every indicator member.

A recording `ta` put into a module's namespace shows exactly what a function
passes to the library; the member table below is written from the published
parameter tables, not from the engine's rows.
"""

import builtins
import importlib
import types
from dataclasses import dataclass, field

import numpy as np
import pandas as pd
import pytest
from tests.support.calls import vectorcall

import ordane as od
from tests.support.indicators import built_indicator_names

HLC = ["HIGH", "LOW", "CLOSE"]
HL = ["HIGH", "LOW"]
HLCV = ["HIGH", "LOW", "CLOSE", "VOLUME"]
HLCVO = HLCV + ["OPEN"]
CV = ["CLOSE", "VOLUME"]


REQUIRED = object()  # the default of a required parameter


@dataclass
class Member:
    name: str
    form: str  # "multi", "single", "result" (own result name), "out" (caller's name) or "cross" (no library)
    # (name, annotation, default, rule) after df; rule: list str int float optfloat optstr untested truth
    params: list
    # the library call's keywords in order: (keyword, parameter); a third item "float" marks a float of the value
    keywords: list
    typing: list = field(default_factory=list)
    module_doc: str | None = None
    doctest: bool = False  # the later groups: the module carries `__test__`
    inputs: list | None = None  # "out" form: the parameters passed positionally
    base: dict = field(default_factory=dict)  # values for the required parameters
    fixed: dict = field(default_factory=dict)  # keywords with a fixed value, after the others
    has_all: bool = True
    uses_ta: bool = True
    out_name: str = "OUT"  # the column a default call adds, with the recording library

    @property
    def module(self):
        # the root's list is checked against the built modules in tests/test_package.py
        return od._EXPORTS[self.name]

    @property
    def function(self):
        return getattr(importlib.import_module(self.module), self.name)

    @property
    def mod(self):
        return importlib.import_module(self.module)


def cols(default):
    return ("columns", "list[str]", default, "list")


COL = ("column", "str", "CLOSE", "str")
INPLACE = ("inplace", "bool", False, "truth")


def same(*names):
    return [(n, n) for n in names]


def ints(*pairs):
    return [(n, "int", v, "int") for n, v in pairs]


def later(name, form, params, keywords=None):
    """A volume, momentum or moving-average member: each parameter goes to the
    library under its own name unless `keywords` says otherwise."""
    keywords = same(*[p[0] for p in params[1:]]) if keywords is None else keywords
    return Member(name, form, params + [INPLACE], keywords, doctest=True)


OFFSET = ("offset", "int", 0, "int")


MEMBERS = [
    Member("adx", "multi",
           [cols(HLC), ("length", "int", 14, "int"), ("lensig", "int", 14, "int"), ("scalar", "float", 100.0, "float"),
            ("drift", "int", 1, "int"), INPLACE],
           same("length", "lensig", "scalar", "drift") + [("signal_length", "lensig")]),
    Member("cksp", "multi",
           [cols(HLC), ("p", "int", 10, "int"), ("x", "float", 1.0, "float"), ("q", "int", 9, "int"), INPLACE],
           same("p", "x") + [("q", "q", "float")]),
    Member("psar", "multi",
           [cols(HLC), ("af0", "float", 0.0, "float"), ("af", "float", 0.0, "float"),
            ("max_af", "float", 0.0, "float"), INPLACE],
           same("af0", "af", "max_af")),
    Member("chop", "multi",
           [cols(HLC), ("atr_length", "int", 14, "int"), ("drift", "int", 1, "int"),
            ("scalar", "float", 100.0, "float"), INPLACE],
           same("atr_length", "scalar", "drift")),
    Member("aroon", "multi",
           [cols(HL), ("length", "int", 10, "int"), ("scalar", "int", 100, "int"), INPLACE],
           same("length", "scalar")),
    Member("vortex", "multi",
           [cols(HLC), ("length", "int", 14, "int"), ("drift", "int", 1, "int"), INPLACE],
           same("length", "drift")),
    Member("amat", "single",
           [COL, ("fast", "int", 8, "int"), ("slow", "int", 21, "int"), ("lookback", "int", 2, "int"), INPLACE],
           same("fast", "slow", "lookback")),
    Member("ttm_trend", "multi", [cols(HLC), ("length", "int", 6, "int"), INPLACE], same("length")),
    Member("decreasing", "single",
           [COL, ("length", "int", 1, "int"), ("strict", "bool", False, "untested"),
            ("asint", "bool", True, "untested"), INPLACE],
           same("length", "strict", "asint")),
    Member("increasing", "single",
           [COL, ("length", "int", 1, "int"), ("strict", "bool", False, "untested"),
            ("asint", "bool", True, "untested"), INPLACE],
           same("length", "strict", "asint")),
    Member("decay", "single",
           [COL, ("length", "int", 5, "int"), ("mode", "Literal['exp', 'lin']", "lin", "untested"), INPLACE],
           same("length", "mode"), typing=["Literal"]),
    Member("dpo", "single",
           [COL, ("length", "int", 20, "int"), ("centered", "bool", True, "untested"), INPLACE],
           same("length", "centered")),
    Member("vhf", "single", [COL, ("length", "int", 28, "int"), INPLACE], same("length")),
    Member("thermo", "multi",
           [cols(HL), ("length", "int", 20, "int"), ("drift", "int", 1, "int"), ("long", "float", 2.0, "float"),
            ("short", "float", 0.5, "float"), INPLACE],
           same("length", "drift", "long", "short")),
    Member("hwc", "single",
           [COL] + [(n, "Optional[float]", None, "optfloat") for n in ("na", "nb", "nc", "nd", "scaler")] + [INPLACE],
           same("na", "nb", "nc", "nd") + [("scalar", "scaler")], typing=["Optional"]),
    Member("accbands", "multi",
           [cols(HLC), ("length", "int", 10, "int"), ("c", "int", 4, "int"), ("drift", "int", 1, "int"), INPLACE],
           same("length", "c", "drift")),
    Member("donchian", "multi",
           [cols(HL), ("lower_length", "int", 20, "int"), ("upper_length", "int", 20, "int"),
            ("offset", "int", 0, "int"), INPLACE],
           same("lower_length", "upper_length", "offset")),
    Member("kc", "multi", [cols(HLC), ("length", "int", 20, "int"), ("scalar", "float", 2.0, "float"), INPLACE],
           same("length", "scalar")),
    # CLOSE first: the library reads its first input as the close.
    Member("rvi", "multi",
           [cols(["CLOSE", "HIGH", "LOW"]), ("length", "int", 14, "int"), ("scalar", "float", 100.0, "float"), INPLACE],
           same("length", "scalar")),
    Member("aberration", "multi",
           [cols(HLC), ("length", "int", 5, "int"), ("atr_length", "int", 15, "int"), INPLACE],
           same("length", "atr_length")),
    Member("massi", "multi", [cols(HL), ("fast", "int", 9, "int"), ("slow", "int", 25, "int"), INPLACE],
           same("fast", "slow")),
    Member("atr", "multi", [cols(HLC), ("length", "int", 14, "int"), ("drift", "int", 1, "int"), INPLACE],
           same("length", "drift")),
    Member("natr", "multi", [cols(HLC), ("length", "int", 20, "int"), ("drift", "int", 1, "int"), INPLACE],
           same("length", "drift")),
    Member("pdist", "multi", [cols(["OPEN", "HIGH", "LOW", "CLOSE"]), ("drift", "int", 1, "int"), INPLACE],
           same("drift")),
    Member("true_range", "multi", [cols(HLC), ("drift", "int", 1, "int"), INPLACE], same("drift")),
    Member("ui", "single", [COL, ("length", "int", 14, "int"), ("scalar", "float", 100.0, "float"), INPLACE],
           same("length", "scalar")),
    Member("bbands", "single", [COL, ("length", "int", 5, "int"), ("std", "float", 2.0, "float"), INPLACE],
           same("length", "std") + [("lower_std", "std"), ("upper_std", "std")], module_doc="볼린저 밴드 지표"),
    # kvo passes `long` and `length_sig` also as `slow` and `signal`, the library's names.
    later("kvo", "multi", [cols(HLCV), *ints(("fast", 34), ("long", 55), ("length_sig", 13))],
          same("fast", "long", "length_sig") + [("slow", "long"), ("signal", "length_sig")]),
    later("pvi", "multi", [cols(CV), *ints(("length", 13), ("initial", 1000))]),
    later("nvi", "multi", [cols(CV), *ints(("length", 13), ("initial", 1000))]),
    later("mfi", "multi", [cols(HLCV), *ints(("length", 14), ("drift", 1))]),
    later("adosc", "multi", [cols(HLCVO), *ints(("fast", 12), ("slow", 26))]),
    later("eom", "multi", [cols(HLCV), *ints(("length", 14), ("divisor", 100000000))]),
    later("efi", "multi", [cols(CV), *ints(("length", 13), ("drift", 1))]),
    later("vp", "multi", [cols(CV), *ints(("width", 10))]),
    later("ad", "multi", [cols(HLCVO)]),
    later("obv", "multi", [cols(CV)]),
    later("pvol", "multi", [cols(CV)]),
    later("pvr", "multi", [cols(CV)]),
    later("pvt", "multi", [cols(CV)]),
    later("stoch", "multi", [cols(HLC), *ints(("k", 14), ("d", 3), ("smooth_k", 3))]),
    later("cci", "multi", [cols(HLC), ("length", "int", 14, "int"), ("c", "float", 0.015, "float")]),
    later("macd", "single", [COL, *ints(("fast", 12), ("slow", 26), ("signal", 9))]),
    later("cti", "multi", [cols(["CLOSE"]), OFFSET]),
    later("pwma", "multi", [cols(["CLOSE"]), ("asc", "bool", True, "untested"), OFFSET]),
    later("vwap", "multi", [cols(HLCV), OFFSET]),
    later("mcgd", "multi", [cols(["CLOSE"]), OFFSET]),
    later("ema", "multi", [cols(["CLOSE"]), OFFSET]),
    later("alma", "multi", [cols(["CLOSE"]), OFFSET]),
    later("rma", "multi", [cols(["CLOSE"]), OFFSET]),
    later("vwma", "multi", [cols(CV), OFFSET]),
]


def stat(name, length, extra=(), keywords=("length",)):
    return Member(name, "result", [COL, ("length", "int", length, "int"), *extra, INPLACE], same(*keywords))


def price_average(name):
    return Member(name, "multi", [cols([]), INPLACE], [])


def returns(name):
    return Member(name, "single",
                  [COL, ("length", "int", 1, "int"), ("cumulative", "bool", False, "untested"), INPLACE],
                  same("length", "cumulative"))


def text(name):
    return (name, "str", REQUIRED, "str")


VALUE = ("value", "float", REQUIRED, "float")
TWO_COLUMNS = {"column_a": "OPEN", "column_b": "CLOSE"}
LEVEL = {"column": "CLOSE", "value": 60000}


def crossing(name, second, base):
    first = "column" if second is VALUE else "column_a"
    return Member(name, "cross",
                  [text(first), second, ("out_column_up", "str", "CROSS_UP", "str"),
                   ("out_column_down", "str", "CROSS_DOWN", "str"), INPLACE],
                  [], base=base, uses_ta=False)


def comparison(name, second, base, out):
    first = "column" if second is VALUE else "column_a"
    return Member(name, "out", [text(first), second, ("out_column", "str", out, "str"), INPLACE],
                  [], inputs=[first, second[0]], base=base, fixed={"asint": False}, out_name=out)


MEMBERS += [
    Member("rsi", "single",
           [COL, ("length", "int", 14, "int"), ("scalar", "float", 100.0, "float"), ("drift", "int", 1, "int"), INPLACE],
           same("length", "scalar", "drift")),
    Member("sma", "out", [("length", "int", 10, "int"), COL, ("out_column", "Optional[str]", None, "optstr"), INPLACE],
           same("length"), typing=["Optional"], inputs=["column"], has_all=False, out_name="SMA_10"),
    Member("hwma", "multi", [cols(["CLOSE", "CLOSE"]), INPLACE], []),
    price_average("hl2"), price_average("midprice"), price_average("hlc3"), price_average("ohlc4"),
    stat("quantile", 30, [("q", "float", 0.0, "float")], ("length", "q")),
    stat("stdev", 30), stat("median", 30), stat("entropy", 10), stat("skew", 30), stat("zscore", 30),
    stat("kurtosis", 30), stat("mad", 30), stat("variance", 30),
    returns("percent_return"), returns("log_return"),
    Member("drawdown", "single", [COL, INPLACE], [], module_doc="Draw Down 지표"),
    crossing("cross_value", VALUE, LEVEL), crossing("cross", text("column_b"), TWO_COLUMNS),
    comparison("below_value", VALUE, LEVEL, "BELOW"), comparison("above_value", VALUE, LEVEL, "ABOVE"),
    comparison("below", text("column_b"), TWO_COLUMNS, "BELOW"),
    comparison("above", text("column_b"), TWO_COLUMNS, "ABOVE"),
    Member("ha", "multi", [cols(["OPEN", "HIGH", "LOW", "CLOSE"]), INPLACE], []),
]

BY_NAME = {m.name: m for m in MEMBERS}
ids = [m.name for m in MEMBERS]


def test_every_member_is_covered():
    assert sorted(BY_NAME) == built_indicator_names()


class Recorder:
    """Stands in for pandas_ta: records each call and returns one named series."""

    def __init__(self, name):
        self.name = name
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        index = args[0].index if args else pd.RangeIndex(0)
        return pd.Series(1.5, index=index, name="OUT")


@pytest.fixture
def record(monkeypatch):
    """record(member) -> the Recorder now seen as `ta.<name>` by that member's module."""

    def install(member):
        rec = Recorder(member.name)
        if member.uses_ta:
            monkeypatch.setattr(member.mod, "ta", types.SimpleNamespace(**{member.name: rec}))
        return rec

    return install


def bad_value(rule):
    return {"list": ("HIGH",), "str": None, "int": True, "float": "text", "optfloat": 1, "optstr": 1}[rule]


def expected_type(rule):
    return {"list": "list", "str": "str", "int": "int", "optfloat": "float", "optstr": "str"}[rule]


def got_type(rule):
    return type(bad_value(rule)).__name__


# ---- module and function attributes ------------------------------------------------


@pytest.mark.parametrize("m", MEMBERS, ids=ids)
def test_module_namespace_and_attributes(m):
    mod = m.mod
    assert mod.__doc__ == (m.module_doc or f"{m.name} 지표") + "\n\n"
    if m.has_all:
        assert mod.__all__ == [m.name]
        assert type(mod.__all__) is list
    else:
        assert not hasattr(mod, "__all__")
    names = [k for k in vars(mod) if not (k.startswith("__") and k.endswith("__"))]
    assert names == m.typing + ["pd"] + (["ta"] if m.uses_ta else []) + [m.name]
    keys = list(vars(mod))
    if m.has_all:
        assert keys.index("__all__") < keys.index(names[0])
    assert mod.pd is pd
    if m.uses_ta:
        assert mod.ta is importlib.import_module("pandas_ta")
    for t in m.typing:
        assert getattr(mod, t) is getattr(importlib.import_module("typing"), t)

    f = m.function
    if m.doctest:
        assert keys.index("__test__") > keys.index(m.name)
        assert mod.__test__ == {f"{m.name} (line 11)": f.__doc__}
        assert type(mod.__test__) is dict
    else:
        assert "__test__" not in keys
    assert (f.__name__, f.__qualname__, f.__module__) == (m.name, m.name, m.module)
    assert f.__kwdefaults__ is None
    defaults = f.__defaults__
    given = [p[2] for p in m.params if p[2] is not REQUIRED]
    assert defaults == tuple(given)
    assert [type(d) for d in defaults] == [type(d) for d in given]
    annotations = {"df": "pd.DataFrame", **{p[0]: p[1] for p in m.params}, "return": "pd.DataFrame"}
    assert list(f.__annotations__.items()) == list(annotations.items())
    assert all(type(v) is str for v in f.__annotations__.values())


@pytest.mark.parametrize("m", MEMBERS, ids=ids)
def test_positional_limit(m, prices, record):
    rec = record(m)
    n = len(m.params) + 1
    with pytest.raises(TypeError) as e:
        m.function(prices, *[None] * n)
    assert str(e.value) == f"{m.name}() takes at most {n} positional arguments ({n + 1} given)"
    required = 1 + sum(p[2] is REQUIRED for p in m.params)
    with pytest.raises(TypeError) as e:
        m.function()
    assert str(e.value) == f"{m.name}() takes at least {required} positional argument{'s' if required > 1 else ''} (0 given)"
    assert rec.calls == []


# ---- what reaches the library --------------------------------------------------------


def expected_keywords(m, values):
    out = {}
    for kw in m.keywords:
        v = values[kw[1]]
        out[kw[0]] = float(v) if len(kw) == 3 else v
    return {**out, **m.fixed}


LIBRARY = [m for m in MEMBERS if m.uses_ta]


@pytest.mark.parametrize("m", LIBRARY, ids=[m.name for m in LIBRARY])
def test_default_call_reaches_library(m, prices, record):
    rec = record(m)
    result = m.function(prices, **m.base)
    assert len(rec.calls) == 1
    args, kwargs = rec.calls[0]
    values = {p[0]: p[2] for p in m.params} | m.base
    rules = {p[0]: p[3] for p in m.params}
    if m.inputs is None:
        inputs = m.params[0][2]
        inputs = inputs if isinstance(inputs, list) else [inputs]
        assert [a.name for a in args] == inputs
        for a in args:
            pd.testing.assert_series_equal(a, prices[a.name])
    else:
        assert len(args) == len(m.inputs)
        for a, p in zip(args, m.inputs):
            if rules[p] == "str":
                pd.testing.assert_series_equal(a, prices[values[p]])
            else:
                assert type(a) is float and a == float(values[p])
    expected = expected_keywords(m, values)
    assert list(kwargs) == list(expected)
    assert kwargs == expected
    assert [type(v) for v in kwargs.values()] == [type(v) for v in expected.values()]
    assert list(result.columns) == list(prices.columns) + [m.out_name]


@pytest.mark.parametrize("m", LIBRARY, ids=[m.name for m in LIBRARY])
def test_keyword_values_travel_by_rule(m, prices, record):
    """Floats arrive as new plain floats, everything else as the very object given."""
    rec = record(m)
    given = {}
    for name, _, default, rule in m.params:
        if rule == "float":
            given[name] = 3  # an int is converted
        elif rule == "int":
            given[name] = default + 1
        elif rule == "optfloat":
            given[name] = 0.25
        elif rule == "untested":
            given[name] = object()
    m.function(prices, **{**m.base, **given})
    kwargs = rec.calls[0][1]
    for kw in m.keywords:
        received, sent = kwargs[kw[0]], given[kw[1]]
        if len(kw) == 3 or dict((p[0], p[3]) for p in m.params)[kw[1]] == "float":
            assert type(received) is float and received == float(sent)
        else:
            assert received is sent

    float_params = [p[0] for p in m.params if p[3] == "float"]
    if float_params:
        rec.calls.clear()
        np_value, py_value = np.float64(1.75), 2.5
        m.function(prices, **{**m.base, float_params[0]: np_value, **{p: py_value for p in float_params[1:]}})
        args, kwargs = rec.calls[0]
        received = {**kwargs, **{p: a for p, a in zip(m.inputs or [], args)}}
        assert type(received[float_params[0]]) is float and received[float_params[0]] == 1.75
        for p in float_params[1:]:
            assert type(received[p]) is float and received[p] == py_value and received[p] is not py_value


@pytest.mark.parametrize("m", MEMBERS, ids=ids)
def test_type_tests_in_order(m, prices, record):
    """Conversions run first in parameter order, then the exact tests in parameter order:
    with the first k checks made to pass, the (k+1)-th is the one reported."""
    rec = record(m)
    checked = [p for p in m.params if p[3] == "float"]
    checked += [p for p in m.params if p[3] in ("list", "str", "int", "optfloat", "optstr")]
    for k, (name, _, _, rule) in enumerate(checked):
        bad = {p[0]: bad_value(p[3]) for p in checked[k:]}
        with pytest.raises(TypeError) as e:
            m.function(prices, **{**m.base, **bad})
        if rule == "float":
            assert "str" in str(e.value) and not str(e.value).startswith("Argument")
        else:
            assert str(e.value) == (
                f"Argument '{name}' has incorrect type (expected {expected_type(rule)}, got {got_type(rule)})")
    assert rec.calls == []


REJECTED = [
    ("adx", "columns", ("HIGH", "LOW", "CLOSE"), "list", "tuple"),
    ("adx", "columns", None, "list", "NoneType"),
    ("adx", "length", True, "int", "bool"),
    ("adx", "length", 14.0, "int", "float"),
    ("adx", "length", None, "int", "NoneType"),
    ("adx", "length", np.int64(14), "int", "numpy.int64"),
    ("aroon", "scalar", 100.0, "int", "float"),
    ("aroon", "scalar", True, "int", "bool"),
    ("accbands", "c", 4.0, "int", "float"),
    ("donchian", "offset", 0.0, "int", "float"),
    ("vhf", "column", None, "str", "NoneType"),
    ("bbands", "column", ["CLOSE"], "str", "list"),
    ("hwc", "scaler", 1, "float", "int"),
    ("hwc", "nc", np.float64(0.1), "float", "numpy.float64"),
    ("kvo", "columns", ("HIGH", "LOW", "CLOSE", "VOLUME"), "list", "tuple"),
    ("kvo", "length_sig", 13.0, "int", "float"),
    ("eom", "divisor", 1e8, "int", "float"),
    ("pvi", "initial", 1000.0, "int", "float"),
    ("adosc", "slow", None, "int", "NoneType"),
    ("vp", "width", np.int64(10), "int", "numpy.int64"),
    ("stoch", "k", True, "int", "bool"),
    ("macd", "column", None, "str", "NoneType"),
    ("ema", "offset", True, "int", "bool"),
    ("vwma", "offset", 1.0, "int", "float"),
]


@pytest.mark.parametrize("name,param,value,expected,got", REJECTED)
def test_rejected_values(name, param, value, expected, got, prices, record):
    m = BY_NAME[name]
    rec = record(m)
    with pytest.raises(TypeError) as e:
        m.function(prices, **{param: value})
    assert str(e.value) == f"Argument '{param}' has incorrect type (expected {expected}, got {got})"
    assert rec.calls == []


def test_conversion_error_comes_before_exact_tests(prices, record):
    rec = record(BY_NAME["psar"])
    with pytest.raises(TypeError) as e:
        BY_NAME["psar"].function(prices, columns=None, af="x", max_af=None)
    assert not str(e.value).startswith("Argument")
    assert rec.calls == []


# The conversion's message names no parameter, so each case makes the first
# failing float a different type from the later ones.
@pytest.mark.parametrize("kwargs,first", [
    ({"af0": "x", "af": None, "max_af": None, "columns": None}, "str"),
    ({"af0": None, "af": "x", "max_af": "x"}, "NoneType"),
    ({"af": "x", "max_af": None, "columns": None}, "str"),
    ({"af": None, "max_af": "x"}, "NoneType"),
    ({"max_af": "x", "columns": None}, "str"),
])
def test_psar_converts_in_parameter_order(kwargs, first, prices, record):
    rec = record(BY_NAME["psar"])
    with pytest.raises(TypeError) as e:
        BY_NAME["psar"].function(prices, **kwargs)
    other = {"str": "NoneType", "NoneType": "str"}[first]
    assert first in str(e.value) and other not in str(e.value) and "columns" not in str(e.value)
    assert rec.calls == []


@pytest.mark.parametrize("value", [0, None, "", "lin", 1, [], "exp"])
def test_untested_flags_pass_through(value, prices, record):
    for name, params in [("decreasing", ["strict", "asint"]), ("increasing", ["strict", "asint"]),
                         ("dpo", ["centered"]), ("decay", ["mode"]), ("pwma", ["asc"])]:
        m = BY_NAME[name]
        rec = record(m)
        for p in params:
            m.function(prices, **{p: value})
            assert rec.calls[-1][1][p] is value


@pytest.mark.parametrize("value,expected", [(1, 1.0), (True, 1.0), (np.float64(0.02), 0.02), (0.015, 0.015)])
def test_cci_converts_c_while_binding(value, expected, prices, record):
    rec = record(BY_NAME["cci"])
    BY_NAME["cci"].function(prices, c=value)
    c = rec.calls[-1][1]["c"]
    assert type(c) is float and c == expected


def test_cci_refuses_text_c_before_the_type_tests(prices, record):
    rec = record(BY_NAME["cci"])
    with pytest.raises(TypeError) as e:
        BY_NAME["cci"].function(prices, columns=None, length=None, c="0.015")
    assert "str" in str(e.value) and not str(e.value).startswith("Argument")
    assert rec.calls == []


# ---- binding messages ---------------------------------------------------------------


# Parameters these functions do not take (the library's own settings stay out of reach).
@pytest.mark.parametrize("name,keyword", [("ema", "length"), ("alma", "length"), ("vwap", "length"), ("obv", "length"),
                                          ("ad", "fast"), ("vp", "length"), ("pvi", "drift"), ("efi", "initial")])
def test_unknown_keywords(name, keyword, prices, record):
    rec = record(BY_NAME[name])
    with pytest.raises(TypeError) as e:
        BY_NAME[name].function(prices, **{keyword: 5})
    assert str(e.value) == f"{name}() got an unexpected keyword argument '{keyword}'"
    assert rec.calls == []


@pytest.mark.parametrize("call,message", [
    (lambda f, df: f(), "adx() takes at least 1 positional argument (0 given)"),
    (lambda f, df: f(df, HLC, 14, 14, 100.0, 1, False, None), "adx() takes at most 7 positional arguments (8 given)"),
    (lambda f, df: f(df, df=df), "adx() got multiple values for keyword argument 'df'"),
    (lambda f, df: f(df, HLC, columns=HL), "adx() got multiple values for keyword argument 'columns'"),
    (lambda f, df: f(df, lenght=5), "adx() got an unexpected keyword argument 'lenght'"),
    (lambda f, df: vectorcall(f, [df, 2], 1, (1,)), "adx() keywords must be strings"),
    (lambda f, df: f(columns=HL), "adx() takes at least 1 positional argument (0 given)"),
])
def test_binding_messages(call, message, prices, record):
    rec = record(BY_NAME["adx"])
    with pytest.raises(TypeError) as e:
        call(BY_NAME["adx"].function, prices)
    assert str(e.value) == message
    assert rec.calls == []


def test_keywords_fill_parameters_by_name(prices, record):
    m = BY_NAME["adx"]
    rec = record(m)
    m.function(columns=["LOW", "HIGH"], drift=2, df=prices, length=3)
    args, kwargs = rec.calls[0]
    assert [a.name for a in args] == ["LOW", "HIGH"]
    assert kwargs == {"length": 3, "lensig": 14, "scalar": 100.0, "drift": 2, "signal_length": 14}


# ---- the working frame --------------------------------------------------------------


class Tracked(pd.DataFrame):
    """A frame that counts the calls of its `copy`."""

    _metadata = ["copies"]

    def copy(self, *args, **kwargs):
        self.copies.append((args, kwargs))
        return pd.DataFrame(self).copy(*args, **kwargs)


def tracked(df):
    t = Tracked(df)
    t.copies = []
    return t


@pytest.mark.parametrize("name", ["adx", "bbands"])
@pytest.mark.parametrize("inplace,copied", [(False, True), (None, True), (0, True), ("", True),
                                            (True, False), (1, False), ("yes", False), ([0], False)])
def test_inplace_decides_copy_only(name, inplace, copied, prices, record):
    m = BY_NAME[name]
    rec = record(m)
    df = tracked(prices)
    before = df.columns.tolist()
    result = m.function(df, inplace=inplace)
    assert df.copies == ([((), {})] if copied else [])
    assert df.columns.tolist() == before
    assert result is not df
    assert list(result.columns) == before + ["OUT"]
    assert len(rec.calls) == 1


class Truthless:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


def test_inplace_truth_error_comes_after_binding(prices, record):
    m = BY_NAME["adx"]
    rec = record(m)
    with pytest.raises(TypeError, match="Argument 'length'"):
        m.function(prices, length=None, inplace=Truthless())
    with pytest.raises(ZeroDivisionError, match="no truth"):
        m.function(prices, inplace=Truthless())
    assert rec.calls == []


# The concatenating members with a default input list (the price averages have none).
CONCATENATING = [m for m in MEMBERS if m.form in ("multi", "single") and m.params[0][2] != []]


@pytest.mark.parametrize("m", CONCATENATING, ids=[m.name for m in CONCATENATING])
@pytest.mark.parametrize("inplace", [False, True])
def test_caller_frame_unchanged_with_real_library(m, inplace, prices):
    before = prices.copy()
    result = m.function(prices, inplace=inplace)
    pd.testing.assert_frame_equal(prices, before)
    assert result is not prices
    assert list(result.columns[: len(prices.columns)]) == list(prices.columns)


# ---- inputs, lookups and join ------------------------------------------------------


def test_missing_column_multi(prices, record):
    rec = record(BY_NAME["atr"])
    with pytest.raises(KeyError, match="NOPE"):
        BY_NAME["atr"].function(prices, columns=["HIGH", "NOPE", "CLOSE"])
    assert rec.calls == []


def test_multi_column_selects_before_library_lookup(prices, monkeypatch):
    m = BY_NAME["atr"]
    monkeypatch.setattr(m.mod, "ta", types.SimpleNamespace())
    with pytest.raises(KeyError, match="NOPE"):
        m.function(prices, columns=["NOPE"])
    with pytest.raises(AttributeError, match="atr"):
        m.function(prices)


@pytest.mark.parametrize("name", ["ui", "decay", "macd"])
def test_single_column_looks_up_library_before_column(name, prices, monkeypatch):
    m = BY_NAME[name]
    monkeypatch.setattr(m.mod, "ta", types.SimpleNamespace())
    with pytest.raises(AttributeError, match=name):
        m.function(prices, column="NOPE")


def test_columns_repeated_and_empty(prices, record):
    m = BY_NAME["true_range"]
    rec = record(m)
    m.function(prices, columns=["CLOSE", "CLOSE"])
    assert [a.name for a in rec.calls[-1][0]] == ["CLOSE", "CLOSE"]
    m.function(prices, columns=[])
    assert rec.calls[-1] == ((), {"drift": 1})


def test_columns_elements_are_not_tested(prices, record):
    m = BY_NAME["massi"]
    rec = record(m)
    frame = prices.rename(columns={"HIGH": 1})
    m.function(frame, columns=[1, "LOW"])
    assert [a.name for a in rec.calls[-1][0]] == [1, "LOW"]


@pytest.mark.parametrize("missing", ["ta", "pd"])
def test_module_names_read_at_call_time(missing, prices, record, monkeypatch):
    m = BY_NAME["vortex"]
    rec = record(m)
    monkeypatch.delattr(m.mod, missing)
    with pytest.raises(NameError) as e:
        m.function(prices)
    assert str(e.value) == f"name '{missing}' is not defined"
    # `pd` is needed only for the join: the library has been called by then.
    assert len(rec.calls) == (1 if missing == "pd" else 0)


@pytest.mark.parametrize("name", ["ta", "pd"])
def test_module_names_fall_back_to_builtins(name, prices, monkeypatch):
    m = BY_NAME["ttm_trend"]
    rec = Recorder("ttm_trend")
    joined = []
    stand_in = {"ta": types.SimpleNamespace(ttm_trend=rec),
                "pd": types.SimpleNamespace(concat=lambda objs, **kw: joined.append(objs) or "joined")}[name]
    if name == "pd":
        monkeypatch.setattr(m.mod, "ta", types.SimpleNamespace(ttm_trend=rec))
    monkeypatch.delattr(m.mod, name)
    monkeypatch.setattr(builtins, name, stand_in, raising=False)
    result = m.function(prices)
    assert len(rec.calls) == 1
    if name == "pd":
        assert result == "joined" and len(joined) == 1
    else:
        assert list(result.columns) == list(prices.columns) + ["OUT"]


def test_replaced_pd_is_used_for_the_join(prices, record, monkeypatch):
    m = BY_NAME["kc"]
    record(m)
    seen = []

    def concat(objs, **kwargs):
        seen.append((objs, kwargs))
        return "joined"

    monkeypatch.setattr(m.mod, "pd", types.SimpleNamespace(concat=concat))
    assert m.function(prices) == "joined"
    (objs, kwargs), = seen
    assert type(objs) is list and len(objs) == 2 and kwargs == {"axis": 1} and type(kwargs["axis"]) is int
    assert objs[0] is not prices and objs[1].name == "OUT"


def test_library_errors_pass_through(prices, monkeypatch):
    m = BY_NAME["dpo"]

    class Boom(Exception):
        pass

    def fail(*args, **kwargs):
        raise Boom("library failed")

    monkeypatch.setattr(m.mod, "ta", types.SimpleNamespace(dpo=fail))
    with pytest.raises(Boom, match="library failed"):
        m.function(prices)


def test_result_rows_are_matched_by_label(prices, monkeypatch):
    m = BY_NAME["vhf"]
    monkeypatch.setattr(m.mod, "ta", types.SimpleNamespace(
        vhf=lambda s, **kw: pd.Series([1.0, 2.0], index=[1, 1000], name="R")))
    result = m.function(prices.head(3))
    assert list(result.index) == [0, 1, 2, 1000]
    assert result["R"].tolist()[1:2] == [1.0] and np.isnan(result["R"][0]) and result["R"][1000] == 2.0
    assert np.isnan(result["CLOSE"][1000])


def test_default_list_is_shared(prices, record):
    m = BY_NAME["donchian"]
    rec = record(m)
    f = m.function
    default = f.__defaults__[0]
    m.function(prices)
    assert [a.name for a in rec.calls[-1][0]] == ["HIGH", "LOW"]
    default.append("CLOSE")
    try:
        assert f.__defaults__[0] is default
        m.function(prices)
        assert [a.name for a in rec.calls[-1][0]] == ["HIGH", "LOW", "CLOSE"]
    finally:
        default.remove("CLOSE")
    assert f.__defaults__[0] == ["HIGH", "LOW"]
