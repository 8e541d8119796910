"""The members against the real pandas_ta: each default call equals the frame
joined with the library's own result, computed here directly."""

import importlib

import pandas as pd
import pandas_ta as ta
import pytest

import ordane as od
from tests.support.indicators import built_indicator_names

# name -> the direct library call of the default, with the keywords the member passes
DIRECT = {
    "adx": lambda d: ta.adx(d.HIGH, d.LOW, d.CLOSE, length=14, signal_length=14, scalar=100.0, drift=1),
    "cksp": lambda d: ta.cksp(d.HIGH, d.LOW, d.CLOSE, p=10, x=1.0, q=9.0),
    "psar": lambda d: ta.psar(d.HIGH, d.LOW, d.CLOSE, af0=0.0, af=0.0, max_af=0.0),
    "chop": lambda d: ta.chop(d.HIGH, d.LOW, d.CLOSE, atr_length=14, scalar=100.0, drift=1),
    "aroon": lambda d: ta.aroon(d.HIGH, d.LOW, length=10, scalar=100),
    "vortex": lambda d: ta.vortex(d.HIGH, d.LOW, d.CLOSE, length=14, drift=1),
    "amat": lambda d: ta.amat(d.CLOSE, fast=8, slow=21, lookback=2),
    "ttm_trend": lambda d: ta.ttm_trend(d.HIGH, d.LOW, d.CLOSE, length=6),
    "decreasing": lambda d: ta.decreasing(d.CLOSE, length=1, strict=False, asint=True),
    "increasing": lambda d: ta.increasing(d.CLOSE, length=1, strict=False, asint=True),
    "decay": lambda d: ta.decay(d.CLOSE, length=5, mode="lin"),
    "dpo": lambda d: ta.dpo(d.CLOSE, length=20, centered=True),
    "vhf": lambda d: ta.vhf(d.CLOSE, length=28),
    "thermo": lambda d: ta.thermo(d.HIGH, d.LOW, length=20, drift=1, long=2.0, short=0.5),
    "hwc": lambda d: ta.hwc(d.CLOSE),
    "accbands": lambda d: ta.accbands(d.HIGH, d.LOW, d.CLOSE, length=10, c=4, drift=1),
    "donchian": lambda d: ta.donchian(d.HIGH, d.LOW, lower_length=20, upper_length=20, offset=0),
    "kc": lambda d: ta.kc(d.HIGH, d.LOW, d.CLOSE, length=20, scalar=2.0),
    "rvi": lambda d: ta.rvi(d.CLOSE, d.HIGH, d.LOW, length=14, scalar=100.0),
    "aberration": lambda d: ta.aberration(d.HIGH, d.LOW, d.CLOSE, length=5, atr_length=15),
    "massi": lambda d: ta.massi(d.HIGH, d.LOW, fast=9, slow=25),
    "atr": lambda d: ta.atr(d.HIGH, d.LOW, d.CLOSE, length=14, drift=1),
    "natr": lambda d: ta.natr(d.HIGH, d.LOW, d.CLOSE, length=20, drift=1),
    "pdist": lambda d: ta.pdist(d.OPEN, d.HIGH, d.LOW, d.CLOSE, drift=1),
    "true_range": lambda d: ta.true_range(d.HIGH, d.LOW, d.CLOSE, drift=1),
    "ui": lambda d: ta.ui(d.CLOSE, length=14, scalar=100.0),
    "bbands": lambda d: ta.bbands(d.CLOSE, length=5, lower_std=2.0, upper_std=2.0),
    "kvo": lambda d: ta.kvo(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, fast=34, slow=55, signal=13),
    "pvi": lambda d: ta.pvi(d.CLOSE, d.VOLUME, length=13, initial=1000),
    "nvi": lambda d: ta.nvi(d.CLOSE, d.VOLUME, length=13, initial=1000),
    "mfi": lambda d: ta.mfi(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, length=14, drift=1),
    "adosc": lambda d: ta.adosc(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, d.OPEN, fast=12, slow=26),
    "eom": lambda d: ta.eom(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, length=14, divisor=100000000),
    "efi": lambda d: ta.efi(d.CLOSE, d.VOLUME, length=13, drift=1),
    "vp": lambda d: ta.vp(d.CLOSE, d.VOLUME, width=10),
    "ad": lambda d: ta.ad(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, d.OPEN),
    "obv": lambda d: ta.obv(d.CLOSE, d.VOLUME),
    "pvol": lambda d: ta.pvol(d.CLOSE, d.VOLUME),
    "pvr": lambda d: ta.pvr(d.CLOSE, d.VOLUME),
    "pvt": lambda d: ta.pvt(d.CLOSE, d.VOLUME),
    "stoch": lambda d: ta.stoch(d.HIGH, d.LOW, d.CLOSE, k=14, d=3, smooth_k=3),
    "cci": lambda d: ta.cci(d.HIGH, d.LOW, d.CLOSE, length=14, c=0.015),
    "macd": lambda d: ta.macd(d.CLOSE, fast=12, slow=26, signal=9),
    "cti": lambda d: ta.cti(d.CLOSE, offset=0),
    "pwma": lambda d: ta.pwma(d.CLOSE, asc=True, offset=0),
    "vwap": lambda d: ta.vwap(d.HIGH, d.LOW, d.CLOSE, d.VOLUME, offset=0),
    "mcgd": lambda d: ta.mcgd(d.CLOSE, offset=0),
    "ema": lambda d: ta.ema(d.CLOSE, offset=0),
    "alma": lambda d: ta.alma(d.CLOSE, offset=0),
    "rma": lambda d: ta.rma(d.CLOSE, offset=0),
    "vwma": lambda d: ta.vwma(d.CLOSE, d.VOLUME, offset=0),
    "rsi": lambda d: ta.rsi(d.CLOSE, length=14, scalar=100.0, drift=1),
    "hwma": lambda d: ta.hwma(d.CLOSE, d.CLOSE),
    "percent_return": lambda d: ta.percent_return(d.CLOSE, length=1, cumulative=False),
    "log_return": lambda d: ta.log_return(d.CLOSE, length=1, cumulative=False),
    "drawdown": lambda d: ta.drawdown(d.CLOSE),
    "ha": lambda d: ta.ha(d.OPEN, d.HIGH, d.LOW, d.CLOSE),
}

