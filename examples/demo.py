"""A tour of ordane against the local stand-in of the data service.

Starts the sandbox (HTTPS on 127.0.0.1 with a throwaway CA), points the package
at it through the same environment variables a real installation uses, and
runs each section: every line of code is printed, then run, then its result
as the interactive interpreter shows it (an assignment shows nothing).

    python examples/demo.py               # every section
    python examples/demo.py sums backtest # only these

A section that fails is reported and the tour goes on with the next one; the
exit status says whether all of them ran.
"""

import logging
import os
import sys
import traceback
from pathlib import Path

import pandas as pd

ROOT = Path(__file__).resolve().parent.parent
sys.path.append(str(ROOT))  # for `sandbox`; the installed package still comes first
from sandbox import Sandbox  # noqa: E402

CHART = ROOT / "build" / "demo" / "backtest.html"

pd.set_option("display.width", 160)
pd.set_option("display.max_columns", 8)  # a wide frame: its first and last columns ...
pd.set_option("display.expand_frame_repr", False)  # ... on one line per row, never wrapped into blocks
pd.set_option("display.max_rows", 40)  # a statistics series in full
pd.set_option("display.min_rows", 8)  # longer frames: their first and last rows

# --- the framework: sections, and lines that show themselves ------------------

SECTIONS = {}  # name -> (title, function), in the order of the tour
NAMESPACE = {}  # what the shown lines see: `od`, `pd` and the names they bind


def section(name, title):
    def register(function):
        SECTIONS[name] = (title, function)
        return function
    return register


def show(line, raises=None):
    """Print one line of code and run it as the interactive interpreter does:
    the value of each expression statement is shown (None is not), an
    assignment shows nothing; or print the expected error."""
    print(f">>> {line}")
    try:
        exec(compile(line, "<demo>", "single"), NAMESPACE)
    except Exception as error:
        if raises is None or not isinstance(error, raises):
            raise
        print(f"{type(error).__name__}: {error}")
    else:
        if raises is not None:
            raise AssertionError(f"expected {raises.__name__}")
    print()


def note(text):
    print(f"# {text}")


# --- the sections -------------------------------------------------------------

KOSPI_STOCK, KOSDAQ_STOCK = "103140", "263750"  # stocks of the sandbox's sample data


@section("data", "data: directories, daily series and intraday data")
def data():
    note("the service client: a raw reply, then the same reply shaped by a column list")
    show('od.call_api("/stock/m001/code_info").head(3)')
    show('od.call_api("/stock/m001/code_info", column_info=[("F16013", "SYMBOL", "string"), '
         '("F16002", "NAME", "string")], sort_key="SYMBOL").head(3)')
    note("directories, markets, security types and name searches")
    show("od.symbol_stock().head(3)")
    show(f'od.get_stock_market("{KOSPI_STOCK}"), od.get_stock_market("{KOSDAQ_STOCK}")')
    show('od.get_stock_type("152870")')
    show('od.symbol_search_stock("지주")')
    show('od.symbol_search_index("코스닥")')
    show('od.get_stock_market("999999")', raises=ValueError)
    note("daily series: a year of prices when no dates are given")
    show(f'df = od.daily_stock("{KOSPI_STOCK}")')
    show("df.shape")
    show("df.tail(3)")
    show(f'od.daily_short_stock("{KOSDAQ_STOCK}", "20230102", "20230111").iloc[:, :6]')
    show('od.daily_index("코스닥", "1", "20230102", "20230111")[["DATE", "OPEN", "CLOSE", "CHG_PCT"]]')
    show('od.daily_investor_index("유가증권", "1", "20230102", "20230111").iloc[:, :5]')
    show('od.daily_index("KOSPI", "1")', raises=ValueError)
    note("intraday: the order book, the last ticks, 1-minute bars of a stock and an index")
    show(f'od.quote_stock("{KOSPI_STOCK}").head(6)')
    show(f'od.trade_stock("{KOSPI_STOCK}", 5).iloc[:, :8]')
    show(f'od.intra_stock("{KOSPI_STOCK}").tail(3)')
    show('od.intra_kospi_index("1").head(3)')


@section("sums", "sums: the whole market over a period, and trading by investor type")
def sums():
    show('start, end = "2024-01-02", "2024-01-05"')
    note("member firms of both markets, the largest buyers first")
    show('od.sum_broker_stocks(start, end).sort_values("BROKER_AMOUNT_BUY", ascending=False)'
         '.head(3).iloc[:, [0, 3, 5, 6, 7, 8]]')
    show('od.sum_block_stocks(start, end, "유가증권").iloc[:3, [0, 1, 2, 4, 10, 11, 12]]')
    show('od.sum_short_stocks(start, end, "코스닥").head(3)')
    show("investors = od.sum_investor_stocks(start, end)")
    show("investors")  # 91 columns, shown trimmed
    show('investors[["SYMBOL", "VOLUME_NET_INS", "VOLUME_NET_IND", "VOLUME_NET_FOR"]].head(3)')


