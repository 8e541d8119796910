"""sum_investor_stocks for both markets end to end over the sandbox, against a
plain requests + pandas client that sends the same two requests and shapes and
stacks the replies the same way, in the same process.

The two replies (every listed stock of each market, 91 investor and period
columns plus the fields the list leaves out) are made once and served as-is,
so both clients pay the same server cost and the ratio shows the client side.
"""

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

from sandbox import replies, service, sums  # noqa: E402
from sandbox.server import Sandbox  # noqa: E402

START, END = "20240102", "20240105"
PATHS = ("/stock/m001/rank_invest_date", "/stock/m003/rank_invest_date")
PAYLOAD = {"criteria_code": "F06508_08", "sort_code": "0", "sdate": START, "edate": END}

# The plain client's own column table: field code, output name, dtype.
COLUMNS = [("F16013", "SYMBOL", "string"), ("SDATE", "START_DATE", "string"), ("EDATE", "END_DATE", "string")] + [
    (code, name, np.int64) for name, code in sums.INVESTOR]


def plain_client(base_url, cust_id, auth_key):
    frames = []
    for path in PATHS:
        form = {"cust_id": cust_id, "auth_key": auth_key, **PAYLOAD}
        reply = requests.post(base_url + path, data=form, timeout=(10, 60)).json()
        if not reply["success"]:
            raise Exception(reply.get("message"))
        df = pd.DataFrame(reply["results"])
        if df.empty:
            raise ValueError("데이터 없음")
        df = df.rename(columns={code: name for code, name, _ in COLUMNS})
        df = df.astype({name: t for _, name, t in COLUMNS})
        frames.append(df[[name for _, name, _ in COLUMNS]].sort_values("SYMBOL").reset_index(drop=True))
    return pd.concat(frames).sort_values("SYMBOL").reset_index(drop=True)


def main(repeat=15):
    with Sandbox() as sb:
        os.environ["REQUESTS_CA_BUNDLE"] = sb.ca_file
        os.environ["ORDANE_CUST_ID"] = sb.cust_id
        os.environ["ORDANE_AUTH_KEY"] = sb.auth_key
        import ordane.data._core_ as core
        from ordane.data.stock.sum import sum_investor_stocks

        core.API_URL = sb.url
        for path in PATHS:
            sb.script(path, replies.records(service.answer(path, PAYLOAD)), times=None)

        ours = sum_investor_stocks(START, END)
        plain = plain_client(sb.url, sb.cust_id, sb.auth_key)
        pd.testing.assert_frame_equal(ours, plain)

        ours_time, plain_time = interleaved(lambda: sum_investor_stocks(START, END),
                                            lambda: plain_client(sb.url, sb.cust_id, sb.auth_key), repeat)
        report(f"sum_investor_stocks, both markets ({ours.shape[0]:,} x {ours.shape[1]})", ours_time, plain_time)

if __name__ == "__main__":
    main()
