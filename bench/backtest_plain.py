"""A plain pandas implementation of the backtest's daily trading step and
per-date update, written step by step the way the frames are described, for
the benchmarks to compare against (same process, same inputs, equal frames).

Its names are looked up in a namespace passed by the caller (`daily_stock`,
`ticksize`, the warning categories), so it can run against the same in-memory
prices as the package.
"""

import copy
import math
import warnings

import numpy as np
import pandas as pd


def make_step(ns):
    def step(date_dt, symbol, order, price, df_result, df_position, init_cash, trade_close, allow_loan,
             broker_fee_percent, exchange_fee_percent, trade_tax_percent, slippage_tick, logger):
        broker_fee_percent = float(broker_fee_percent)
        exchange_fee_percent = float(exchange_fee_percent)
        trade_tax_percent = float(trade_tax_percent)
        df_result_dtypes = df_result.dtypes
        df_position_dtypes = df_position.dtypes
        if len(df_position) > 0:
            prev_position = df_position["QTY"].sum()
            prev_avg_price = df_position["HIST_VALUE"].sum() / prev_position
        else:
            prev_position = 0
            prev_avg_price = 0.0
        if len(df_result) > 0:
            last = df_result.iloc[-1]
            prev_cash, prev_total_value, prev_profit = last["CASH"], last["TOTAL_VALUE"], last["PROFIT"]
        else:
            prev_cash, prev_total_value, prev_profit = init_cash, init_cash, 0
        qty = order
        if trade_close:
            logger.info("정리 매매: 주문수량 무시하고 잔고 매도")
            qty = -prev_position
        position = prev_position + qty
        date_text = date_dt.strftime("%Y-%m-%d")
        if position < 0:
            warnings.warn("공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼", ns["OrdaneNotAllowShort"])
            logger.warning(f"[{date_text}] <OrdaneNotAllowShort> 공매도 금지 오류: 매도 수량이 현재 보유수량보다 큼")
            qty = 0
            position = prev_position

        def calculate_cash():
            if qty > 0:
                trade_price = price + slippage_tick * ns["ticksize"](price)
            elif qty < 0:
                trade_price = price - slippage_tick * ns["ticksize"](price, up=False)
            else:
                trade_price = 0
            trade_amount = qty * trade_price
            broker_fee = int(math.ceil(abs(trade_amount) * broker_fee_percent * 0.01))
            exchange_fee = int(math.ceil(abs(trade_amount) * exchange_fee_percent * 0.01))
            fee = broker_fee + exchange_fee
            trade_tax = 0
            if qty < 0:
                trade_tax = int(math.ceil(abs(trade_amount) * trade_tax_percent * 0.01))
            cashflow = -trade_amount - fee - trade_tax
            return trade_price, fee, trade_tax, cashflow, prev_cash + cashflow

        trade_price, fee, trade_tax, cashflow, cash = calculate_cash()
        if cash < 0 and not allow_loan:
            warnings.warn("융자 금지 오류: 매매가능 현금 미보유", ns["OrdaneNotAllowLoan"])
            logger.warning(f"[{date_text}] <OrdaneNotAllowLoan> 융자 금지 오류: 매매가능 현금 미보유")
            qty = 0
            position = prev_position
            trade_price, fee, trade_tax, cashflow, cash = calculate_cash()

        if qty == 0:
            avg_price = prev_avg_price
            real_profit = 0
            slippage = 0
        elif qty > 0:
            row = [pd.Timestamp(date_dt), symbol, int(qty), int(trade_price), int(qty * trade_price), int(fee), True]
            df_new = pd.DataFrame([row], columns=df_position.columns)
            df_position = pd.concat([df_new, df_position])
            avg_price = (df_position["QTY"] * df_position["TRADE_PRICE"]).sum() / df_position["QTY"].sum()
            real_profit = -fee
            slippage = np.abs((trade_price - price) * qty)
        else:
            qty_remain = qty
            buy_value_list = []
            for k, q in enumerate(df_position.to_dict("records")):
                if q["QTY"] + qty_remain > 0:
                    old_qty = q["QTY"]
                    df_position.loc[k, "QTY"] += qty_remain
                    cur_qty = df_position.loc[k, "QTY"]
                    df_position.loc[k, "HIST_VALUE"] = cur_qty * q["TRADE_PRICE"]
                    new_ratio = cur_qty / old_qty
                    df_position.loc[k, "FEE"] = int(new_ratio * q["FEE"])
                    buy_value_list.append(abs(qty_remain * q["TRADE_PRICE"]))
                    break
                elif q["QTY"] + qty_remain == 0:
                    df_position.loc[k, "NOT_DELETE"] = False
                    buy_value_list.append(abs(qty_remain * q["TRADE_PRICE"]))
                    break
                else:
                    df_position.loc[k, "NOT_DELETE"] = False
                    qty_remain += q["QTY"]
                    buy_value_list.append(q["QTY"] * q["TRADE_PRICE"])
            df_position = df_position[df_position["NOT_DELETE"]]
            if len(df_position) > 0:
                avg_price = (df_position["QTY"] * df_position["TRADE_PRICE"]).sum() / df_position["QTY"].sum()
            else:
                avg_price = 0.0
            real_profit = cashflow - np.sum(buy_value_list)
            slippage = np.abs((price - trade_price) * qty)

        hist_value = int(position * avg_price)
        stock_value = position * price
        unreal_profit = stock_value - hist_value
        total_value = cash + stock_value
        value_change = total_value - prev_total_value
        if len(df_result) > 0:
            prev_hwm = df_result.iloc[-1]["HIGHWATERMARK"]
            highwatermark = prev_hwm if prev_hwm > total_value else total_value
        else:
            highwatermark = init_cash
        drawdown = highwatermark - total_value
        profit = prev_profit + value_change

        new_row = pd.Series({
            "DATE": pd.Timestamp(date_dt), "SYMBOL": symbol, "PRICE": price, "ORDER": order, "QTY": qty,
            "TRADE_PRICE": trade_price, "FEE": fee, "TRADE_TAX": trade_tax, "SLIPPAGE": slippage,
            "CASHFLOW": cashflow, "CASH": cash, "POSITION": position, "AVG_PRICE": avg_price,
            "HIST_VALUE": hist_value, "STOCK_VALUE": stock_value, "TOTAL_VALUE": total_value,
            "REAL_PROFIT": real_profit, "UNREAL_PROFIT": unreal_profit, "PROFIT": profit,
            "HIGHWATERMARK": highwatermark, "DRAWDOWN": drawdown,
        })
        df_result = pd.concat([df_result, new_row.to_frame().T], ignore_index=True)
        df_result = df_result.astype(df_result_dtypes)
        df_position = df_position.astype(df_position_dtypes)
        df_result["SYMBOL"] = df_result["SYMBOL"].astype("string")
        df_position["SYMBOL"] = df_position["SYMBOL"].astype("string")
        df_position = df_position.sort_values("DATE").reset_index(drop=True)
        logger.info(f"[{date_text}] 종목: {symbol}, 주문전 보유수량: {prev_position:6,} 주문수량: {order:6,}, "
                    f"매매수량: {qty:6,}, 주문후 보유수량: {position:6,}")
        return df_result, df_position

    return step


