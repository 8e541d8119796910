"""The intraday module against the same work written in plain pandas.

- trade_stock over a reply of 200,000 ticks, through the local sandbox (HTTPS,
  JSON decoding and shaping included on both sides);
- the 1-minute resampling of a full day of 10-second index bars (2,340 bars),
  starting from the shaped 10-second frame on both sides.
"""

import datetime
import os
import random
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import requests

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
if str(HERE.parent) not in sys.path:
    sys.path.append(str(HERE.parent))  # for `sandbox`; the installed package still comes first
from timing import best_of, report  # noqa: E402

TICKS = 200_000
CODE = "103140"  # a KOSPI code of the sandbox's stock directory
TICK_PATH = "/stock/m001/tick_info"

TICK_FIELDS = [("F16013", "SYMBOL", "string"), ("F16604", "SERIAL", np.int64), ("F15312", "SESSION", np.int64),
               ("F30612", "TIME", np.int64), ("F30613", "PRICE", np.int64), ("F30615", "CHG", np.int64),
               ("F30616", "CHG_PCT", np.float64), ("F30614", "CHG_TYPE", np.int64), ("F30618", "VOLUME", np.int64),
               ("F30617", "VOLUME_ACC", np.int64), ("F15023", "AMOUNT_ACC", np.int64),
               ("F15022", "TRADE_TYPE", np.int64), ("F14501", "ASK", np.int64), ("F14531", "BID", np.int64),
               ("F14511", "ASKQTY", np.int64), ("F14541", "BIDQTY", np.int64), ("F15028", "MARKETCAP", np.int64)]

AGGREGATION = {"DATE": "last", "TIME": "first", "SYMBOL": "last", "OPEN": "first", "HIGH": "max", "LOW": "min",
               "CLOSE": "last", "VOLUME": "sum", "AMOUNT": "sum", "VOLUME_ACC": "last", "AMOUNT_ACC": "last",
               "CHG": "last", "CHG_PCT": "last", "CHG_TYPE": "last"}


def tick_records(count):
    """Ticks as the service sends them (newest first), field codes sorted."""
    rng = random.Random(3)
    price, acc_volume, acc_amount = 68_000, 0, 0
    out = []
    for serial in range(1, count + 1):
        second = 9 * 3600 + serial * 23_400 // count
        code = (second // 3600 * 10000 + second // 60 % 60 * 100 + second % 60) * 100
        price = max(100, price + rng.choice((-100, 0, 100)))
        volume = rng.randrange(1, 500)
        acc_volume += volume
        acc_amount += volume * price
        record = {"F16013": CODE, "F16604": serial, "F15312": 2, "F30612": code, "F30613": price,
                  "F30615": price - 68_000, "F30616": round((price - 68_000) / 680, 2),
                  "F30614": 2 if price > 68_000 else 3 if price == 68_000 else 5, "F30618": volume,
                  "F30617": acc_volume, "F15023": acc_amount, "F15022": rng.choice((1, 4)),
                  "F14501": price + 100, "F14531": price, "F14511": rng.randrange(1, 9_999),
                  "F14541": rng.randrange(1, 9_999), "F15028": price * 120_000_000, "F15007": 68_000}
        out.append(dict(sorted(record.items())))
    return out[::-1]


def plain_ticks(url, credentials):
    reply = requests.post(url, data={**credentials, "jcode": CODE, "dcnt": TICKS, "order": "DESC"},
                          timeout=(10, 60)).json()
    df = pd.DataFrame(reply["results"]).rename(columns={s: o for s, o, _ in TICK_FIELDS})
    df = df.astype({o: t for _, o, t in TICK_FIELDS})[[o for _, o, _ in TICK_FIELDS]]
    return df.sort_values("SERIAL").reset_index(drop=True)


def index_bar_frame():
    """A shaped day of 10-second index bars, 09:00:10 to 15:30:00."""
    rng = random.Random(4)
    day = datetime.date(2024, 3, 4)
    stamps = pd.date_range(datetime.datetime.combine(day, datetime.time(9, 0, 10)), periods=2_340, freq="10s")
    close = 2_500 + np.cumsum([rng.uniform(-1, 1) for _ in range(len(stamps))])
    volume = np.array([rng.randrange(1_000, 90_000) for _ in range(len(stamps))], dtype=np.int64)
    amount = volume * 21_000
    return pd.DataFrame({
        "DATETIME": stamps, "DATE": pd.Timestamp(day), "TIME": stamps.time,
        "SYMBOL": pd.array(["1"] * len(stamps), dtype="string"),
        "OPEN": np.round(close - 0.2, 2), "HIGH": np.round(close + 0.5, 2), "LOW": np.round(close - 0.7, 2),
        "CLOSE": np.round(close, 2), "VOLUME": volume, "AMOUNT": amount, "VOLUME_ACC": np.cumsum(volume),
        "AMOUNT_ACC": np.cumsum(amount), "CHG": np.round(close - 2_490, 2),
        "CHG_PCT": np.round((close - 2_490) / 24.9, 2), "CHG_TYPE": np.where(close > 2_490, 2, 5).astype(np.int64),
    })


def plain_minutes(df):
    first = df["DATETIME"].iloc[0]
    minutes = df.set_index("DATETIME").resample("1min", closed="right").agg(AGGREGATION).reset_index()
    minutes["TIME"] = minutes["DATETIME"].dt.time
    return minutes[minutes["DATETIME"] > first - datetime.timedelta(minutes=1)]


def main():
    from sandbox import replies
    from sandbox.server import Sandbox

    with Sandbox() as sb:
        os.environ.update(REQUESTS_CA_BUNDLE=sb.ca_file, ORDANE_CUST_ID=sb.cust_id, ORDANE_AUTH_KEY=sb.auth_key)
        import ordane.data._core_ as core
        import ordane.data.stock.intra as intra

        core.API_URL = sb.url
        credentials = {"cust_id": sb.cust_id, "auth_key": sb.auth_key}
        sb.script(TICK_PATH, replies.records(tick_records(TICKS)), times=None)

        ours = intra.trade_stock(CODE, TICKS)  # also fills the market lookup's memo
        plain = plain_ticks(sb.url + TICK_PATH, credentials)
        pd.testing.assert_frame_equal(ours, plain)
        report(f"trade_stock, {TICKS:,} ticks", best_of(lambda: intra.trade_stock(CODE, TICKS), repeat=3),
               best_of(lambda: plain_ticks(sb.url + TICK_PATH, credentials), repeat=3))
        sb.clear()

    # The resampling alone: call_api is read at call time, so it can hand over a
    # ready 10-second frame.
    bars = index_bar_frame()
    real_call_api = intra.call_api
    intra.call_api = lambda *args, **kwargs: bars.copy()
    try:
        ours = intra._intra_index("/stock/m002/intra_info", "1")
        pd.testing.assert_frame_equal(ours, plain_minutes(bars.copy()))
        report("1-minute index bars, 2,340 bars", best_of(lambda: intra._intra_index("/stock/m002/intra_info", "1"),
                                                           repeat=15, number=5),
               best_of(lambda: plain_minutes(bars.copy()), repeat=15, number=5))
    finally:
        intra.call_api = real_call_api


if __name__ == "__main__":
    main()
