"""The indicators against the direct library call, and `cross` against its rule.

Each member's default call on a 2,500-row daily price frame is timed against
what it stands for: copy the frame, call pandas_ta with the same series and
keywords, then concatenate along the columns or assign the result into the
copy. The median ratio is the convention's overhead (target: at most 1.05).

`cross` on 1,000,000 rows is timed against the same rule written in plain
pandas (target: a ratio of plain to ours of at least 1.0).
"""

import statistics
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent))
from timing import best_of, report  # noqa: E402

import ordane as od  # noqa: E402

warnings.filterwarnings("ignore")
import pandas_ta as ta  # noqa: E402

ROWS = 2_500
CROSS_ROWS = 1_000_000


def daily_frame(rows):
    rng = np.random.default_rng(11)
    close = np.round(60_000 * np.exp(np.cumsum(rng.normal(0, 0.015, rows))) / 100) * 100
    prev = np.concatenate([[close[0]], close[:-1]])
    open_ = np.round(prev * (1 + rng.normal(0, 0.006, rows)) / 100) * 100
    spread = np.round(np.abs(rng.normal(0, 0.009, (2, rows))) * close / 100) * 100
    return pd.DataFrame({
        "DATE": pd.bdate_range("2014-01-02", periods=rows),
        "SYMBOL": "005930",
        "OPEN": open_.astype("int64"),
        "HIGH": (np.maximum(open_, close) + spread[0]).astype("int64"),
        "LOW": (np.minimum(open_, close) - spread[1]).astype("int64"),
        "CLOSE": close.astype("int64"),
        "VOLUME": rng.integers(5_000_000, 30_000_000, rows),
    })


