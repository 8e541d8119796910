"""call_api end to end over the sandbox, and format_columns alone, against a
plain requests + pandas client doing the same steps in the same process.

Cases: 1,000 and 100,000 daily-price records, 200,000 stock ticks and 200,000
one-minute bars, each with the column list and sort key that the data
function itself passes (captured from daily_stock, trade_stock and
intra_stock), over records shaped by the sandbox's own service and repeated
to size. Peak memory of one 100,000-record call is measured in fresh child
processes (the high-water resident size above the level just before the call).
"""

import datetime
import json
import os
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

import pandas as pd
import requests

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
if str(HERE.parent) not in sys.path:
    sys.path.append(str(HERE.parent))  # for `sandbox`; the installed package still comes first
from timing import report  # noqa: E402  (ratio = ordane / plain time; the speed-up in brackets)

from sandbox import data, replies, service  # noqa: E402
from sandbox.server import Sandbox  # noqa: E402

DT, TM = datetime.datetime, datetime.time


def capture(module, func, *args):
    """The request a data function makes: path, payload, column list, sort key."""
    seen = {}
    real = module.call_api

    def spy(url, payload={}, column_info=None, sort_key=None, *rest, **kwargs):
        seen.update(url=url, payload=dict(payload), column_info=column_info, sort_key=sort_key)
        return real(url, payload, column_info, sort_key, *rest, **kwargs)

    module.__dict__["call_api"] = spy
    try:
        func(*args)
    finally:
        module.__dict__["call_api"] = real
    return seen


def scaled(template, rows, vary):
    """`rows` records cycling over `template`, each changed by vary(record, i)."""
    out = []
    for i in range(rows):
        record = dict(template[i % len(template)])
        vary(record, i)
        out.append(record)
    return out


def daily_case(rows, request):
    template = service.answer(request["url"], request["payload"])
    start = datetime.date(1990, 1, 1)

    def vary(record, i):  # newest first, as the service sends them
        record["F12506"] = (start + datetime.timedelta(days=(rows - i) % 20_000)).strftime("%Y%m%d")

    return scaled(template, rows, vary)