# The price averages have no default inputs: called with the columns the library reads.
LISTED = {
    "hl2": ["HIGH", "LOW"],
    "midprice": ["HIGH", "LOW"],
    "hlc3": ["HIGH", "LOW", "CLOSE"],
    "ohlc4": ["OPEN", "HIGH", "LOW", "CLOSE"],
}

# The assigning members: (call arguments, the direct library result, the column it is written under).
ASSIGNED = {
    "sma": ({}, lambda d: ta.sma(d.CLOSE, length=10), "SMA_10"),
    "quantile": ({}, lambda d: ta.quantile(d.CLOSE, length=30, q=0.0), None),
    **{name: ({}, lambda d, name=name: getattr(ta, name)(d.CLOSE, length=30), None)
       for name in ["stdev", "median", "skew", "zscore", "kurtosis", "mad", "variance"]},
    "entropy": ({}, lambda d: ta.entropy(d.CLOSE, length=10), None),
    "below": ({"column_a": "OPEN", "column_b": "CLOSE"}, lambda d: ta.below(d.OPEN, d.CLOSE, asint=False), "BELOW"),
    "above": ({"column_a": "OPEN", "column_b": "CLOSE"}, lambda d: ta.above(d.OPEN, d.CLOSE, asint=False), "ABOVE"),
    "below_value": ({"column": "CLOSE", "value": 60000}, lambda d: ta.below_value(d.CLOSE, 60000.0, asint=False),
                    "BELOW"),
    "above_value": ({"column": "CLOSE", "value": 60000}, lambda d: ta.above_value(d.CLOSE, 60000.0, asint=False),
                    "ABOVE"),
}


@pytest.mark.parametrize("name", list(LISTED))
def test_price_averages_equal_library(name, prices):
    columns = LISTED[name]
    result = getattr(od, name)(prices, columns)
    expected = pd.concat([prices, getattr(ta, name)(*[prices[c] for c in columns])], axis=1)
    pd.testing.assert_frame_equal(result, expected)
    assert result.iloc[:, -1].notna().any()


