"""The backtest's per-date update against a plain pandas implementation of the
same steps (bench/backtest_plain.py), in the same process, on the same
in-memory prices (`daily_stock` rebound to a ten-year frame), frames checked
equal:

- one update over a gap of 2,500 trading days (ten years), from the frames of
  a first call;
- 250 successive single-day updates, buying and selling;
- how the gap's time grows from one to ten years.
"""

import logging
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from backtest_plain import make_update  # noqa: E402
from timing import report  # noqa: E402

from ordane.analysis.stock.backtest import monotrade  # noqa: E402

CODE = "005930"
DAYS_PER_YEAR = 250


def price_frame(n):
    """n weekdays of prices from 2014 on, on a 50-won grid, a few limit days."""
    rng = np.random.default_rng(7)
    dates = pd.bdate_range("2014-01-02", periods=n)
    close = (60_000 * np.exp(np.cumsum(rng.normal(0, 0.015, n))) // 50 * 50).astype(np.int64)
    chg_type = np.where(rng.random(n) < 0.01, 1, np.where(rng.random(n) < 0.01, 4, 2)).astype(np.int64)
    return pd.DataFrame({"DATE": dates, "SYMBOL": pd.array([CODE] * n, dtype="string"), "CLOSE": close,
                         "CHG_TYPE": chg_type, "CLOSE_NOTADJ": close})


def rebind(prices):
    days = prices["DATE"].dt.date

    def daily_stock(symbol, start, end):
        return prices[(days >= start) & (days <= end)].reset_index(drop=True)

    monotrade.daily_stock = daily_stock
    monotrade._get_stock_symbols = lambda: {CODE}


def quiet_logger():
    logger = logging.getLogger("ordane-bench-backtest")
    logger.setLevel(logging.INFO)
    logger.propagate = False
    logger.handlers[:] = [logging.NullHandler()]
    return logger


def timed(func):
    start = time.perf_counter()
    out = func()
    return time.perf_counter() - start, out


def equal(a, b):
    for x, y in zip(a, b):
        pd.testing.assert_frame_equal(x, y)


def main():
    saved = monotrade.daily_stock, monotrade._get_stock_symbols
    try:
        run()
    finally:
        monotrade.daily_stock, monotrade._get_stock_symbols = saved


def run():
    prices = price_frame(10 * DAYS_PER_YEAR + 1)
    rebind(prices)
    plain = make_update(vars(monotrade))
    ours = monotrade.backtest_update_stock_daily
    logger = quiet_logger()
    dates = prices["DATE"].dt.date.tolist()
    kw = dict(logger=logger, broker_fee_percent=0.015, exchange_fee_percent=0.0036396, trade_tax_percent=0.2,
              slippage_tick=1)

    first = ours(CODE, 100, dates[0], init_cash=100_000_000, **kw)

    # one update over a gap of 2,500 trading days
    end = dates[10 * DAYS_PER_YEAR]
    t_ours, got = timed(lambda: ours(CODE, -50, end, *first, **kw))
    t_plain, want = timed(lambda: plain(CODE, -50, end, *first, **kw))
    equal(got, want)
    report("update over a gap of 2,500 days", t_ours, t_plain)
    print(f"{'':<48} speed-up {t_plain / t_ours:6.1f}x")

    # 250 successive single-day updates
    def successive(update):
        frames = first
        for i in range(1, 251):
            order = (10, -7, 0, 5, -8)[i % 5]
            frames = update(CODE, order, dates[i], *frames, **kw)
        return frames

    t_ours, got = timed(lambda: successive(ours))
    t_plain, want = timed(lambda: successive(plain))
    equal(got, want)
    report("250 successive single-day updates", t_ours, t_plain)
    print(f"{'':<48} speed-up {t_plain / t_ours:6.1f}x")

    # growth of the gap from one to ten years
    print("gap length     ordane ms   per day us")
    times = []
    for years in range(1, 11):
        n = years * DAYS_PER_YEAR
        t = min(timed(lambda: ours(CODE, 0, dates[n], *first, **kw))[0] for _ in range(3))
        times.append(t)
        print(f"{years:2d} years {n:5d}   {t * 1e3:9.2f}   {t / n * 1e6:9.2f}")
    print(f"10 years / 1 year: {times[-1] / times[0]:.1f} (linear: 10, quadratic: 100)")


if __name__ == "__main__":
    main()
