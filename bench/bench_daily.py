"""daily_stock end to end over the sandbox, against a plain requests + pandas
client that sends the same request and shapes the reply the same way, in the
same process.

The reply is ten years of daily records (about 2,500 rows, newest first, as the
service sends them), fixed once and served as-is for every request, so both
clients pay the same server cost and the ratio shows the client side.
"""

import datetime
import os
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import requests

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
if str(HERE.parent) not in sys.path:
    sys.path.append(str(HERE.parent))  # for `sandbox`; the installed package still comes first
from timing import interleaved, report  # noqa: E402

from sandbox import data, replies, service  # noqa: E402
from sandbox.server import Sandbox  # noqa: E402

YEARS = 10
PATH = "/stock/m001/hist_info"

# The plain client's own column table: field code, output name, dtype.
COLUMNS = [
    ("F12506", "DATE", None), ("F16013", "SYMBOL", "string"), ("F15009", "OPEN", np.int64),
    ("F15010", "HIGH", np.int64), ("F15011", "LOW", np.int64), ("F15001", "CLOSE", np.int64),
    ("F15015", "VOLUME", np.int64), ("F15023", "AMOUNT", np.int64), ("F15472", "CHG", np.int64),
    ("F15004", "CHG_PCT", np.float64), ("F15006", "CHG_TYPE", np.int64), ("F16073", "EX_EVENT", "string"),
    ("F30704", "OPEN_NOTADJ", np.int64), ("F30705", "HIGH_NOTADJ", np.int64), ("F30706", "LOW_NOTADJ", np.int64),
    ("F30700", "CLOSE_NOTADJ", np.int64), ("F30701", "CHG_NOTADJ", np.int64),
    ("F30702", "CHG_PCT_NOTADJ", np.float64), ("F30703", "CHG_TYPE_NOTADJ", "string"),
    ("F15028", "MARKETCAP", np.int64), ("F16143", "SHARES", np.int64),
]


def ten_year_records(code, end):
    """The sandbox's records for `code`, repeated back in time over weekdays to cover YEARS years."""
    start = end - datetime.timedelta(days=365 * YEARS)
    source = service.answer(PATH, {"jcode": code, "sdate": "19000101", "edate": end.strftime("%Y%m%d")})
    days = []
    day = end
    while day > start:
        if day.weekday() < 5:
            days.append(day)
        day -= datetime.timedelta(days=1)
    out = []
    for i, day in enumerate(days):  # newest first
        record = dict(source[i % len(source)])
        record["F12506"] = day.strftime("%Y%m%d")
        out.append(record)
    return start, out


def plain_client(base_url, cust_id, auth_key, code, start, end):
    form = {"cust_id": cust_id, "auth_key": auth_key, "jcode": code,
            "sdate": start.strftime("%Y%m%d"), "edate": end.strftime("%Y%m%d")}
    reply = requests.post(base_url + PATH, data=form, timeout=(10, 60)).json()
    if not reply["success"]:
        raise Exception(reply.get("message"))
    df = pd.DataFrame(reply["results"])
    if df.empty:
        raise ValueError("데이터 없음")
    df = df.rename(columns={code_: name for code_, name, _ in COLUMNS})
    df["DATE"] = pd.to_datetime(df["DATE"])
    df = df.astype({name: t for _, name, t in COLUMNS if t is not None})
    df = df[[name for _, name, _ in COLUMNS]].sort_values("DATE")
    return df.reset_index(drop=True)


def main(repeat=25):
    with Sandbox() as sb:
        os.environ["REQUESTS_CA_BUNDLE"] = sb.ca_file
        os.environ["ORDANE_CUST_ID"] = sb.cust_id
        os.environ["ORDANE_AUTH_KEY"] = sb.auth_key
        import ordane.data._core_ as core
        from ordane.data.stock.daily import daily_stock

        core.API_URL = sb.url
        code = data.stock_codes(data.KOSPI)[0]
        end = data.today()
        start, records = ten_year_records(code, end)
        daily_stock(code, start, end)  # the first market lookup fetches the directory, outside the timing
        sb.script(PATH, replies.records(records), times=None)

        ours = daily_stock(code, start, end)
        plain = plain_client(sb.url, sb.cust_id, sb.auth_key, code, start, end)
        pd.testing.assert_frame_equal(ours, plain)

        ours_time, plain_time = interleaved(lambda: daily_stock(code, start, end),
                                            lambda: plain_client(sb.url, sb.cust_id, sb.auth_key, code, start, end),
                                            repeat)
        report(f"daily_stock, {YEARS} years ({len(ours):,} rows)", ours_time, plain_time)

if __name__ == "__main__":
    main()