@pytest.mark.parametrize("name", list(ASSIGNED))
def test_assigning_default_call_equals_library(name, prices):
    kwargs, direct, column = ASSIGNED[name]
    result = getattr(od, name)(prices, **kwargs)
    expected = prices.copy()
    out = direct(prices.copy())
    expected[column or out.name] = out
    pd.testing.assert_frame_equal(result, expected)
    assert result.iloc[:, -1].notna().any()
    if column in ("BELOW", "ABOVE"):
        assert result[column].dtype == bool




def frame_for(name, prices):
    """The library's vwap needs dates as the index; every other member takes the
    daily price frame as it comes."""
    return prices.set_index("DATE") if name == "vwap" else prices


def test_every_member_is_covered():
    # cross and cross_value call no library: their rule is tested in test_assigning.py
    assert sorted([*DIRECT, *LISTED, *ASSIGNED, "cross", "cross_value"]) == built_indicator_names()


@pytest.mark.parametrize("name", list(DIRECT))
def test_default_call_equals_library(name, prices):
    prices = frame_for(name, prices)
    result = getattr(od, name)(prices)
    expected_part = DIRECT[name](prices.copy())
    assert expected_part is not None
    expected = pd.concat([prices, expected_part], axis=1)
    pd.testing.assert_frame_equal(result, expected)
    added = result.iloc[:, len(prices.columns):]
    assert added.notna().any().all(), "every result column holds values on 300 rows"


def test_frame_with_high_and_low_only(prices):
    hl = prices[["HIGH", "LOW"]]
    for name in ["aroon", "thermo", "donchian", "massi"]:
        assert len(getattr(od, name)(hl).columns) > 2
    with pytest.raises(KeyError, match="CLOSE"):
        od.atr(hl)
    with pytest.raises(KeyError, match="OPEN"):
        od.pdist(prices.drop(columns="OPEN"))


def test_atr_and_natr_differ_only_in_library_function(prices):
    a = od.atr(prices, length=10, drift=2)
    n = od.natr(prices, length=10, drift=2)
    pd.testing.assert_series_equal(a.iloc[:, -1], ta.atr(prices.HIGH, prices.LOW, prices.CLOSE, length=10, drift=2))
    pd.testing.assert_series_equal(n.iloc[:, -1], ta.natr(prices.HIGH, prices.LOW, prices.CLOSE, length=10, drift=2))


# The caller's value must reach the computation: the installed library ignores
# some keywords under the names or types the functions take.
@pytest.mark.parametrize("name,kwargs,column", [
    ("adx", {"lensig": 5}, "ADX_5"),
    ("cksp", {"q": 5}, "CKSPl_10_1.0_5"),
    ("bbands", {"std": 1.5}, "BBU_5_1.5_1.5"),
])
def test_parameters_take_effect(name, kwargs, column, prices):
    result = getattr(od, name)(prices, **kwargs)
    assert column in result.columns
    default = getattr(od, name)(prices)
    assert column not in default.columns


def test_parameter_values_change_results(prices):
    narrow = od.bbands(prices, std=1.0)["BBU_5_1.0_1.0"]
    wide = od.bbands(prices, std=3.0)["BBU_5_3.0_3.0"]
    assert (wide.dropna() > narrow.dropna()).all()
    short_q = od.cksp(prices, q=3)["CKSPl_10_1.0_3"]
    long_q = od.cksp(prices, q=15)["CKSPl_10_1.0_15"]
    assert not short_q.dropna().equals(long_q.dropna())
    pd.testing.assert_series_equal(
        od.adx(prices, lensig=5)["ADX_5"], ta.adx(prices.HIGH, prices.LOW, prices.CLOSE, signal_length=5)["ADX_5"])


def test_rvi_default_reads_close(prices):
    result = od.rvi(prices)["RVI_14"]
    pd.testing.assert_series_equal(result, ta.rvi(prices.CLOSE, length=14, scalar=100.0))
    on_high = ta.rvi(prices.HIGH, prices.LOW, prices.CLOSE, length=14, scalar=100.0)
    assert not result.equals(on_high)


def test_calling_again_on_own_result_keeps_both(prices):
    once = od.kc(prices)
    twice = od.kc(once)
    added = list(once.columns[len(prices.columns):])
    assert list(twice.columns) == list(once.columns) + added