# name -> the library call the member makes with its defaults
DIRECT = {
    "adx": lambda d: ta.adx(d["HIGH"], d["LOW"], d["CLOSE"], length=14, lensig=14, scalar=100.0, drift=1,
                            signal_length=14),
    "cksp": lambda d: ta.cksp(d["HIGH"], d["LOW"], d["CLOSE"], p=10, x=1.0, q=9.0),
    "psar": lambda d: ta.psar(d["HIGH"], d["LOW"], d["CLOSE"], af0=0.0, af=0.0, max_af=0.0),
    "chop": lambda d: ta.chop(d["HIGH"], d["LOW"], d["CLOSE"], atr_length=14, scalar=100.0, drift=1),
    "aroon": lambda d: ta.aroon(d["HIGH"], d["LOW"], length=10, scalar=100),
    "vortex": lambda d: ta.vortex(d["HIGH"], d["LOW"], d["CLOSE"], length=14, drift=1),
    "amat": lambda d: ta.amat(d["CLOSE"], fast=8, slow=21, lookback=2),
    "ttm_trend": lambda d: ta.ttm_trend(d["HIGH"], d["LOW"], d["CLOSE"], length=6),
    "decreasing": lambda d: ta.decreasing(d["CLOSE"], length=1, strict=False, asint=True),
    "increasing": lambda d: ta.increasing(d["CLOSE"], length=1, strict=False, asint=True),
    "decay": lambda d: ta.decay(d["CLOSE"], length=5, mode="lin"),
    "dpo": lambda d: ta.dpo(d["CLOSE"], length=20, centered=True),
    "vhf": lambda d: ta.vhf(d["CLOSE"], length=28),
    "thermo": lambda d: ta.thermo(d["HIGH"], d["LOW"], length=20, drift=1, long=2.0, short=0.5),
    "hwc": lambda d: ta.hwc(d["CLOSE"], na=None, nb=None, nc=None, nd=None, scalar=None),
    "accbands": lambda d: ta.accbands(d["HIGH"], d["LOW"], d["CLOSE"], length=10, c=4, drift=1),
    "donchian": lambda d: ta.donchian(d["HIGH"], d["LOW"], lower_length=20, upper_length=20, offset=0),
    "kc": lambda d: ta.kc(d["HIGH"], d["LOW"], d["CLOSE"], length=20, scalar=2.0),
    "rvi": lambda d: ta.rvi(d["CLOSE"], d["HIGH"], d["LOW"], length=14, scalar=100.0),
    "aberration": lambda d: ta.aberration(d["HIGH"], d["LOW"], d["CLOSE"], length=5, atr_length=15),
    "massi": lambda d: ta.massi(d["HIGH"], d["LOW"], fast=9, slow=25),
    "atr": lambda d: ta.atr(d["HIGH"], d["LOW"], d["CLOSE"], length=14, drift=1),
    "natr": lambda d: ta.natr(d["HIGH"], d["LOW"], d["CLOSE"], length=20, drift=1),
    "pdist": lambda d: ta.pdist(d["OPEN"], d["HIGH"], d["LOW"], d["CLOSE"], drift=1),
    "true_range": lambda d: ta.true_range(d["HIGH"], d["LOW"], d["CLOSE"], drift=1),
    "ui": lambda d: ta.ui(d["CLOSE"], length=14, scalar=100.0),
    "bbands": lambda d: ta.bbands(d["CLOSE"], length=5, std=2.0, lower_std=2.0, upper_std=2.0),
    "kvo": lambda d: ta.kvo(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], fast=34, long=55, length_sig=13, slow=55,
                            signal=13),
    "pvi": lambda d: ta.pvi(d["CLOSE"], d["VOLUME"], length=13, initial=1000),
    "nvi": lambda d: ta.nvi(d["CLOSE"], d["VOLUME"], length=13, initial=1000),
    "mfi": lambda d: ta.mfi(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], length=14, drift=1),
    "adosc": lambda d: ta.adosc(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], d["OPEN"], fast=12, slow=26),
    "eom": lambda d: ta.eom(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], length=14, divisor=100000000),
    "efi": lambda d: ta.efi(d["CLOSE"], d["VOLUME"], length=13, drift=1),
    "vp": lambda d: ta.vp(d["CLOSE"], d["VOLUME"], width=10),
    "ad": lambda d: ta.ad(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], d["OPEN"]),
    "obv": lambda d: ta.obv(d["CLOSE"], d["VOLUME"]),
    "pvol": lambda d: ta.pvol(d["CLOSE"], d["VOLUME"]),
    "pvr": lambda d: ta.pvr(d["CLOSE"], d["VOLUME"]),
    "pvt": lambda d: ta.pvt(d["CLOSE"], d["VOLUME"]),
    "stoch": lambda d: ta.stoch(d["HIGH"], d["LOW"], d["CLOSE"], k=14, d=3, smooth_k=3),
    "cci": lambda d: ta.cci(d["HIGH"], d["LOW"], d["CLOSE"], length=14, c=0.015),
    "macd": lambda d: ta.macd(d["CLOSE"], fast=12, slow=26, signal=9),
    "cti": lambda d: ta.cti(d["CLOSE"], offset=0),
    "pwma": lambda d: ta.pwma(d["CLOSE"], asc=True, offset=0),
    "vwap": lambda d: ta.vwap(d["HIGH"], d["LOW"], d["CLOSE"], d["VOLUME"], offset=0),
    "mcgd": lambda d: ta.mcgd(d["CLOSE"], offset=0),
    "ema": lambda d: ta.ema(d["CLOSE"], offset=0),
    "alma": lambda d: ta.alma(d["CLOSE"], offset=0),
    "rma": lambda d: ta.rma(d["CLOSE"], offset=0),
    "vwma": lambda d: ta.vwma(d["CLOSE"], d["VOLUME"], offset=0),
    "rsi": lambda d: ta.rsi(d["CLOSE"], length=14, scalar=100.0, drift=1),
    "hwma": lambda d: ta.hwma(d["CLOSE"], d["CLOSE"]),
    "percent_return": lambda d: ta.percent_return(d["CLOSE"], length=1, cumulative=False),
    "log_return": lambda d: ta.log_return(d["CLOSE"], length=1, cumulative=False),
    "drawdown": lambda d: ta.drawdown(d["CLOSE"]),
    "ha": lambda d: ta.ha(d["OPEN"], d["HIGH"], d["LOW"], d["CLOSE"]),
}

# The price averages have no default inputs: both sides name the columns.
LISTED = {
    "hl2": ["HIGH", "LOW"],
    "midprice": ["HIGH", "LOW"],
    "hlc3": ["HIGH", "LOW", "CLOSE"],
    "ohlc4": ["OPEN", "HIGH", "LOW", "CLOSE"],
}

# The assigning members: (arguments, the library call, the column written; None: the result's name)
ASSIGNED = {
    "sma": ({}, lambda d: ta.sma(d["CLOSE"], length=10), "SMA_10"),
    "quantile": ({}, lambda d: ta.quantile(d["CLOSE"], length=30, q=0.0), None),
    **{name: ({}, lambda d, name=name: getattr(ta, name)(d["CLOSE"], length=30), None)
       for name in ["stdev", "median", "skew", "zscore", "kurtosis", "mad", "variance"]},
    "entropy": ({}, lambda d: ta.entropy(d["CLOSE"], length=10), None),
    "below": ({"column_a": "OPEN", "column_b": "CLOSE"},
              lambda d: ta.below(d["OPEN"], d["CLOSE"], asint=False), "BELOW"),
    "above": ({"column_a": "OPEN", "column_b": "CLOSE"},
              lambda d: ta.above(d["OPEN"], d["CLOSE"], asint=False), "ABOVE"),
    "below_value": ({"column": "CLOSE", "value": 60000},
                    lambda d: ta.below_value(d["CLOSE"], 60000.0, asint=False), "BELOW"),
    "above_value": ({"column": "CLOSE", "value": 60000},
                    lambda d: ta.above_value(d["CLOSE"], 60000.0, asint=False), "ABOVE"),
}


