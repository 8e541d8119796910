"""The forms that write into the frame: statistics (under the result's own name),
`sma` and the comparison signals (under the caller's name), and the crossing
signals with their own rule."""

import types

import numpy as np
import pandas as pd
import pandas_ta as ta
import pytest

import ordane as od
from tests.ta.test_convention import BY_NAME, Recorder

# name -> keyword arguments of a call that writes one column, and that column's name
WRITERS = {
    "sma": ({}, "SMA_10"),
    "quantile": ({"q": 0.25}, "QTL_30_0.25"),
    "zscore": ({}, "ZS_30"),
    "below": ({"column_a": "OPEN", "column_b": "CLOSE"}, "BELOW"),
    "above_value": ({"column": "CLOSE", "value": 60000}, "ABOVE"),
    "cross": ({"column_a": "OPEN", "column_b": "CLOSE"}, "CROSS_DOWN"),
    "cross_value": ({"column": "CLOSE", "value": 60000}, "CROSS_UP"),
}


@pytest.mark.parametrize("name", list(WRITERS))
@pytest.mark.parametrize("inplace,writes", [(False, False), (None, False), (0, False), (True, True), (1, True),
                                            ("yes", True)])
def test_inplace_writes_into_the_callers_frame(name, inplace, writes, prices):
    kwargs, column = WRITERS[name]
    before = prices.copy()
    result = getattr(od, name)(prices, **kwargs, inplace=inplace)
    assert (result is prices) == writes
    assert list(result.columns[: len(before.columns)]) == list(before.columns)
    assert column in result.columns
    if writes:
        assert column in prices.columns
    else:
        pd.testing.assert_frame_equal(prices, before)


@pytest.fixture
def library(monkeypatch):
    """library(name, result) -> the Recorder now seen as ta.<name>, answering `result`."""

    def install(name, result):
        rec = Recorder(name)
        base = rec.__call__

        def answer(*args, **kwargs):
            base(*args, **kwargs)
            return result(*args) if callable(result) else result

        monkeypatch.setattr(BY_NAME[name].mod, "ta", types.SimpleNamespace(**{name: answer}))
        return rec

    return install


def test_new_name_is_last_existing_name_keeps_its_place(prices, library):
    library("stdev", lambda s: pd.Series(2.0, index=s.index, name="OPEN"))
    result = od.stdev(prices)
    assert list(result.columns) == list(prices.columns)
    assert (result["OPEN"] == 2.0).all()
    result = od.sma(prices, out_column="HIGH", inplace=True)
    assert result is prices and list(result.columns) == list(prices.columns)


def test_series_result_is_aligned_by_label(prices, library):
    library("median", lambda s: pd.Series([7.0, 5.0], index=[2, 0], name="M"))
    result = od.median(prices.head(4))
    assert result["M"].tolist()[:1] == [5.0] and result["M"][2] == 7.0
    assert result["M"].isna().tolist() == [False, True, False, True]
    assert list(result.index) == [0, 1, 2, 3]


def test_result_without_name_writes_nothing(prices, library):
    library("variance", None)
    before = prices.copy()
    with pytest.raises(AttributeError, match="name"):
        od.variance(prices, inplace=True)
    pd.testing.assert_frame_equal(prices, before)


@pytest.mark.parametrize("call", [
    lambda df: od.skew(df, "NOPE", inplace=True),
    lambda df: od.sma(df, column="NOPE", inplace=True),
    lambda df: od.below(df, "OPEN", "NOPE", inplace=True),
    lambda df: od.cross(df, "OPEN", "NOPE", inplace=True),
])
def test_missing_column_leaves_frame_unchanged(call, prices):
    before = prices.copy()
    with pytest.raises(KeyError, match="NOPE"):
        call(prices)
    pd.testing.assert_frame_equal(prices, before)


def test_calling_again_replaces(prices):
    once = od.sma(prices)
    assert list(once.columns) == list(prices.columns) + ["SMA_10"]
    assert list(od.sma(once).columns) == list(once.columns)
    od.kurtosis(prices, inplace=True)
    od.kurtosis(prices, inplace=True)
    assert list(prices.columns).count("KURT_30") == 1
    both = od.below_value(od.below(prices, "OPEN", "CLOSE"), "CLOSE", 60000)
    pd.testing.assert_series_equal(both["BELOW"], ta.below_value(prices.CLOSE, 60000.0, asint=False),
                                   check_names=False)
    assert list(both.columns).count("BELOW") == 1


# ---- sma --------------------------------------------------------------------------


def test_sma_names(prices, library):
    rec = library("sma", lambda s: pd.Series(1.0, index=s.index, name="LIB"))
    assert list(od.sma(prices, 5).columns)[-1] == "SMA_5"
    assert list(od.sma(prices, -3).columns)[-1] == "SMA_-3"
    assert rec.calls[-1][1] == {"length": -3}
    assert list(od.sma(prices, out_column="").columns)[-1] == ""
    twice = od.sma(od.sma(prices, 5, out_column="M"), 20, out_column="M")
    assert list(twice.columns) == list(prices.columns) + ["M"]
    assert rec.calls[-1][1] == {"length": 20}


