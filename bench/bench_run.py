"""The whole-period backtest on an order frame: 10 years, an order every 5th trading day.

- against the same run written step by step in plain pandas (pandas_run.py), same
  process, equal result and position frames checked;
- against the `backtesting` package (a bench-only dependency that `make bench`
  installs) executing the same orders at the same closing prices with the same fees;
- how the run's time grows from 1 to 10 years.

`daily_stock` of the backtest module is rebound to an in-memory price series, and
the list of valid codes to a one-code set, so no request leaves the process.
"""

import logging
import math
import os
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pandas_run  # noqa: E402
from timing import best_of  # noqa: E402

from ordane._utils import _date2dt  # noqa: E402
from ordane.analysis.stock.backtest import monotrade as mt  # noqa: E402
from ordane.utils import ticksize  # noqa: E402

SYMBOL = "005930"
DAYS_PER_YEAR = 250
INIT_CASH = 100_000_000
COSTS = dict(broker_fee_percent=0.015, exchange_fee_percent=0.0036396, trade_tax_percent=0.2, slippage_tick=0)
ORDER_CYCLE = (10, 10, -15, 5, -10)


def price_series(days):
    """Weekday closes on the exchange's tick grid, a random walk from 50,000."""
    rng = np.random.default_rng(7)
    dates = pd.bdate_range("2014-01-02", periods=days)
    closes, close = [], 50_000
    for change in rng.normal(0.0, 0.015, days):
        target = close * (1.0 + change)
        tick = ticksize(int(target))
        close = max(tick, int(round(target / tick)) * tick)
        closes.append(close)
    closes = np.array(closes, dtype=np.int64)
    prev = np.concatenate([[closes[0]], closes[:-1]])
    chg_type = np.where(closes > prev, 2, np.where(closes < prev, 5, 3)).astype(np.int64)
    return pd.DataFrame({
        "DATE": dates.values.astype("datetime64[ns]"), "SYMBOL": pd.array([SYMBOL] * days, dtype="string"),
        "OPEN": closes, "HIGH": closes, "LOW": closes, "CLOSE": closes, "VOLUME": np.full(days, 1_000_000),
        "CLOSE_NOTADJ": closes, "CHG_TYPE": chg_type,
    })


class InMemoryPrices:
    """`daily_stock(symbol, start, end)` over a fixed frame: the rows from start to end."""

    def __init__(self, frame):
        self.frame = frame
        self.days = frame["DATE"].values

    def __call__(self, symbol, start_date=None, end_date=None):
        lo = np.datetime64(_date2dt(start_date), "ns")
        hi = np.datetime64(_date2dt(end_date), "ns")
        a, b = np.searchsorted(self.days, lo, "left"), np.searchsorted(self.days, hi, "right")
        if a >= b:
            raise ValueError("데이터 없음")
        rows = self.frame.iloc[a:b]  # a view: neither side writes into a price frame
        rows.index = pd.RangeIndex(b - a)
        return rows


def order_frame(frame):
    dates = frame["DATE"].iloc[5::5]
    quantities = [ORDER_CYCLE[i % len(ORDER_CYCLE)] for i in range(len(dates))]
    return pd.DataFrame({"DATE": dates.values, "ORDER": np.array(quantities, dtype=np.int64)})


def quiet_logger():
    logger = logging.getLogger("ordane.bench.run")
    logger.handlers[:] = [logging.NullHandler()]
    logger.propagate = False
    logger.setLevel(logging.INFO)  # the lines are still made, as in a real run
    return logger


def ordane_run(df_order, frame, logger, costs=COSTS):
    return mt.backtest_stock_daily(SYMBOL, df_order, frame["DATE"].iloc[0], frame["DATE"].iloc[-1],
                                   init_cash=INIT_CASH, return_position=True, logger=logger, **costs)


def plain_run(df_order, frame, logger):
    return pandas_run.run(vars(mt), SYMBOL, df_order, frame["DATE"].iloc[0], frame["DATE"].iloc[-1],
                          init_cash=INIT_CASH, logger=logger, **COSTS)


# The library charges one commission function on every fill, buys and sells alike, so the
# comparison runs without the sell-side tax; each fee is still rounded up on its own.
FEES_ONLY = dict(COSTS, trade_tax_percent=0.0)


def fee(size, price):
    amount = abs(size) * price
    return (math.ceil(amount * FEES_ONLY["broker_fee_percent"] * 0.01)
            + math.ceil(amount * FEES_ONLY["exchange_fee_percent"] * 0.01))


