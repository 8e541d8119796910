"""The whole-period run on an order frame, written in plain pandas on top of the
plain per-date update of backtest_plain.py: the period's trading days, the orders
aligned on them, and one update for the first day, every day with an order and
the last day, each growing the frames the straightforward way.

Names are looked up in the namespace `ns` it is given (the backtest module's
own, so a rebound `daily_stock` serves both sides the same prices).
"""

import numpy as np
import pandas as pd

from backtest_plain import make_update


def run(ns, symbol, df_order, start_date, end_date, init_cash=0, close_on_end=False, allow_loan=False,
        broker_fee_percent=0.0, exchange_fee_percent=0.0, trade_tax_percent=0.0, slippage_tick=0, logger=None):
    update = make_update(ns)
    df_order = df_order.copy()
    df_order["DATE"] = pd.to_datetime(df_order["DATE"])
    df_close = ns["daily_stock"](symbol, start_date, end_date)[["DATE", "SYMBOL", "CLOSE"]]
    first, last = df_close["DATE"].iloc[0], df_close["DATE"].iloc[-1]
    df_order = df_order[(df_order["DATE"] >= first) & (df_order["DATE"] <= last)]
    if set(df_order["DATE"]) - set(df_close["DATE"]):
        raise Exception("주문 데이터프레임에 주문 불가능 날자 포함")
    df = pd.merge(df_close, df_order, on="DATE", how="left").fillna(0)
    df["ORDER"] = df["ORDER"].astype(np.int64)
    schedule = pd.concat([df[df["DATE"] == first], df[df["ORDER"] != 0], df[df["DATE"] == last]])
    schedule = schedule.drop_duplicates().reset_index(drop=True)
    df_result, df_position = ns["EMPTY_DF_RESULT"].copy(), ns["EMPTY_DF_POSITION"].copy()
    for _, r in schedule.iterrows():
        df_result, df_position = update(
            symbol, int(r["ORDER"]), r["DATE"], df_result, df_position, init_cash,
            bool(close_on_end and r["DATE"] == last), allow_loan, broker_fee_percent, exchange_fee_percent,
            trade_tax_percent, slippage_tick, False, logger)
    return df_result, df_position