def make_update(ns):
    step = make_step(ns)

    def update(symbol, order=0, date=None, df_result=None, df_position=None, init_cash=0, trade_close=False,
               allow_loan=False, broker_fee_percent=0.0, exchange_fee_percent=0.0, trade_tax_percent=0.0,
               slippage_tick=0, use_notadj=False, logger=None):
        date_dt = ns["_date2dt"](date)
        if df_result is None:
            df_result = ns["EMPTY_DF_RESULT"].copy()
        elif len(df_result) > 0:
            init_cash = ns["calc_init_cash_from_df_result"](df_result)
        dt_last_result = None
        if len(df_result) > 0:
            dt_last_result = df_result["DATE"].dt.date.max()
            if dt_last_result >= date_dt:
                raise ValueError("date 값이 과거임")
        if symbol not in ns["_get_stock_symbols"]():
            warnings.warn("존재하지 않는 주식 종목 단축코드: " + symbol, ns["OrdaneInvalidSymbol"])
            logger.warning(f"[{date_dt:%Y-%m-%d}] <OrdaneInvalidSymbol> 존재하지 않는 주식 종목 단축코드: {symbol}")
            return copy.copy(df_result), copy.copy(df_position)
        if df_position is None:
            df_position = ns["EMPTY_DF_POSITION"].copy()
        if dt_last_result is None:
            df_close = ns["daily_stock"](symbol, date_dt, date_dt)
        else:
            df_close = ns["daily_stock"](symbol, dt_last_result, date_dt)
            df_close = df_close[df_close["DATE"].dt.date > dt_last_result].reset_index(drop=True)
        if len(df_close) == 0:
            raise ValueError("해당 날짜의 주식 가격이 존재하지 않음")
        N = len(df_close) - 1
        df_result_updated = df_result.copy()
        df_position_updated = df_position.copy()
        for i, r in df_close.iterrows():
            date_i_dt = r["DATE"].to_pydatetime().date()
            price_i = int(r["CLOSE_NOTADJ"] if use_notadj else r["CLOSE"])
            order_i = order if date_i_dt == date_dt else 0
            if (r["CHG_TYPE"] == 1 or r["CHG_TYPE"] == 6) and order_i > 0:
                warnings.warn("상한가 주식 종목 단축코드: " + symbol, ns["OrdaneUpperLimit"])
                logger.warning(f"[{date_dt:%Y-%m-%d}] <OrdaneUpperLimit> 상한가 주식 종목 단축코드: {symbol}")
                order_i = 0
            if (r["CHG_TYPE"] == 4 or r["CHG_TYPE"] == 8) and order_i < 0:
                warnings.warn("하한가 주식 종목 단축코드: " + symbol, ns["OrdaneLowerLimit"])
                logger.warning(f"[{date_dt:%Y-%m-%d}] <OrdaneLowerLimit> 하한가 주식 종목 단축코드: {symbol}")
                order_i = 0
            trade_close_i = bool(trade_close) and i == N
            df_result_updated, df_position_updated = step(
                symbol=symbol, order=order_i, date_dt=date_i_dt, price=price_i, df_result=df_result_updated,
                df_position=df_position_updated, init_cash=init_cash, trade_close=trade_close_i,
                allow_loan=allow_loan, broker_fee_percent=broker_fee_percent,
                exchange_fee_percent=exchange_fee_percent, trade_tax_percent=trade_tax_percent,
                slippage_tick=slippage_tick, logger=logger)
        return df_result_updated, df_position_updated

    return update
