"""Split and merge of open lots."""

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest import const
from ordane.analysis.stock.backtest.corpevents import handle_stock_merge, handle_stock_split

DATES = pd.to_datetime(["2023-01-02", "2023-01-03", "2023-01-04"])


def lots(qty, price, fee, index=None, symbol_dtype=object):
    n = len(qty)
    df = pd.DataFrame({
        "DATE": DATES[:n], "SYMBOL": ["005930"] * n, "QTY": qty, "TRADE_PRICE": price,
        "HIST_VALUE": [q * p for q, p in zip(qty, price)], "FEE": fee, "NOT_DELETE": [True] * n,
    }, index=index).astype(const.EMPTY_DF_POSITION.dtypes.to_dict())
    df["SYMBOL"] = df["SYMBOL"].astype(symbol_dtype)
    return df


@pytest.mark.parametrize("ratio, qty, price, out_qty, out_price", [
    (2, [3], [1005], [6], [502]),  # truncated, not rounded
    (1, [3, 4], [1000, 1200], [3, 4], [1000, 1200]),
    (10, [5, 7], [123_456, 99_999], [50, 70], [12_345, 9_999]),
])
def test_split(ratio, qty, price, out_qty, out_price):
    df = lots(qty, price, [10] * len(qty), index=[3, 7][:len(qty)])
    before = df.copy()
    out = handle_stock_split(ratio, df)
    assert out["QTY"].tolist() == out_qty and out["TRADE_PRICE"].tolist() == out_price
    assert out["HIST_VALUE"].tolist() == before["HIST_VALUE"].tolist() and out["FEE"].tolist() == before["FEE"].tolist()
    assert out.index.tolist() == before.index.tolist() and out.dtypes.equals(before.dtypes)
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.parametrize("ratio, qty, price, fee, expected, remain", [
    # (QTY, TRADE_PRICE, HIST_VALUE, FEE, lot the DATE comes from)
    (15, [30], [1000], [9], [(2, 15_000, 30_000, 9, 0)], 0.0),
    (15, [31], [1000], [9], [(2, 15_000, 30_000, 9, 0)], 1 / 15),
    (15, [35], [1000], [9], [(2, 15_000, 30_000, 9, 0)], 5 / 15),
    (5, [10, 7, 4], [1000, 1200, 1100], [10, 8, 5],
     [(2, 5000, 10_000, 10, 0), (1, 6000, 6000, 8, 1), (1, 5500, 5500, 5, 2)], 0.2),
    (5, [3, 4], [1000, 1200], [3, 4], [(1, 6000, 6000, 7, 1)], 0.4),
    (1, [3, 4], [1000, 1200], [3, 4], [(3, 1000, 3000, 3, 0), (4, 1200, 4800, 4, 1)], 0.0),
])
def test_merge(ratio, qty, price, fee, expected, remain):
    df = lots(qty, price, fee, index=[5, 9, 11][:len(qty)], symbol_dtype="string")
    before = df.copy()
    out, left = handle_stock_merge(ratio, df)
    rows = [tuple(r) for r in out[["QTY", "TRADE_PRICE", "HIST_VALUE", "FEE"]].itertuples(index=False)]
    assert rows == [e[:4] for e in expected]
    assert out["DATE"].tolist() == [DATES[e[4]] for e in expected]
    assert out.dtypes.equals(const.EMPTY_DF_POSITION.dtypes) and out["NOT_DELETE"].all()
    assert out.index.equals(pd.RangeIndex(len(expected)))
    assert type(left) is np.float64 and left == pytest.approx(remain)
    pd.testing.assert_frame_equal(df, before)


def test_empty_frames():
    empty = const.EMPTY_DF_POSITION.copy()
    pd.testing.assert_frame_equal(handle_stock_split(2, empty), empty)
    out, left = handle_stock_merge(2, empty)
    pd.testing.assert_frame_equal(out, const.EMPTY_DF_POSITION)
    assert left == 0.0


@pytest.mark.parametrize("ratio", [True, 2.0, np.int64(2), None])
@pytest.mark.parametrize("function", [handle_stock_split, handle_stock_merge])
def test_ratio_must_be_an_int(function, ratio):
    with pytest.raises(TypeError, match=rf"^Argument 'ratio' has incorrect type \(expected int, got (numpy\.)?{type(ratio).__name__}\)$"):
        function(ratio, const.EMPTY_DF_POSITION)
    with pytest.raises(TypeError, match=rf"^{function.__name__}\(\) takes exactly 2 positional arguments \(1 given\)$"):
        function(2)


def test_zero_ratio_fails_like_the_arithmetic():
    with pytest.raises(ZeroDivisionError):
        handle_stock_merge(0, lots([3], [1000], [1]))