def peer_backtest(frame, df_order, commission):
    """The `backtesting` package's Backtest of the same orders at the same closes (None when it is not installed)."""
    os.environ.setdefault("TQDM_DISABLE", "1")  # its progress bar
    try:
        from backtesting import Backtest, Strategy
    except ImportError:
        print("backtesting package not installed (`make bench` installs it): comparison skipped")
        return None
    quantities = pd.merge(frame[["DATE"]], df_order, on="DATE", how="left")["ORDER"].fillna(0).astype(int).values

    class Orders(Strategy):
        def init(self):
            pass

        def next(self):
            q = quantities[len(self.data) - 1]
            if q > 0:
                self.buy(size=int(q))
            elif q < 0:
                self.sell(size=int(-q))

    prices = pd.DataFrame({c: frame["CLOSE"].astype(float).values for c in ("Open", "High", "Low", "Close")},
                          index=pd.DatetimeIndex(frame["DATE"]))
    prices["Volume"] = frame["VOLUME"].values
    return Backtest(prices, Orders, cash=INIT_CASH, commission=commission, trade_on_close=True, hedging=False,
                    exclusive_orders=False)


def backtesting_comparison(frame, df_order, logger):
    quantities = pd.merge(frame[["DATE"]], df_order, on="DATE", how="left")["ORDER"].fillna(0).astype(int).values
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        bt = peer_backtest(frame, df_order, fee)
        if bt is None:
            return
        theirs = bt.run()
        t_theirs = best_of(bt.run, repeat=3)
    # The library writes no line per day: the run's day lines are switched off by the logger's level.
    logger = quiet_logger()
    logger.setLevel(logging.WARNING)
    df_result, _ = ordane_run(df_order, frame, logger, FEES_ONLY)
    ours_final, theirs_final = int(df_result["TOTAL_VALUE"].iloc[-1]), theirs["Equity Final [$]"]
    # A sell that spans two lots is one fill here and two closings there, each fee rounded
    # up: the final values may differ by a few units per such sell, never more.
    print(f"final value: ordane {ours_final:,}   backtesting {theirs_final:,.0f}   "
          f"executed days: ordane {(df_result['QTY'] != 0).sum()}   orders given {int((quantities != 0).sum())}")
    assert abs(ours_final - theirs_final) <= 2 * len(df_order), "the two runs executed different trades"
    t_ours = best_of(lambda: mt.backtest_stats_stock_daily(ordane_run(df_order, frame, logger, FEES_ONLY)[0]),
                     repeat=5)
    print(f"same orders, prices and fees, run + statistics: ordane {t_ours * 1e3:.1f} ms, "
          f"backtesting Backtest.run {t_theirs * 1e3:.1f} ms: ordane faster by {t_theirs / t_ours:.2f}x")
    # The run asks for prices once per scheduled date (one request per update); how much of
    # its time only serving those requests in memory takes:
    fetch = mt.daily_stock
    requests = []
    mt.daily_stock = lambda *args: requests.append(args) or fetch(*args)
    ordane_run(df_order, frame, logger, FEES_ONLY)
    mt.daily_stock = fetch

    t_requests = best_of(lambda: [fetch(*args) for args in requests], repeat=5)
    print(f"  of which serving its {len(requests)} price requests in memory: {t_requests * 1e3:.1f} ms")


def main():
    logger = quiet_logger()
    frame = price_series(10 * DAYS_PER_YEAR)
    saved = mt.daily_stock, mt._get_stock_symbols
    mt.daily_stock, mt._get_stock_symbols = InMemoryPrices(frame), (lambda: {SYMBOL})
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            df_order = order_frame(frame)
            ours = ordane_run(df_order, frame, logger)
            plain = plain_run(df_order, frame, logger)
            pd.testing.assert_frame_equal(ours[0], plain[0])
            pd.testing.assert_frame_equal(ours[1], plain[1])
            t_ours = best_of(lambda: ordane_run(df_order, frame, logger), repeat=5)
            t_plain = best_of(lambda: plain_run(df_order, frame, logger), repeat=1)
            print(f"10-year order-frame run, {len(frame)} days, {len(df_order)} orders, day lines logged: "
                  f"ordane {t_ours * 1e3:.1f} ms, plain pandas {t_plain * 1e3:.0f} ms: "
                  f"ordane faster by {t_plain / t_ours:.0f}x (equal frames)")

            print("growth of the run's time with the period:")
            base = None
            for years in (1, 2, 5, 10):
                part = frame.iloc[: years * DAYS_PER_YEAR]
                orders = order_frame(part)
                t = best_of(lambda: ordane_run(orders, part, logger), repeat=5)
                base = base or t
                print(f"  {years:2d} year(s): {t * 1e3:8.2f} ms   {t / years * 1e3:7.2f} ms per year   "
                      f"x{t / base:5.2f} of 1 year")

            backtesting_comparison(frame, df_order, logger)
    finally:
        mt.daily_stock, mt._get_stock_symbols = saved


if __name__ == "__main__":
    main()
