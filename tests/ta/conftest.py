"""Shared fixtures of the indicator tests: a realistic daily price frame."""

import numpy as np
import pandas as pd
import pytest


def make_daily_frame(rows: int, seed: int = 7) -> pd.DataFrame:
    """A daily price frame shaped like the data side's: prices on a 100-won grid,
    HIGH >= max(OPEN, CLOSE), LOW <= min(OPEN, CLOSE), a RangeIndex."""
    rng = np.random.default_rng(seed)
    dates = pd.bdate_range("2021-01-04", periods=rows)
    close = 60_000 * np.exp(np.cumsum(rng.normal(0, 0.015, rows)))
    close = np.round(close / 100) * 100
    prev = np.concatenate([[close[0]], close[:-1]])
    open_ = np.round(prev * (1 + rng.normal(0, 0.006, rows)) / 100) * 100
    high = np.maximum(open_, close) + np.round(np.abs(rng.normal(0, 0.009, rows)) * close / 100) * 100
    low = np.minimum(open_, close) - np.round(np.abs(rng.normal(0, 0.009, rows)) * close / 100) * 100
    volume = rng.integers(5_000_000, 30_000_000, rows)
    return pd.DataFrame({
        "DATE": dates,
        "SYMBOL": "005930",
        "OPEN": open_.astype("int64"),
        "HIGH": high.astype("int64"),
        "LOW": low.astype("int64"),
        "CLOSE": close.astype("int64"),
        "VOLUME": volume.astype("int64"),
        "CHG_PCT": np.round(np.diff(close, prepend=close[0]) / prev * 100, 2),
    })


@pytest.fixture(scope="session")
def daily_300() -> pd.DataFrame:
    return make_daily_frame(300)


@pytest.fixture
def prices(daily_300) -> pd.DataFrame:
    """A fresh copy per test, so a test that changes it cannot leak."""
    return daily_300.copy()