@section("indicators", "indicators on a year of daily prices")
def indicators():
    show(f'df = od.daily_stock("{KOSPI_STOCK}", "20230102", "20231229")')
    note("each indicator returns the frame with its columns added; the caller's frame is kept")
    show('od.adx(df).iloc[:, -4:].tail(3)')
    show('od.bbands(df, length=20).iloc[:, -5:].tail(3)')
    show('od.atr(df).iloc[:, -1:].tail(3)')
    show('od.donchian(df).iloc[:, -3:].tail(3)')
    show("len(df.columns)")


@section("signals", "more indicators: volume, momentum, moving averages and their crossings")
def signals():
    show(f'df = od.daily_stock("{KOSPI_STOCK}", "20230102", "20231229")')
    show('od.kvo(df, long=60).iloc[:, -2:].tail(3)')
    show('od.macd(df).iloc[:, -3:].tail(3)')
    show('od.ema(df).iloc[:, -1:].tail(3)')
    show('od.rsi(df)[["DATE", "CLOSE", "RSI_14"]].tail(3)')
    note("two moving averages written into df itself (inplace returns df), and where they cross")
    show("od.sma(df, 5, inplace=True) is df")
    show("od.sma(df, 20, inplace=True).iloc[:, -2:].tail(3)")
    show('crossed = od.cross(df, "SMA_5", "SMA_20")')
    show('crossed[crossed["CROSS_UP"] | crossed["CROSS_DOWN"]][["DATE", "CLOSE", "SMA_5", "SMA_20", "CROSS_UP", '
         '"CROSS_DOWN"]].tail(5)')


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


@section("backtest", "backtest: one stock, daily, with costs; its statistics and chart")
def backtest():
    note("the backtest logs every trading day; this logger shows only the refusals")
    show('logger = logging.getLogger("ordane.demo.backtest"); logger.setLevel(logging.WARNING)')
    note("on an order frame: buy on two days, sell everything on a third")
    show(f'df = od.daily_stock("{KOSPI_STOCK}", "20230102", "20231229")')
    show('orders = pd.DataFrame({"DATE": df["DATE"].iloc[[20, 90, 200]], "ORDER": [100, 50, -150]})')
    show(f'result = od.backtest_stock_daily("{KOSPI_STOCK}", orders, init_cash=20_000_000, '
         'broker_fee_percent=0.015, trade_tax_percent=0.18, logger=logger)')
    show("od.backtest_stats_stock_daily(result)")
    show(f'od.backtest_plot_stock_daily(result, title="{KOSPI_STOCK}").write_html(CHART)')
    print(f"chart: {CHART}\n")
    note("with a trading function (ma_cross, defined in this file), for a year")
    show(f'result = od.backtest_stock_daily("{KOSPI_STOCK}", ma_cross, "20230102", "20231229", '
         'init_cash=10_000_000, close_on_end=True, broker_fee_percent=0.015, exchange_fee_percent=0.0036396, '
         'trade_tax_percent=0.18, slippage_tick=1, logger=logger)')
    show('result[result["QTY"] != 0][["DATE", "PRICE", "QTY", "TRADE_PRICE", "FEE", "TRADE_TAX", "CASH", '
         '"REAL_PROFIT"]]')
    show("od.backtest_stats_stock_daily(result)")
    note("date by date: a limit-up day refuses the buy; then the open lots after a 2-for-1 split")
    show('code = "411280"  # limit up on 2023-01-05')
    show('result, position = od.backtest_update_stock_daily(code, 300, "20230103", init_cash=1_000_000, '
         'broker_fee_percent=0.015, trade_tax_percent=0.2, logger=logger)')
    show('result, position = od.backtest_update_stock_daily(code, 100, "20230105", result, position, '
         'broker_fee_percent=0.015, trade_tax_percent=0.2, logger=logger)')
    show('result, position = od.backtest_update_stock_daily(code, -200, "20230110", result, position, '
         'broker_fee_percent=0.015, trade_tax_percent=0.2, logger=logger)')
    show('result[["DATE", "PRICE", "ORDER", "QTY", "POSITION", "AVG_PRICE", "FEE", "TRADE_TAX", "CASH", '
         '"TOTAL_VALUE", "REAL_PROFIT", "DRAWDOWN"]]')
    show("od.handle_stock_split(2, position)")


def main(names):
    unknown = [n for n in names if n not in SECTIONS]
    if unknown:
        sys.exit(f"unknown section(s) {', '.join(unknown)}; sections: {', '.join(SECTIONS)}")
    failed = []
    with Sandbox() as service:
        os.environ.update(
            ORDANE_API_URL=service.url,
            REQUESTS_CA_BUNDLE=service.ca_file,
            ORDANE_CUST_ID=service.cust_id,
            ORDANE_AUTH_KEY=service.auth_key,
        )
        import ordane as od

        CHART.parent.mkdir(parents=True, exist_ok=True)
        NAMESPACE.update(od=od, pd=pd, logging=logging, ma_cross=ma_cross, CHART=str(CHART))
        for name in names or SECTIONS:
            title, function = SECTIONS[name]
            print(f"\n=== {title}\n")
            try:
                function()
            except Exception:
                traceback.print_exc()
                failed.append(name)
                print(f"--- section {name!r} failed\n", flush=True)
    if failed:
        sys.exit(f"demo: {len(failed)} section(s) failed: {', '.join(failed)}")
    print("demo: every section ran")


if __name__ == "__main__":
    main(sys.argv[1:])