def crossing_rule(work, a, b):
    """The crossing rule in plain pandas, written into `work` as `cross` does."""
    def up(x, y):
        return (x > y) & (x.shift(1) <= y.shift(1))
    a, b = work[a], work[b]
    work["CROSS_UP"] = up(a, b)
    work["CROSS_DOWN"] = up(-a, -b)
    return work


def crossing_frame(rows):
    rng = np.random.default_rng(5)
    close = pd.Series(60_000 * np.exp(np.cumsum(rng.normal(0, 0.01, rows))))
    return pd.DataFrame({"CLOSE": close, "SMA_5": close.rolling(5).mean(), "SMA_20": close.rolling(20).mean()})


def plain_paths(df):
    """name -> (our call, the plain path it stands for)"""
    paths = {}
    for name, direct in DIRECT.items():
        frame = df.set_index("DATE") if name == "vwap" else df  # the library's vwap needs dates as the index

        def plain(direct=direct, frame=frame):
            work = frame.copy()
            return pd.concat([work, direct(work)], axis=1)
        paths[name] = (lambda name=name, frame=frame: getattr(od, name)(frame), plain)
    for name, columns in LISTED.items():
        def plain(name=name, columns=columns):
            work = df.copy()
            return pd.concat([work, getattr(ta, name)(*[work[c] for c in columns])], axis=1)
        paths[name] = (lambda name=name, columns=columns: getattr(od, name)(df, columns), plain)
    for name, (kwargs, direct, column) in ASSIGNED.items():
        def plain(direct=direct, column=column):
            work = df.copy()
            out = direct(work)
            work[column or out.name] = out
            return work
        paths[name] = (lambda name=name, kwargs=kwargs: getattr(od, name)(df, **kwargs), plain)
    for name, args in {"cross": ("OPEN", "CLOSE"), "cross_value": ("CLOSE", 60000)}.items():
        def plain(name=name, args=args):
            work = df.copy()
            if name == "cross_value":
                work["_LEVEL"] = float(args[1])  # the constant series, as a column of the copy
                work = crossing_rule(work, args[0], "_LEVEL")
                return work.drop(columns="_LEVEL")
            return crossing_rule(work, *args)
        paths[name] = (lambda name=name, args=args: getattr(od, name)(df, *args), plain)
    return paths


def main():
    df = daily_frame(ROWS)
    ratios = {}
    for name, (ours, plain) in plain_paths(df).items():
        pd.testing.assert_frame_equal(ours(), plain())  # same work on both sides
        # warm both paths, then alternate rounds so drift hits both alike
        ours(), plain()
        t_ours, t_plain = [], []
        for _ in range(5):
            t_ours.append(best_of(ours, repeat=3, number=3))
            t_plain.append(best_of(plain, repeat=3, number=3))
        ratios[name] = report(f"{name} ({ROWS} rows)", statistics.median(t_ours), statistics.median(t_plain))
    worst = max(ratios, key=ratios.get)
    print(f"median overhead ratio over {len(ratios)} indicators: {statistics.median(ratios.values()):.3f} "
          f"(target <= 1.05); worst: {worst} {ratios[worst]:.3f}")

    big = crossing_frame(CROSS_ROWS)
    ours = lambda: od.cross(big, "SMA_5", "SMA_20")  # noqa: E731
    plain = lambda: crossing_rule(big.copy(), "SMA_5", "SMA_20")  # noqa: E731
    pd.testing.assert_frame_equal(ours(), plain())
    t_ours, t_plain = [], []
    for _ in range(5):
        t_ours.append(best_of(ours, repeat=3))
        t_plain.append(best_of(plain, repeat=3))
    ratio = report(f"cross ({CROSS_ROWS:,} rows)", statistics.median(t_ours), statistics.median(t_plain))
    print(f"cross speed, plain pandas time / ordane time: {1 / ratio:.3f} (target >= 1.0)")


if __name__ == "__main__":
    main()
