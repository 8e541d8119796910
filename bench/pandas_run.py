"""The whole-period backtest on an order frame, written step by step in plain pandas.

The yardstick for the run's benchmark: the same day step (costs, refusals,
first-in-first-out lots, valuation), the same per-date update over the gap
since the last result row, and the same schedule of updates, each day growing
the frames with pandas the straightforward way.  Prices come from the
`daily_stock` function it is given, so both sides read one in-memory series.
"""

import datetime
import math
import warnings

import numpy as np
import pandas as pd

from ordane.analysis.stock.backtest.const import EMPTY_DF_POSITION, EMPTY_DF_RESULT
from ordane.types import OrdaneNotAllowLoan, OrdaneNotAllowShort
from ordane.utils import ticksize


def step(date_dt, symbol, order, price, df_result, df_position, init_cash, trade_close, allow_loan,
         broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger):
    df_result_dtypes = df_result.dtypes
    df_position_dtypes = df_position.dtypes
    if len(df_position):
        prev_position = df_position["QTY"].sum()
        prev_avg_price = df_position["HIST_VALUE"].sum() / prev_position
    else:
        prev_position, prev_avg_price = 0, 0.0
    if len(df_result):
        last = df_result.iloc[-1]
        prev_cash, prev_total_value, prev_profit = last["CASH"], last["TOTAL_VALUE"], last["PROFIT"]
    else:
        prev_cash, prev_total_value, prev_profit = init_cash, init_cash, 0
    qty = order
    if trade_close:
        logger.info("정리 매매: 주문수량 무시하고 잔고 매도")
        qty = -prev_position
    position = prev_position + qty
    day = date_dt.strftime("%Y-%m-%d")
    if position < 0:
        message = "공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼"
        warnings.warn(message, OrdaneNotAllowShort)
        logger.warning(f"[{day}] <OrdaneNotAllowShort> {message}")
        qty, position = 0, prev_position

    def calculate_cash():
        if qty > 0:
            trade_price = price + slippage_tick * ticksize(price)
        elif qty < 0:
            trade_price = price - slippage_tick * ticksize(price, up=False)
        else:
            trade_price = 0
        amount = qty * trade_price
        fee = int(math.ceil(abs(amount) * broker_fee_percent * 0.01)) + int(
            math.ceil(abs(amount) * exchange_fee_percent * 0.01))
        tax = int(math.ceil(abs(amount) * trade_tax_percent * 0.01)) if qty < 0 else 0
        cashflow = -amount - fee - tax
        return trade_price, fee, tax, cashflow, prev_cash + cashflow

    trade_price, fee, trade_tax, cashflow, cash = calculate_cash()
    if cash < 0 and not allow_loan:
        message = "융자 금지 오류: 매매가능 현금 미보유"
        warnings.warn(message, OrdaneNotAllowLoan)
        logger.warning(f"[{day}] <OrdaneNotAllowLoan> {message}")
        qty, position = 0, prev_position
        trade_price, fee, trade_tax, cashflow, cash = calculate_cash()

    if qty == 0:
        avg_price, real_profit, slippage = prev_avg_price, 0, 0
    elif qty > 0:
        row = [pd.Timestamp(date_dt), symbol, int(qty), int(trade_price), int(qty * trade_price), int(fee), True]
        df_position = pd.concat([pd.DataFrame([row], columns=df_position.columns), df_position])
        avg_price = (df_position["QTY"] * df_position["TRADE_PRICE"]).sum() / df_position["QTY"].sum()
        real_profit = -fee
        slippage = np.abs((trade_price - price) * qty)
    else:
        qty_remain, buy_values = qty, []
        for k, q in enumerate(df_position.to_dict("records")):
            if q["QTY"] + qty_remain > 0:
                old_qty = q["QTY"]
                df_position.loc[k, "QTY"] = old_qty + qty_remain
                cur_qty = df_position.loc[k, "QTY"]
                df_position.loc[k, "HIST_VALUE"] = cur_qty * q["TRADE_PRICE"]
                df_position.loc[k, "FEE"] = int(cur_qty / old_qty * q["FEE"])
                buy_values.append(abs(qty_remain * q["TRADE_PRICE"]))
                break
            if q["QTY"] + qty_remain == 0:
                df_position.loc[k, "NOT_DELETE"] = False
                buy_values.append(abs(qty_remain * q["TRADE_PRICE"]))
                break
            df_position.loc[k, "NOT_DELETE"] = False
            qty_remain += q["QTY"]
            buy_values.append(q["QTY"] * q["TRADE_PRICE"])
        df_position = df_position[df_position["NOT_DELETE"]]
        if len(df_position):
            avg_price = (df_position["QTY"] * df_position["TRADE_PRICE"]).sum() / df_position["QTY"].sum()
        else:
            avg_price = 0.0
        real_profit = cashflow - np.sum(buy_values)
        slippage = np.abs((price - trade_price) * qty)

    hist_value = int(position * avg_price)
    stock_value = position * price
    total_value = cash + stock_value
    if len(df_result):
        prev_high = df_result["HIGHWATERMARK"].iloc[-1]
        highwatermark = prev_high if prev_high > total_value else total_value
    else:
        highwatermark = init_cash
    row = pd.Series({
        "DATE": pd.Timestamp(date_dt), "SYMBOL": symbol, "PRICE": price, "ORDER": order, "QTY": qty,
        "TRADE_PRICE": trade_price, "FEE": fee, "TRADE_TAX": trade_tax, "SLIPPAGE": slippage, "CASHFLOW": cashflow,
        "CASH": cash, "POSITION": position, "AVG_PRICE": avg_price, "HIST_VALUE": hist_value,
        "STOCK_VALUE": stock_value, "TOTAL_VALUE": total_value, "REAL_PROFIT": real_profit,
        "UNREAL_PROFIT": stock_value - hist_value, "PROFIT": prev_profit + total_value - prev_total_value,
        "HIGHWATERMARK": highwatermark, "DRAWDOWN": highwatermark - total_value,
    })
    df_result = pd.concat([df_result, row.to_frame().T], ignore_index=True)
    df_result = df_result.astype(df_result_dtypes)
    df_position = df_position.astype(df_position_dtypes)
    df_result["SYMBOL"] = df_result["SYMBOL"].astype("string")
    df_position["SYMBOL"] = df_position["SYMBOL"].astype("string")
    df_position = df_position.sort_values("DATE").reset_index(drop=True)
    logger.info(f"[{day}] 종목: {symbol}, 주문전 보유수량: {prev_position:6,} 주문수량: {order:6,}, "
                f"매매수량: {qty:6,}, 주문후 보유수량: {position:6,}")
    return df_result, df_position


