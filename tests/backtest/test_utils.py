"""The initial cash implied by a backtest result frame."""

import numpy as np
import pandas as pd
import pytest

from ordane.analysis.stock.backtest.utils import calc_init_cash_from_df_result

COLUMNS = [
    ("DATE", "datetime64[ns]"), ("SYMBOL", "object"), ("PRICE", "int64"), ("ORDER", "int64"), ("QTY", "int64"),
    ("TRADE_PRICE", "int64"), ("POSITION", "int64"), ("AVG_PRICE", "float64"), ("FEE", "int64"),
    ("TRADE_TAX", "int64"), ("SLIPPAGE", "int64"), ("CASHFLOW", "int64"), ("CASH", "int64"),
    ("HIST_VALUE", "int64"), ("STOCK_VALUE", "int64"), ("TOTAL_VALUE", "int64"), ("REAL_PROFIT", "int64"),
    ("UNREAL_PROFIT", "int64"), ("PROFIT", "int64"), ("HIGHWATERMARK", "int64"), ("DRAWDOWN", "int64"),
]


def day(date, price, order, qty, position, avg_price, fee, tax, cashflow, cash, prev_total, init_cash, hwm):
    """One result row as the daily trading step writes it (no slippage)."""
    stock_value = position * price
    hist_value = int(position * avg_price)
    total = cash + stock_value
    return {
        "DATE": pd.Timestamp(date), "SYMBOL": "005930", "PRICE": price, "ORDER": order, "QTY": qty,
        "TRADE_PRICE": price if qty else 0, "POSITION": position, "AVG_PRICE": avg_price, "FEE": fee,
        "TRADE_TAX": tax, "SLIPPAGE": 0, "CASHFLOW": cashflow, "CASH": cash, "HIST_VALUE": hist_value,
        "STOCK_VALUE": stock_value, "TOTAL_VALUE": total, "REAL_PROFIT": -fee if qty > 0 else 0,
        "UNREAL_PROFIT": stock_value - hist_value, "PROFIT": total - init_cash, "HIGHWATERMARK": hwm,
        "DRAWDOWN": hwm - total,
    }


def result_frame(rows, index=None):
    df = pd.DataFrame(rows, columns=[c for c, _ in COLUMNS], index=index)
    return df.astype(dict(COLUMNS))


# Broker fee 0.015 %: buy 10 at 10,000 (fee 15), then sell 10 at 11,000 (fee 17, tax 0.2 % = 220).
TRADED = [
    day("2023-01-02", 10_000, 10, 10, 10, 10_000.0, 15, 0, -100_015, 899_985, 1_000_000, 1_000_000, 1_000_000),
    day("2023-01-03", 10_500, 0, 0, 10, 10_000.0, 0, 0, 0, 899_985, 999_985, 1_000_000, 1_004_985),
    day("2023-01-04", 11_000, -10, -10, 0, 0.0, 17, 220, 109_763, 1_009_748, 1_004_985, 1_000_000, 1_009_748),
]
# Nothing traded on the first day.
IDLE = [
    day("2023-01-02", 10_000, 0, 0, 0, 0.0, 0, 0, 0, 5_000_000, 5_000_000, 5_000_000, 5_000_000),
    day("2023-01-03", 10_100, 3, 3, 3, 10_100.0, 0, 0, -30_300, 4_969_700, 5_000_000, 5_000_000, 5_000_000),
]
# A first-day buy refused for want of cash: nothing moves.
REFUSED = [day("2023-01-02", 10_000, 10, 0, 0, 0.0, 0, 0, 0, 50_000, 50_000, 50_000, 50_000)]
# A loan taken from no cash at all.
ON_LOAN = [day("2023-01-02", 10_000, 10, 10, 10, 10_000.0, 0, 0, -100_000, -100_000, 0, 0, 0)]


@pytest.mark.parametrize(
    "rows, index, expected",
    [
        (TRADED, None, 1_000_000),
        (TRADED[:1], None, 1_000_000),
        (IDLE, None, 5_000_000),
        (REFUSED, None, 50_000),
        (ON_LOAN, None, 0),
        # the first row by position, whatever the index labels say
        (TRADED, [7, 3, 0], 1_000_000),
        (IDLE[::-1], [1, 0], 4_969_700 + 30_300),
    ],
)
def test_cash_before_the_first_day(rows, index, expected):
    df = result_frame(rows, index)
    before = df.copy()
    result = calc_init_cash_from_df_result(df)
    assert type(result) is int and result == expected
    pd.testing.assert_frame_equal(df, before)  # the caller's own frame: read, never changed


def test_works_on_string_symbols_and_float_money():
    # the frames the backtest returns carry SYMBOL as "string"; a frame read back from a file may carry floats
    df = result_frame(TRADED)
    df["SYMBOL"] = df["SYMBOL"].astype("string")
    df["CASH"] = df["CASH"].astype(np.float64)
    df["CASHFLOW"] = df["CASHFLOW"].astype(np.float64)
    result = calc_init_cash_from_df_result(df)
    assert type(result) is int and result == 1_000_000


@pytest.mark.parametrize(
    "df, error, match",
    [
        (result_frame([]), ValueError, "df_result 데이터프레임에 행이 없음"),
        (result_frame(TRADED).drop(columns="CASHFLOW"), KeyError, "CASHFLOW"),
        (result_frame(TRADED).astype({"CASH": np.float64}).assign(CASH=np.nan), ValueError, "NaN"),
    ],
)
def test_unusable_frames_fail_loudly(df, error, match):
    with pytest.raises(error, match=match):
        calc_init_cash_from_df_result(df)
