"""The whole-period run as users run their strategies, against the `backtesting`
package (a bench-only dependency that `make bench` installs) on the same prices,
orders and broker fee, every fill at the close:

- with a trading function, called on every trading day with that day's frames:
  1, 5 and 10 years;
- with an order frame: 1, 5 and 10 years;
- the peak memory of a 10-year trading-function run (in a child process).

Both sides get 50 orders a year. The run makes its own logger, as a user's call
does (`loglevel` not passed), and its lines go to a null stream. `daily_stock` of
the backtest module is rebound to an in-memory slicer of a 21-column daily frame
and the list of valid codes to a one-code set, so no request leaves the process.
"""

import contextlib
import math
import os
import resource
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_run import DAYS_PER_YEAR, INIT_CASH, SYMBOL, InMemoryPrices, order_frame, peer_backtest, price_series  # noqa: E402
from timing import best_of  # noqa: E402

from ordane.analysis.stock.backtest import monotrade as mt  # noqa: E402

BROKER_FEE = dict(broker_fee_percent=0.015)
TEXT_COLUMNS = ("SYMBOL", "EX_EVENT", "CHG_TYPE_NOTADJ")
DAILY_COLUMNS = ("DATE", "SYMBOL", "OPEN", "HIGH", "LOW", "CLOSE", "VOLUME", "AMOUNT", "CHG", "CHG_PCT", "CHG_TYPE",
                 "EX_EVENT", "OPEN_NOTADJ", "HIGH_NOTADJ", "LOW_NOTADJ", "CLOSE_NOTADJ", "CHG_NOTADJ",
                 "CHG_PCT_NOTADJ", "CHG_TYPE_NOTADJ", "MARKETCAP", "SHARES")


def daily_frame(days):
    """The 21 columns of a daily price frame, with their dtypes, over `days` weekdays."""
    base = price_series(days)
    close = base["CLOSE"].to_numpy()
    chg = np.concatenate([[0], np.diff(close)]).astype(np.int64)
    pct = np.round(chg / np.maximum(close - chg, 1) * 100, 2)
    columns = {}
    for name in DAILY_COLUMNS:
        if name in base:
            columns[name] = base[name]
        elif name in TEXT_COLUMNS:
            columns[name] = pd.array(["0" if name != "SYMBOL" else SYMBOL] * days, dtype="string")
        elif name.startswith("CHG_PCT"):
            columns[name] = pct
        elif name.startswith("CHG"):
            columns[name] = chg
        elif name.endswith("_NOTADJ"):
            columns[name] = close
        else:
            columns[name] = close * 1_000 if name in ("AMOUNT", "MARKETCAP") else np.full(days, 5_969_782_550)
    return pd.DataFrame(columns)[list(DAILY_COLUMNS)]


def broker_fee(size, price):
    """The broker fee of one fill, rounded up as the backtest rounds it."""
    return math.ceil(abs(size) * price * BROKER_FEE["broker_fee_percent"] * 0.01)


def strategy(df_order):
    """A trading function giving the order frame's quantities, one day at a time."""
    quantities = {d.date(): int(q) for d, q in zip(df_order["DATE"], df_order["ORDER"])}

    def trade(symbol, date, df_result, df_position, logger):
        return quantities.get(date, 0)

    return trade


@contextlib.contextmanager
def rebound(frame):
    saved = mt.daily_stock, mt._get_stock_symbols
    mt.daily_stock, mt._get_stock_symbols = InMemoryPrices(frame), (lambda: {SYMBOL})
    try:
        with open(os.devnull, "w") as null, contextlib.redirect_stderr(null), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            yield
    finally:
        mt.daily_stock, mt._get_stock_symbols = saved


def ordane_run(frame, order):
    return mt.backtest_stock_daily(SYMBOL, order, frame["DATE"].iloc[0], frame["DATE"].iloc[-1],
                                   init_cash=INIT_CASH, logname="ordane.bench.strategy", **BROKER_FEE)


def timed(func):
    """Median seconds of a call; long calls are timed once."""
    first = best_of(func, repeat=1)
    return first if first > 2.0 else min(first, best_of(func, repeat=3))


def rss_mib(field):
    """A memory figure of this process from /proc/self/status (VmRSS now, VmHWM its peak), in MiB."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def peak_memory_child():
    """Runs one 10-year trading-function run and prints the process's peak memory during
    the run and how far above the memory at its start that peak lies (MiB)."""
    frame = daily_frame(10 * DAYS_PER_YEAR)
    trade = strategy(order_frame(frame))
    with rebound(frame):
        ordane_run(frame.iloc[:5], trade)  # everything imported and made once
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")  # the peak (VmHWM) starts again from the memory in use now
        start = rss_mib("VmRSS")
        ordane_run(frame, trade)
    print(f"{rss_mib('VmHWM'):.1f} {rss_mib('VmHWM') - start:.1f}")


def main():
    if peer_backtest(daily_frame(10), order_frame(daily_frame(10)), broker_fee) is None:
        return
    frame10 = daily_frame(10 * DAYS_PER_YEAR)
    print(f"{'run':<34}{'ordane':>12}{'backtesting':>14}{'peer / ordane':>15}")
    per_year = {}
    for mode in ("trading function", "order frame"):
        for years in (1, 5, 10):
            frame = frame10.iloc[: years * DAYS_PER_YEAR].reset_index(drop=True)
            df_order = order_frame(frame)
            order = strategy(df_order) if mode == "trading function" else df_order
            with rebound(frame):
                df_result = ordane_run(frame, order)
                assert len(df_result) == len(frame) and (df_result["QTY"] != 0).sum() > 0
                t_ours = timed(lambda: ordane_run(frame, order))
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                peer = peer_backtest(frame, df_order, broker_fee)
                t_peer = timed(peer.run)
            per_year[mode, years] = t_ours
            print(f"{mode + f', {years:2d} year(s)':<34}{t_ours * 1e3:10.1f} ms{t_peer * 1e3:11.1f} ms"
                  f"{t_peer / t_ours:15.3f}")
        print(f"  {mode}: 5 years take {per_year[mode, 5] / per_year[mode, 1]:.2f}x, "
              f"10 years {per_year[mode, 10] / per_year[mode, 1]:.2f}x the 1-year run")
    child = subprocess.run([sys.executable, __file__, "--peak-memory"], capture_output=True, text=True, check=True)
    peak, growth = child.stdout.split()
    print(f"peak memory of a 10-year trading-function run (child process): {peak} MiB, "
          f"{growth} MiB above the memory in use at its start")


if __name__ == "__main__":
    if sys.argv[1:] == ["--peak-memory"]:
        peak_memory_child()
    else:
        main()