def test_sma_length_comes_before_column(prices):
    with pytest.raises(TypeError) as e:
        od.sma(prices, "CLOSE", 5)
    assert str(e.value) == "Argument 'length' has incorrect type (expected int, got str)"
    pd.testing.assert_series_equal(od.sma(prices, 5, "OPEN")["SMA_5"], ta.sma(prices.OPEN, length=5),
                                   check_names=False)


def test_sma_out_column_on_its_input_reads_first(prices):
    result = od.sma(prices, 3, out_column="CLOSE")
    pd.testing.assert_series_equal(result["CLOSE"], ta.sma(prices.CLOSE, length=3), check_names=False)
    assert list(result.columns) == list(prices.columns)


def test_short_frames_give_what_the_library_gives(prices):
    short = prices.head(5)
    assert ta.sma(short.CLOSE, length=10) is None
    assert od.sma(short)["SMA_10"].isna().all()
    with pytest.raises(AttributeError):
        od.stdev(short)
    pd.testing.assert_frame_equal(od.rsi(short), short)


# ---- price averages and the shared default lists -----------------------------------


@pytest.mark.parametrize("name", ["hl2", "midprice", "hlc3", "ohlc4"])
def test_price_average_default_list_is_empty(name, prices):
    f = getattr(od, name)
    before = prices.copy()
    with pytest.raises(TypeError) as e:
        f(prices, inplace=True)
    with pytest.raises(TypeError) as direct:
        getattr(ta, name)()
    assert str(e.value) == str(direct.value)
    pd.testing.assert_frame_equal(prices, before)
    assert f.__defaults__[0] == [] and f.__defaults__[0] is f.__defaults__[0]


@pytest.mark.parametrize("name", ["hwma", "ha", "hl2"])
def test_default_list_stays_one_unchanged_object(name, prices):
    f = getattr(od, name)
    default = f.__defaults__[0]
    kept = list(default)
    if default:
        f(prices)
        f(prices, inplace=True)
    assert f.__defaults__[0] is default and default == kept


# ---- crossing ---------------------------------------------------------------------


def flags(values, level=1.0, **kwargs):
    df = pd.DataFrame({"A": values, "B": [level] * len(values)})
    result = od.cross(df, "A", "B", **kwargs)
    assert result["CROSS_UP"].dtype == bool and result["CROSS_DOWN"].dtype == bool
    return result["CROSS_UP"].tolist(), result["CROSS_DOWN"].tolist()


def test_worked_example():
    a = [0, 1, 2, 3, 2, 1, 0, 0]
    up, down = flags(a)
    assert [i for i, v in enumerate(up) if v] == [2]
    assert [i for i, v in enumerate(down) if v] == [6]
    by_value = od.cross_value(pd.DataFrame({"A": a}), "A", 1)
    assert list(by_value.columns) == ["A", "CROSS_UP", "CROSS_DOWN"]
    assert by_value["CROSS_UP"].tolist() == up and by_value["CROSS_DOWN"].tolist() == down


@pytest.mark.parametrize("values,up,down", [
    ([0, 1, 2], [False, False, True], [False] * 3),          # reported on the first row strictly past
    ([2, 1, 2], [False, False, True], [False] * 3),          # touch and return up
    ([0, 1, 0], [False] * 3, [False, False, True]),          # touch and return down
    ([2, np.nan, 0], [False] * 3, [False] * 3),              # no crossing across a missing value
    ([1, 1, 1], [False] * 3, [False] * 3),                   # equal is neither
    ([5], [False], [False]),                                 # one row
    ([], [], []),                                            # no rows
])
def test_crossing_cases(values, up, down):
    assert flags(values) == (up, down)


def test_first_row_is_never_a_crossing():
    assert flags([5.0, 5.0], level=1.0) == ([False, False], [False, False])


def test_crossing_output_names(prices):
    same = od.cross(prices, "OPEN", "CLOSE", "X", "X")
    assert list(same.columns) == list(prices.columns) + ["X"]
    pd.testing.assert_series_equal(same["X"], od.cross(prices, "OPEN", "CLOSE")["CROSS_DOWN"], check_names=False)
    over_input = od.cross(prices, "OPEN", "CLOSE", out_column_up="OPEN")
    expected = od.cross(prices, "OPEN", "CLOSE")
    assert list(over_input.columns) == list(prices.columns) + ["CROSS_DOWN"]
    pd.testing.assert_series_equal(over_input["OPEN"], expected["CROSS_UP"], check_names=False)
    pd.testing.assert_series_equal(over_input["CROSS_DOWN"], expected["CROSS_DOWN"])
    again = od.cross(expected, "OPEN", "CLOSE")
    assert list(again.columns) == list(expected.columns)
    itself = od.cross(prices, "CLOSE", "CLOSE")
    assert not itself["CROSS_UP"].any() and not itself["CROSS_DOWN"].any()