def test_inplace_result_equals_copy_result(prices):
    pd.testing.assert_frame_equal(od.psar(prices, inplace=True), od.psar(prices))


def test_root_exports_are_the_module_functions():
    mod = importlib.import_module("ordane.analysis.stock.ta.volatility._volatility_14")
    assert od.bbands is mod.bbands


# Every keyword a member passes must be one the installed library computes
# with: a misspelt or renamed keyword would vanish into its **kwargs. (The
# library accepts accbands' and chop's drift and pwma's asc but never uses
# them: left out.)
@pytest.mark.parametrize("name,kwargs", [
    ("adx", {"length": 7}), ("adx", {"lensig": 5}), ("adx", {"scalar": 50}), ("adx", {"drift": 2}),
    ("cksp", {"p": 5}), ("cksp", {"x": 2}), ("cksp", {"q": 5}),
    ("psar", {"af0": 0.05}), ("psar", {"af": 0.05}), ("psar", {"max_af": 0.1}),
    ("chop", {"atr_length": 5}), ("chop", {"scalar": 50}),
    ("aroon", {"length": 5}), ("aroon", {"scalar": 50}),
    ("vortex", {"length": 7}), ("vortex", {"drift": 2}),
    ("amat", {"fast": 5}), ("amat", {"slow": 30}), ("amat", {"lookback": 4}),
    ("ttm_trend", {"length": 3}),
    ("decreasing", {"length": 3}), ("decreasing", {"strict": True}), ("decreasing", {"asint": False}),
    ("increasing", {"length": 3}), ("increasing", {"strict": True}), ("increasing", {"asint": False}),
    ("decay", {"length": 3}), ("decay", {"mode": "exp"}),
    ("dpo", {"length": 5}), ("dpo", {"centered": False}),
    ("vhf", {"length": 10}),
    ("thermo", {"length": 10}), ("thermo", {"drift": 2}), ("thermo", {"long": 3}), ("thermo", {"short": 0.25}),
    ("hwc", {"na": 0.5}), ("hwc", {"nb": 0.3}), ("hwc", {"nc": 0.3}), ("hwc", {"nd": 0.3}), ("hwc", {"scaler": 2.0}),
    ("accbands", {"length": 5}), ("accbands", {"c": 2}),
    ("donchian", {"lower_length": 10}), ("donchian", {"upper_length": 10}), ("donchian", {"offset": 2}),
    ("kc", {"length": 10}), ("kc", {"scalar": 1}),
    ("rvi", {"length": 7}), ("rvi", {"scalar": 50}),
    ("aberration", {"length": 3}), ("aberration", {"atr_length": 10}),
    ("massi", {"fast": 5}), ("massi", {"slow": 20}),
    ("atr", {"length": 7}), ("atr", {"drift": 2}),
    ("natr", {"length": 7}), ("natr", {"drift": 2}),
    ("pdist", {"drift": 2}),
    ("true_range", {"drift": 2}),
    ("ui", {"length": 7}), ("ui", {"scalar": 50}),
    ("bbands", {"length": 10}), ("bbands", {"std": 1}),
    ("kvo", {"fast": 20}), ("kvo", {"long": 60}), ("kvo", {"length_sig": 9}),
    ("pvi", {"length": 7}), ("pvi", {"initial": 100}), ("nvi", {"length": 7}), ("nvi", {"initial": 100}),
    ("mfi", {"length": 7}), ("mfi", {"drift": 2}),
    ("adosc", {"fast": 5}), ("adosc", {"slow": 30}),
    ("eom", {"length": 7}), ("eom", {"divisor": 1000}),
    ("efi", {"length": 7}), ("efi", {"drift": 2}),
    ("vp", {"width": 5}),
    ("stoch", {"k": 10}), ("stoch", {"d": 5}), ("stoch", {"smooth_k": 5}),
    ("cci", {"length": 7}), ("cci", {"c": 0.03}),
    ("macd", {"fast": 5}), ("macd", {"slow": 30}), ("macd", {"signal": 5}),
    ("cti", {"offset": 2}), ("pwma", {"offset": 2}), ("vwap", {"offset": 2}), ("mcgd", {"offset": 2}),
    ("ema", {"offset": 2}), ("alma", {"offset": 2}), ("rma", {"offset": 2}), ("vwma", {"offset": 2}),
    ("rsi", {"length": 7}), ("rsi", {"scalar": 50}), ("rsi", {"drift": 2}),
    ("sma", {"length": 5, "out_column": "SMA_10"}),
    ("quantile", {"length": 10}), ("quantile", {"q": 0.25}),
    ("stdev", {"length": 10}), ("median", {"length": 10}), ("entropy", {"length": 5}), ("skew", {"length": 10}),
    ("zscore", {"length": 10}), ("kurtosis", {"length": 10}), ("mad", {"length": 10}), ("variance", {"length": 10}),
    ("percent_return", {"length": 2}), ("percent_return", {"cumulative": True}),
    ("log_return", {"length": 2}), ("log_return", {"cumulative": True}),
])
def test_keywords_change_the_result(name, kwargs, prices):
    prices = frame_for(name, prices)
    f = getattr(od, name)
    width = len(prices.columns)
    default = f(prices).iloc[:, width:]
    changed = f(prices, **kwargs).iloc[:, width:]
    assert not changed.empty
    same_names = list(changed.columns) == list(default.columns)
    assert not (same_names and changed.equals(default))


