"""A tour of ordane against the local stand-in of the data service.

Starts the sandbox (HTTPS on 127.0.0.1 with a throwaway CA), points the
package at it through the same settings a real installation uses, and calls
the public functions the way a user would.
"""

import logging
import os
import sys
import tempfile
from pathlib import Path

import pandas as pd

sys.path.append(str(Path(__file__).resolve().parent.parent))  # for `sandbox`
from sandbox import Sandbox  # noqa: E402

pd.set_option("display.width", 160)
pd.set_option("display.max_columns", 12)

KOSPI_STOCK, KOSDAQ_STOCK = "103140", "263750"


def section(title):
    print(f"\n=== {title}")


def main():
    with Sandbox() as service:
        os.environ.update(
            ORDANE_API_URL=service.url,
            REQUESTS_CA_BUNDLE=service.ca_file,
            ORDANE_CUST_ID=service.cust_id,
            ORDANE_AUTH_KEY=service.auth_key,
        )
        import ordane as od

        section("call_api: the raw reply of the KOSPI stock directory")
        raw = od.call_api("/stock/m001/code_info")
        print(raw.head(3))

        section("call_api with a column list: the same reply shaped and sorted")
        shaped = od.call_api(
            "/stock/m001/code_info",
            column_info=[("F16013", "SYMBOL", "string"), ("F16002", "NAME", "string")],
            sort_key="SYMBOL",
        )
        print(shaped.head(5))
        print(shaped.dtypes.to_string())

        section("symbol directory: markets, security types and name searches")
        print(od.symbol_stock().head(5))
        print(KOSPI_STOCK, od.get_stock_market(KOSPI_STOCK), "|", KOSDAQ_STOCK, od.get_stock_market(KOSDAQ_STOCK))
        print("security type of 152870:", od.get_stock_type("152870"))
        print(od.symbol_search_stock("지주"))
        print(od.symbol_search_index("코스닥"))
        try:
            od.get_stock_market("999999")
        except ValueError as error:
            print("ValueError:", error)

        section("daily prices: a year of one KOSPI and one KOSDAQ stock, and an index")
        for code in (KOSPI_STOCK, KOSDAQ_STOCK):
            df = od.daily_stock(code)
            print(f"{code}: {len(df)} days from {df['DATE'].iloc[0]:%Y-%m-%d} to {df['DATE'].iloc[-1]:%Y-%m-%d}")
            print(df[["DATE", "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "CHG_TYPE"]].tail(3))
        print(od.daily_index("코스닥", "1", "20230102", "20230111")[["DATE", "OPEN", "CLOSE", "CHG_PCT"]])
        print(od.daily_investor_index("유가증권", "1", "20230102", "20230111").iloc[:, :5])
        try:
            od.daily_index("KOSPI", "1")
        except ValueError as error:
            print("ValueError:", error)

        section("intraday: the order book and the last ticks of a stock, an index's 1-minute bars")
        quote = od.quote_stock(KOSPI_STOCK)
        print(quote.head(12))
        print(od.trade_stock(KOSPI_STOCK, 5).iloc[:, :8])
        print(od.intra_stock(KOSPI_STOCK).tail(3))
        print(od.intra_kospi_index("1").head(5))
        print(od.trade_index("유가증권", "1").tail(2))

        backtest(od)
        indicators(od)
        backtest_run(od)


def backtest(od):
    section("backtest: a few per-date updates (a limit-up day refuses the buy, a split of the lots)")
    code = "411280"  # limit up on 2023-01-05
    df_result, df_position = od.backtest_update_stock_daily(code, 300, "20230103", init_cash=1_000_000,
                                                            broker_fee_percent=0.015, trade_tax_percent=0.2)
    for order, date in ((100, "20230105"), (-200, "20230110")):
        df_result, df_position = od.backtest_update_stock_daily(code, order, date, df_result, df_position,
                                                                broker_fee_percent=0.015, trade_tax_percent=0.2)
    print(df_result[["DATE", "PRICE", "ORDER", "QTY", "POSITION", "AVG_PRICE", "FEE", "TRADE_TAX", "CASH",
                     "TOTAL_VALUE", "REAL_PROFIT", "DRAWDOWN"]])
    print(od.handle_stock_split(2, df_position))


def indicators(od):
    section("indicators on a year of daily prices")
    df = od.daily_stock(KOSPI_STOCK)
    with_adx = od.adx(df)
    print(with_adx[["DATE", "CLOSE"] + [c for c in with_adx.columns if c not in df.columns]].tail(3))
    with_bands = od.bbands(df, length=20)
    print(with_bands[[c for c in with_bands.columns if c not in df.columns]].tail(3))
    print(od.atr(df).iloc[:, -1].tail(3))
    print(od.donchian(df).iloc[:, -3:].tail(3))
    print(od.kvo(df, long=60).iloc[:, -2:].tail(3))
    print(od.macd(df).iloc[:, -3:].tail(3))
    print(od.ema(df).iloc[:, -1].tail(3))

    section("signals: rsi, two moving averages and where they cross")
    print(od.rsi(df)[["DATE", "CLOSE", "RSI_14"]].tail(3))
    od.sma(df, 5, inplace=True)  # the moving averages are written into df itself
    od.sma(df, 20, inplace=True)
    crossed = od.cross(df, "SMA_5", "SMA_20")
    turns = crossed[crossed["CROSS_UP"] | crossed["CROSS_DOWN"]]
    print(turns[["DATE", "CLOSE", "SMA_5", "SMA_20", "CROSS_UP", "CROSS_DOWN"]].tail(5))


def ma_cross(symbol, date, df_result, df_position, logger, fast=5, slow=20):
    """A trading function: buy with 90 % of the cash when the 5-day average of the closes so far
    crosses above the 20-day one, sell the whole holding when it crosses below. It sees the
    results up to the previous trading day; its order is executed at the day's close."""
    if len(df_result) <= slow:
        return 0
    closes = df_result["PRICE"]
    gap = closes.rolling(fast).mean() - closes.rolling(slow).mean()
    position = int(df_result["POSITION"].iloc[-1])
    if gap.iloc[-2] <= 0 < gap.iloc[-1] and position == 0:
        return int(df_result["CASH"].iloc[-1] * 0.9) // int(closes.iloc[-1])
    if gap.iloc[-2] >= 0 > gap.iloc[-1] and position > 0:
        return -position
    return 0


def backtest_run(od):
    section("backtest: a year of a moving-average cross with costs, its statistics and its chart")
    # One information line per trading day is the backtest's log; here only refusals are shown.
    logger = logging.getLogger("ordane.demo.backtest")
    logger.setLevel(logging.WARNING)
    df_result = od.backtest_stock_daily(
        KOSPI_STOCK, ma_cross, "20230102", "20231229", init_cash=10_000_000, close_on_end=True,
        broker_fee_percent=0.015, exchange_fee_percent=0.0036396, trade_tax_percent=0.18, slippage_tick=1,
        logger=logger)
    trades = df_result[df_result["QTY"] != 0]
    print(trades[["DATE", "PRICE", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "CASH", "REAL_PROFIT"]])
    print(od.backtest_stats_stock_daily(df_result).to_string())
    fig = od.backtest_plot_stock_daily(df_result)
    path = Path(tempfile.gettempdir()) / f"ordane-backtest-{KOSPI_STOCK}.html"
    fig.write_html(path, include_plotlyjs=True)  # plotly.js inline: the page opens without a network
    print("chart:", path)


if __name__ == "__main__":
    main()