def tick_case(rows, request):
    template = service.answer(request["url"], request["payload"])
    serial = next(s for s, o, _ in request["column_info"] if o == "SERIAL")
    clock = next(s for s, o, _ in request["column_info"] if o == "TIME")

    def vary(record, i):
        record[serial] = i + 1
        second = 9 * 3600 + i * 23400 // rows
        record[clock] = (second // 3600 * 10000 + second // 60 % 60 * 100 + second % 60) * 100

    records = scaled(template, rows, vary)
    random.Random(1).shuffle(records)  # the service answers ticks out of order
    return records


def bar_case(rows, request):
    template = service.answer(request["url"], request["payload"])
    fields = {o: s for s, o, _ in request["column_info"] if s}
    first = datetime.date(2020, 1, 1)

    def vary(record, i):  # 390 one-minute bars a day, newest first
        k = rows - 1 - i
        minute = 9 * 60 + k % 390 + 1
        record[fields["DATE"]] = (first + datetime.timedelta(days=k // 390)).strftime("%Y%m%d")
        record[fields["DATETIME"]] = (minute // 60 * 10000 + minute % 60 * 100) * 100

    return scaled(template, rows, vary)


def plain_shape(df, column_info, sort_key):
    """format_columns' steps written directly in pandas."""
    work = df.rename(columns={s: o for s, o, _ in column_info if s != ""})
    for s, o, _ in column_info:
        if s == "":
            work[o] = None
    casts = {}
    for _, name, kind in column_info:
        if kind is DT and name == "DATE":
            work["DATE"] = pd.to_datetime(work["DATE"].astype(str))
        elif kind is DT and name == "DATETIME":
            if "DATE" in work.columns:
                if pd.api.types.is_string_dtype(work["DATE"]):
                    work["DATE"] = pd.to_datetime(work["DATE"])
                date_text = pd.to_datetime(work["DATE"].astype(str)).dt.strftime("%Y%m%d")
                time_text = (work["DATETIME"] // 100).astype(str).str.pad(6, fillchar="0")
                work["DATETIME"] = pd.to_datetime(date_text + time_text, format="%Y%m%d%H%M%S")
            else:
                time_text = (work["DATETIME"] // 100).astype(str).str.pad(6, fillchar="0")
                work["DATETIME"] = pd.to_datetime(time_text, format="%H%M%S")
        elif kind is TM:
            work["TIME"] = work["DATETIME"].dt.time
        else:
            casts[name] = kind
    for name in casts:
        if name not in work.columns:
            work[name] = None
    work = work.astype(casts)[[o for _, o, _ in column_info]]
    if sort_key is not None:
        work = work.sort_values(sort_key)
    return work.reset_index(drop=True)


def plain_call(base_url, path, form, column_info, sort_key):
    reply = requests.post(base_url + path, data=form, timeout=(10, 60)).json()
    if not reply["success"]:
        raise Exception(reply.get("message"))
    df = pd.DataFrame(reply["results"])
    if df.empty:
        raise ValueError("데이터 없음")
    return plain_shape(df, column_info, sort_key)


def timed(func, repeat):
    samples = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        func()
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples)


def requests_of(sb):
    """The requests of daily_stock, trade_stock and intra_stock (1-minute bars of a past day)."""
    from ordane.data.stock import daily, intra

    code = data.stock_codes(data.KOSPI)[0]
    end = data.today()
    past = end - datetime.timedelta(days=7)
    while past.weekday() >= 5:
        past -= datetime.timedelta(days=1)
    return {
        "daily": capture(daily, daily.daily_stock, code, end - datetime.timedelta(days=365), end),
        "ticks": capture(intra, intra.trade_stock, code, 100),
        "bars": capture(intra, intra.intra_stock, code, past.strftime("%Y%m%d")),
    }


CASES = [("daily prices", "daily", daily_case, 1_000), ("daily prices", "daily", daily_case, 100_000),
         ("stock ticks", "ticks", tick_case, 200_000), ("one-minute bars", "bars", bar_case, 200_000)]

CHILD = r"""
import json, os, sys
import pandas as pd, requests
sys.path.insert(0, {here!r})
import bench_call_api as b
from ordane.data import _core_
args = json.loads(sys.argv[1])
_core_.API_URL = args["url"]
info = [tuple(e) for e in args["info"]]
info = [(s, o, b.TYPES[t]) for s, o, t in info]
def ours():
    return _core_.call_api(args["path"], args["payload"], info, args["sort_key"])
def plain():
    form = dict(cust_id=os.environ["ORDANE_CUST_ID"], auth_key=os.environ["ORDANE_AUTH_KEY"], **args["payload"])
    return b.plain_call(args["url"], args["path"], form, info, args["sort_key"])
run = ours if args["which"] == "ours" else plain
_core_.call_api("/stock/m001/code_info")  # warm: imports, the first connection, caches
def status(name):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(name + ":"))
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # resets the high-water mark (it is kept across exec)
before = status("VmRSS")
df = run()
peak = status("VmHWM")
print(json.dumps({{"added": peak - before, "result": int(df.memory_usage(deep=True).sum())}}))
"""


def type_name(t):
    return {DT: "datetime", TM: "time"}.get(t, t if isinstance(t, str) else t.__name__)


def _types():
    import numpy as np
    return {"datetime": DT, "time": TM, "string": "string", "int64": np.int64, "float64": np.float64}


TYPES = _types()


def peak_memory(sb, path, payload, info, sort_key):
    out = {}
    for which in ("ours", "plain"):
        args = {"url": sb.url, "path": path, "payload": payload, "sort_key": sort_key, "which": which,
                "info": [(s, o, type_name(t)) for s, o, t in info]}
        code = CHILD.format(here=str(HERE))
        proc = subprocess.run([sys.executable, "-c", code, json.dumps(args)], capture_output=True, text=True,
                              env=os.environ, cwd=str(HERE))
        if proc.returncode:
            raise RuntimeError(proc.stderr)
        out[which] = json.loads(proc.stdout.strip().splitlines()[-1])
    return out


def main():
    with Sandbox() as sb:
        os.environ["REQUESTS_CA_BUNDLE"] = sb.ca_file
        os.environ["ORDANE_CUST_ID"] = sb.cust_id
        os.environ["ORDANE_AUTH_KEY"] = sb.auth_key
        os.environ["ORDANE_API_URL"] = sb.url
        from ordane.data import _core_

        _core_.API_URL = sb.url
        reqs = requests_of(sb)
        form_of = lambda payload: {"cust_id": sb.cust_id, "auth_key": sb.auth_key, **payload}  # noqa: E731
        for label, name, make, rows in CASES:
            req = reqs[name]
            records = make(rows, req)
            path, payload, info, key = req["url"], req["payload"], req["column_info"], req["sort_key"]
            sb.clear()
            sb.script(path, replies.records(records), times=None)
            ours = _core_.call_api(path, payload, info, key)
            plain = plain_call(sb.url, path, form_of(payload), info, key)
            pd.testing.assert_frame_equal(ours, plain)
            repeat = 15 if rows <= 1_000 else 5
            t_ours, t_plain = [], []
            for _ in range(repeat):  # interleaved, so drifts hit both alike
                t_ours.append(timed(lambda: _core_.call_api(path, payload, info, key), 1))
                t_plain.append(timed(lambda: plain_call(sb.url, path, form_of(payload), info, key), 1))
            size = len(replies.records(records).body) / 1e6
            report(f"call_api {label}, {rows:,} rows ({size:.0f} MB)", statistics.median(t_ours),
                   statistics.median(t_plain))

            raw = pd.DataFrame(records)
            pd.testing.assert_frame_equal(_core_.format_columns(raw, info, key), plain_shape(raw, info, key))
            f_ours, f_plain = [], []
            for _ in range(repeat + 4):
                f_ours.append(timed(lambda: _core_.format_columns(raw, info, key), 1))
                f_plain.append(timed(lambda: plain_shape(raw, info, key), 1))
            report(f"format_columns {label}, {rows:,} rows", statistics.median(f_ours), statistics.median(f_plain))

            if name == "daily" and rows == 100_000:
                mem = peak_memory(sb, path, payload, info, key)
                o, p = mem["ours"]["added"], mem["plain"]["added"]
                print(f"{'peak memory, one call of ' + format(rows, ',') + ' daily rows':<48} ordane {o / 1e6:7.0f} MB"
                      f"   pandas {p / 1e6:7.0f} MB   ratio {o / p:5.2f}   (result {mem['ours']['result'] / 1e6:.0f} MB)")


if __name__ == "__main__":
    main()