def test_accbands_example_names_are_the_library_bands(prices):
    result = od.accbands(prices)
    assert list(result.columns[len(prices.columns):]) == ["ACCBL_10", "ACCBM_10", "ACCBU_10"]


def test_kvo_periods_reach_the_library(prices):
    """The library reads the slow period and the signal length as `slow` and
    `signal`: a caller's `long` and `length_sig` must change the result."""
    result = od.kvo(prices, long=60, length_sig=9)
    assert list(result.columns[len(prices.columns):]) == ["KVO_34_60_9", "KVOs_34_60_9"]
    expected = ta.kvo(prices.HIGH, prices.LOW, prices.CLOSE, prices.VOLUME, fast=34, slow=60, signal=9)
    pd.testing.assert_frame_equal(result.iloc[:, len(prices.columns):], expected)
    default = od.kvo(prices).iloc[:, len(prices.columns):]
    assert not result["KVO_34_60_9"].equals(default["KVO_34_55_13"])


def test_vp_profile_fills_the_first_rows(prices):
    result = od.vp(prices)
    assert len(result) == len(prices)
    profile = result[["mean_CLOSE", "high_CLOSE", "pos_VOLUME", "neg_VOLUME", "total_VOLUME"]]
    filled = profile.notna().all(axis=1)
    assert filled.iloc[0] and not filled.iloc[-1]
    assert filled.tolist() == sorted(filled.tolist(), reverse=True)
    pd.testing.assert_frame_equal(result[prices.columns], prices)


def test_vp_keeps_rows_whose_labels_differ(prices):
    tail = prices.iloc[-100:]
    result = od.vp(tail)
    profile_rows = len(ta.vp(tail.CLOSE, tail.VOLUME, width=10))
    assert len(result) == 100 + profile_rows
    assert result.loc[tail.index, "mean_CLOSE"].isna().all()
    assert result.loc[list(range(profile_rows)), "CLOSE"].isna().all()


def test_vwap_on_a_numbered_index_adds_nothing(prices):
    """The library gives no result without dates as the index; the frame comes back as a new frame."""
    result = od.vwap(prices)
    pd.testing.assert_frame_equal(result, prices)
    assert result is not prices


@pytest.mark.parametrize("name,columns,kwargs", [
    ("adosc", ["OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"], {"fast": 12, "slow": 26}),
    ("obv", ["VOLUME", "CLOSE"], {}),
    ("vwap", ["CLOSE", "HIGH", "LOW", "VOLUME"], {"offset": 0}),
])
def test_columns_order_reaches_the_library(name, columns, kwargs, prices):
    prices = frame_for(name, prices)
    result = getattr(od, name)(prices, columns=columns).iloc[:, len(prices.columns):]
    expected = getattr(ta, name)(*[prices[c] for c in columns], **kwargs)
    pd.testing.assert_frame_equal(result, pd.concat([expected], axis=1))


def test_calling_adosc_again_adds_a_second_column(prices):
    twice = od.adosc(od.adosc(prices))
    assert list(twice.columns).count("ADOSC_12_26") == 2