@pytest.mark.parametrize("value", [1, True, 1.0, np.float64(1.0)])
def test_cross_value_level_is_a_float(value, monkeypatch):
    mod = BY_NAME["cross_value"].mod
    seen = []

    def series(data, index):
        seen.append((data, index))
        return pd.Series(data, index=index)

    monkeypatch.setattr(mod, "pd", types.SimpleNamespace(Series=series))
    df = pd.DataFrame({"A": [0, 2]})
    od.cross_value(df, "A", value)
    (data, index), = seen
    assert type(data) is float and data == 1.0 and index.equals(df.index)


def test_cross_value_nan_level_never_crosses(prices):
    result = od.cross_value(prices, "CLOSE", float("nan"))
    assert not result["CROSS_UP"].any() and not result["CROSS_DOWN"].any()


@pytest.mark.parametrize("bad", [None, 1, np.str_("A")])
def test_cross_column_names_are_exact_texts(bad):
    df = pd.DataFrame({"A": [1, 2], 1: [1, 2]})
    with pytest.raises(TypeError, match="Argument 'column_a' has incorrect type"):
        od.cross(df, bad, "A")


def the_rule(a, b):
    """The crossing rule as the plain pandas expression."""
    up = lambda x, y: (x > y) & (x.shift(1) <= y.shift(1))  # noqa: E731
    return up(a, b), up(-a, -b)


def test_cross_equals_the_rule_on_mixed_inputs():
    """Numeric signals take a native path: it must give exactly the pandas rule's flags."""
    rng = np.random.default_rng(3)
    n = 2000
    a = rng.normal(0, 1, n)
    a[rng.integers(0, n, 100)] = np.nan
    df = pd.DataFrame({
        "F": a, "G": rng.normal(0, 1, n), "I": rng.integers(-3, 3, n),
        "BIG": np.array([2**62 + 1, -2**63, 2**63 - 1, 5, 2**62] * (n // 5), dtype="int64"),
        "BIGF": np.array([2.0**62, 1.0, -2.0**63, 5.0, 2.0**62 + 2**10] * (n // 5)),
    }, index=pd.Index(rng.permutation(n) * 3))
    df["BIG2"] = df["BIG"].shift(1, fill_value=2**62)
    for x, y in [("F", "G"), ("I", "F"), ("I", "BIG"), ("BIG", "I"), ("BIG", "BIGF"), ("BIGF", "BIG"),
                 ("BIG", "BIG2"), ("G", "I")]:
        result = od.cross(df, x, y)
        up, down = the_rule(df[x], df[y])
        pd.testing.assert_series_equal(result["CROSS_UP"], up, check_names=False)
        pd.testing.assert_series_equal(result["CROSS_DOWN"], down, check_names=False)


@pytest.mark.parametrize("a,b", [
    (pd.array([1, None, 3, 0], dtype="Int64"), pd.array([2, 2, 2, 2], dtype="Int64")),
    (np.array([1, 3, 0, 2], dtype="int32"), np.array([2.0, 2.0, 2.0, 2.0], dtype="float32")),
    (np.array([1, 3, 0, 2], dtype="uint64"), np.array([2, 2, 2, 2], dtype="uint64")),
    (np.array([True, False, True, True]), np.array([False, True, False, True])),
])
def test_other_dtypes_follow_the_rule(a, b):
    df = pd.DataFrame({"A": a, "B": b})
    result = od.cross(df, "A", "B")
    up, down = the_rule(df["A"], df["B"])
    pd.testing.assert_series_equal(result["CROSS_UP"], up, check_names=False)
    pd.testing.assert_series_equal(result["CROSS_DOWN"], down, check_names=False)


@pytest.mark.parametrize("call", [
    lambda df: od.cross(df, "DATE", "DATE2", inplace=True),
    lambda df: od.cross(df, "DATE", "DATE2", out_column_up="OPEN", inplace=True),
    lambda df: od.cross(df, "SYMBOL", "NAME", out_column_down="CLOSE", inplace=True),
])
def test_failed_negation_leaves_the_frame_unchanged(call, prices):
    """Signals that compare but cannot be negated fail on the down direction,
    after the up direction has been computed: nothing may have been written."""
    prices["DATE2"] = prices["DATE"].shift(1)
    prices["NAME"] = np.where(prices["CLOSE"] > prices["OPEN"], "A", "Z")
    before = prices.copy()
    with pytest.raises(TypeError):
        call(prices)
    pd.testing.assert_frame_equal(prices, before)