def update(daily_stock, symbol, order, date, df_result, df_position, init_cash, trade_close, allow_loan,
           broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger):
    date_dt = date.date() if isinstance(date, datetime.datetime) else date
    if len(df_result):
        init_cash = int(df_result["CASH"].iloc[0] - df_result["CASHFLOW"].iloc[0])
        last = df_result["DATE"].dt.date.max()
        if last >= date_dt:
            raise ValueError("date 값이 과거임")
        df_close = daily_stock(symbol, last, date_dt)
        df_close = df_close[df_close["DATE"].dt.date > last].reset_index(drop=True)
    else:
        df_close = daily_stock(symbol, date_dt, date_dt)
    n = len(df_close) - 1
    df_result, df_position = df_result.copy(), df_position.copy()
    for i, r in df_close.iterrows():
        day = r["DATE"].to_pydatetime().date()
        order_i = order if day == date_dt else 0
        if order_i > 0 and r["CHG_TYPE"] in (1, 6):
            order_i = 0
        if order_i < 0 and r["CHG_TYPE"] in (4, 8):
            order_i = 0
        df_result, df_position = step(
            day, symbol, order_i, int(r["CLOSE"]), df_result, df_position, init_cash, bool(trade_close and i == n),
            allow_loan, broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger)
    return df_result, df_position


def run(daily_stock, symbol, df_order, start_date, end_date, init_cash, close_on_end, allow_loan,
        broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger):
    """The order-frame run: the period's trading days, the orders aligned on them, and one
    update for the first day, every day with an order and the last day."""
    df_order = df_order.copy()
    df_order["DATE"] = pd.to_datetime(df_order["DATE"])
    df_close = daily_stock(symbol, start_date, end_date)[["DATE", "SYMBOL", "CLOSE"]]
    first, last = df_close["DATE"].iloc[0], df_close["DATE"].iloc[-1]
    df_order = df_order[(df_order["DATE"] >= first) & (df_order["DATE"] <= last)]
    if set(df_order["DATE"]) - set(df_close["DATE"]):
        raise Exception("주문 데이터프레임에 주문 불가능 날자 포함")
    df = pd.merge(df_close, df_order, on="DATE", how="left").fillna(0)
    df["ORDER"] = df["ORDER"].astype(np.int64)
    schedule = pd.concat([df[df["DATE"] == first], df[df["ORDER"] != 0], df[df["DATE"] == last]])
    schedule = schedule.drop_duplicates().reset_index(drop=True)
    df_result, df_position = EMPTY_DF_RESULT.copy(), EMPTY_DF_POSITION.copy()
    for _, r in schedule.iterrows():
        df_result, df_position = update(
            daily_stock, symbol, int(r["ORDER"]), r["DATE"], df_result, df_position, init_cash,
            bool(close_on_end and r["DATE"] == last), allow_loan, broker_fee_percent, exchange_fee_percent,
            trade_tax_percent, slippage_tick, logger)
    return df_result, df_position
