"""format_columns against the same steps written in plain pandas.

Replies shaped like the service's: daily prices (text codes, integer dates,
integer and decimal values) and intraday bars (integer date and time codes).
"""

import datetime
import random
import sys
from pathlib import Path

import numpy as np
import pandas as pd

sys.path.insert(0, str(Path(__file__).resolve().parent))
from timing import best_of, report  # noqa: E402

from ordane.data._core_ import format_columns  # noqa: E402

DAILY = [("F12506", "DATE", datetime.datetime), ("F16013", "SYMBOL", "string")] + [
    (f"F140{n:02d}", f"V{n}", np.int64) for n in range(15)
] + [("F15004", "CHG_PCT", np.float64), ("F15005", "CHG_PCT_NOTADJ", np.float64), ("F15006", "EX_EVENT", "string"),
     ("", "EMPTY", "string")]

BARS = [("F12506", "DATE", datetime.datetime), ("F20004", "DATETIME", datetime.datetime),
        ("", "TIME", datetime.time), ("F16013", "SYMBOL", "string")] + [
    (f"F200{n:02d}", f"B{n}", np.int64) for n in range(10, 16)
]


def daily_records(rows):
    rng = random.Random(1)
    start = datetime.date(1990, 1, 1)
    out = []
    for i in range(rows):
        day = start + datetime.timedelta(days=i % 20_000)
        rec = {"F12506": int(day.strftime("%Y%m%d")), "F16013": "005930"}
        for n in range(15):
            rec[f"F140{n:02d}"] = rng.randrange(1_000, 1_000_000)
        rec["F15004"] = round(rng.uniform(-30, 30), 2)
        rec["F15005"] = round(rng.uniform(-30, 30), 2)
        rec["F15006"] = "" if i % 50 else "권리락"
        out.append(rec)
    return out


def bar_records(rows):
    rng = random.Random(2)
    out = []
    for i in range(rows):
        seconds = 9 * 3600 + 10 * (i % 2340 + 1)
        hh, mm, ss = seconds // 3600, seconds // 60 % 60, seconds % 60
        day = datetime.date(2023, 1, 2) + datetime.timedelta(days=i // 2340)
        rec = {"F12506": int(day.strftime("%Y%m%d")), "F20004": (hh * 10000 + mm * 100 + ss) * 100, "F16013": "005930"}
        for n in range(10, 16):
            rec[f"F200{n:02d}"] = rng.randrange(1_000, 100_000)
        out.append(rec)
    return out


def plain_pandas(df, column_info, sort_key):
    """The same steps, written directly in pandas."""
    work = df.rename(columns={s: o for s, o, _ in column_info if s != ""})
    for s, o, _ in column_info:
        if s == "":
            work[o] = None
    types = {o: t for _, o, t in column_info}
    casts = dict(types)
    for name, t in types.items():
        if t == datetime.datetime and name == "DATE":
            work["DATE"] = pd.to_datetime(work["DATE"].astype(str))
            del casts[name]
        elif t == datetime.datetime and name == "DATETIME":
            date_text = work["DATE"].dt.strftime("%Y%m%d")
            time_text = (work["DATETIME"] // 100).astype(str).str.pad(6, fillchar="0")
            work["DATETIME"] = pd.to_datetime(date_text + time_text, format="%Y%m%d%H%M%S")
            del casts[name]
        elif t == datetime.time:
            work["TIME"] = work["DATETIME"].dt.time
            del casts[name]
    for name in casts:
        if name not in work.columns:
            work[name] = None
    work = work.astype(casts)[[o for _, o, _ in column_info]]
    if sort_key is not None:
        work = work.sort_values(sort_key)
    return work.reset_index(drop=True)


def main():
    for label, make, info in (("daily prices", daily_records, DAILY), ("intraday bars", bar_records, BARS)):
        for rows in (1_000, 200_000):
            raw = pd.DataFrame(make(rows))
            ours = format_columns(raw, info, sort_key="DATE")
            plain = plain_pandas(raw, info, "DATE")
            pd.testing.assert_frame_equal(ours, plain)
            repeat = 7 if rows <= 1_000 else 3
            t_ours = best_of(lambda: format_columns(raw, info, sort_key="DATE"), repeat=repeat)
            t_plain = best_of(lambda: plain_pandas(raw, info, "DATE"), repeat=repeat)
            report(f"format_columns {label}, {rows:,} rows", t_ours, t_plain)


if __name__ == "__main__":
    main()
