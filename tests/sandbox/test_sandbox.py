import datetime as dt
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest
import requests

from sandbox import Recorded, data, replies

ROOT = Path(__file__).resolve().parents[2]
KOSPI_STOCK = "103140"
KOSDAQ_STOCK = "263750"


def post(sb, path, fields=None, *, creds=True, verify=None):
    body = [("cust_id", sb.cust_id), ("auth_key", sb.auth_key)] if creds else []
    body += list((fields or {}).items()) if isinstance(fields, dict) else list(fields or [])
    return requests.post(sb.url + path, data=body, verify=verify or sb.ca_file, timeout=30)


def results(sb, path, fields=None):
    reply = post(sb, path, fields).json()
    assert reply["success"] is True, reply
    return reply["results"]


def ymd(day):
    return day.strftime("%Y%m%d")


def tick(price):
    for bound, step in ((2_000, 1), (5_000, 5), (20_000, 10), (50_000, 50),
                        (200_000, 100), (500_000, 500)):
        if price < bound:
            return step
    return 1_000


def on_grid(price):
    return price > 0 and price % tick(price) == 0


def limits(base):
    up = base * 13 // 10
    down = -(-base * 7 // 10)
    return down + (-down) % tick(down), up - up % tick(up)


# --- recording and credentials ------------------------------------------------

def test_records_fields_in_sent_order_with_repeats_and_blanks(sandbox):
    fields = [("cust_id", "sandbox-user"), ("auth_key", "sandbox-key"), ("edate", "20230111"),
              ("jcode", KOSPI_STOCK), ("x", ""), ("x", "두번째"), ("sdate", "20230102")]
    post(sandbox, "/stock/m001/hist_info", fields, creds=False)
    post(sandbox, "/stock/m002/code_info")

    assert sandbox.requests == [
        Recorded("/stock/m001/hist_info", fields),
        Recorded("/stock/m002/code_info", [("cust_id", "sandbox-user"), ("auth_key", "sandbox-key")]),
    ]
    assert sandbox.requests[0].content_type == "application/x-www-form-urlencoded"
    assert sandbox.requests[0].payload[0] == ("edate", "20230111")


def test_concurrent_requests_are_all_recorded(sandbox):
    threads = [threading.Thread(target=post, args=(sandbox, "/stock/m002/code_info",
                                                   {"n": str(i)}))
               for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(int(r.form["n"]) for r in sandbox.requests) == list(range(16))


@pytest.mark.parametrize("fields", [
    [("cust_id", "sandbox-user"), ("auth_key", "wrong-key")],
    [("cust_id", "someone"), ("auth_key", "sandbox-key")],
    [("auth_key", "sandbox-key")],
    [("cust_id", "sandbox-user")],
    [],
    [("cust_id", "sandbox-user"), ("auth_key", "sandbox-key"), ("auth_key", "sandbox-key")],
    [("CUST_ID", "sandbox-user"), ("auth_key", "sandbox-key")],
], ids=["wrong key", "wrong id", "no id", "no key", "empty", "key twice", "wrong case"])
def test_bad_credentials_fail_without_echoing_them(sandbox, fields):
    fields = fields + [("jcode", KOSPI_STOCK), ("sdate", "20230102"), ("edate", "20230111")]
    reply = post(sandbox, "/stock/m001/hist_info", fields, creds=False)
    assert reply.status_code == 200
    assert reply.json() == {"success": False, "message": "인증 정보가 올바르지 않습니다"}
    assert "sandbox-key" not in reply.text and "wrong-key" not in reply.text


def test_unknown_path_and_other_methods(sandbox):
    for path in ("/stock/m005/code_info", "/stock/m001/nothing", "/stock/m002/hoga_info", "/"):
        assert post(sandbox, path).json() == {"success": False, "message": "존재하지 않는 API"}
    reply = requests.get(sandbox.url + "/stock/m001/code_info", verify=sandbox.ca_file)
    assert reply.status_code == 405 and reply.json()["success"] is False


# --- scripted replies ---------------------------------------------------------

SCRIPTED = {
    "failure": (replies.failure("점검 중"), 200,
                lambda r: r.json() == {"success": False, "message": "점검 중"}),
    "failure without message": (replies.failure_without_message(), 200,
                                lambda r: r.json() == {"success": False}),
    "empty results": (replies.empty(), 200,
                      lambda r: r.json()["success"] is True and r.json()["results"] == []),
    "null results": (replies.null_results(), 200, lambda r: r.json()["results"] is None),
    "one empty record": (replies.empty_record(), 200, lambda r: r.json()["results"] == [{}]),
    "no results key": (replies.without_results(), 200,
                       lambda r: r.json()["success"] and "results" not in r.json()),
    "no success key": (replies.without_success([{"F16013": "1"}]), 200,
                       lambda r: "success" not in r.json() and r.json()["results"] == [{"F16013": "1"}]),
    "json list": (replies.json_list([1, 2]), 200, lambda r: r.json() == [1, 2]),
    "not json": (replies.not_json(), 200,
                 lambda r: r.headers["Content-Type"].startswith("text/html") and r.text.startswith("<html>")),
    "http 500 with success": (replies.server_error([{"F16013": "005"}]), 500,
                              lambda r: r.json() == {"success": True, "message": "",
                                                     "results": [{"F16013": "005"}]}),
    "records": (replies.records([{"A": 1}, {"B": "둘"}]), 200,
                lambda r: r.json()["results"] == [{"A": 1}, {"B": "둘"}]),
    "raw": (replies.raw(b"\xff\xfe", 503, "application/octet-stream"), 503,
            lambda r: r.content == b"\xff\xfe" and r.headers["Content-Type"] == "application/octet-stream"),
}


@pytest.mark.parametrize("reply, status, check", SCRIPTED.values(), ids=SCRIPTED.keys())
def test_scripted_reply_kinds(sandbox, reply, status, check):
    sandbox.script("/stock/m001/code_info", reply)
    got = post(sandbox, "/stock/m001/code_info")
    assert got.status_code == status
    assert check(got)
    # used up: the next request gets the data again
    assert results(sandbox, "/stock/m001/code_info")


def test_script_scope_count_and_order(sandbox):
    sandbox.script("/stock/m001/code_info", replies.failure("a"), times=2)
    sandbox.script(None, replies.failure("b"))
    sandbox.script("/stock/m003/code_info", lambda rec: replies.failure(rec.form["n"]))

    def message(path, n="0"):
        return post(sandbox, path, {"n": n}).json().get("message")

    assert message("/stock/m003/code_info") == "b"       # the any-path script came first
    assert message("/stock/m003/code_info", "7") == "7"
    assert message("/stock/m001/code_info") == "a"
    assert message("/stock/m001/code_info") == "a"
    assert message("/stock/m001/code_info") == ""        # data again
    assert len(sandbox.requests) == 5                    # scripted requests are recorded too

    sandbox.script(None, replies.empty(), times=None)
    assert all(post(sandbox, "/stock/m002/code_info").json()["results"] == [] for _ in range(3))
    sandbox.clear()
    assert sandbox.requests == [] and results(sandbox, "/stock/m002/code_info")


def test_script_rejects_zero_times(sandbox):
    with pytest.raises(ValueError):
        sandbox.script(None, replies.empty(), times=0)


# --- directories --------------------------------------------------------------

def _isin_ok(isin):
    digits = "".join(str(int(ch, 36)) for ch in isin[:-1])
    total = sum(int(d) * 2 // 10 + int(d) * 2 % 10 if i % 2 == 0 else int(d)
                for i, d in enumerate(reversed(digits)))
    return len(isin) == 12 and (10 - total % 10) % 10 == int(isin[-1])


def test_stock_directories(sandbox):
    kospi = {r["F16013"]: r for r in results(sandbox, "/stock/m001/code_info")}
    kosdaq = {r["F16013"]: r for r in results(sandbox, "/stock/m003/code_info")}

    assert set(kospi) & set(kosdaq) == {data.DUAL_CODE}
    assert kospi[data.ETF_CODE]["F34501"] == "EF"
    assert kospi[data.ADMIN_CODE]["F18070"] == 50
    assert kospi[data.NO_TYPE_CODE]["F34501"] is None
    assert kosdaq[data.FOREIGN_CODE]["F34501"] == "FS"
    assert max(r["F16002"].count(" ") for r in kospi.values()) >= 3
    for row in list(kospi.values()) + list(kosdaq.values()):
        assert {"F16012", "F16013", "F16002", "F16004", "F34501", "F18070"} < set(row)
        assert _isin_ok(row["F16012"]), row["F16012"]
        assert isinstance(row["F18070"], int)
    isins = [r["F16012"] for r in kospi.values()]
    assert isins != sorted(isins)            # the package has to sort them itself


def test_index_directories(sandbox):
    for path, market in (("/stock/m002/code_info", data.KOSPI), ("/stock/m004/code_info", data.KOSDAQ)):
        rows = results(sandbox, path)
        assert [r["F16013"] for r in rows] == data.index_codes(market)
        assert "1" in data.index_codes(market)
        assert any(r["F16002"].count(" ") >= 2 for r in rows)


# --- daily series -------------------------------------------------------------

def _all_stocks():
    return [(code, path) for code in data.stock_codes()
            for path in (["/stock/m001"] if code in data.stock_codes(data.KOSPI) else ["/stock/m003"])]


@pytest.mark.parametrize("code, segment", _all_stocks())
def test_daily_prices_follow_grid_and_limits(sandbox, code, segment):
    rows = results(sandbox, f"{segment}/hist_info",
                   {"jcode": code, "sdate": "20000101", "edate": ymd(data.today())})
    rows.sort(key=lambda r: r["F12506"])
    assert [r["F12506"] for r in rows] == [ymd(d) for d in data.trading_days() if not data.halted(code, d)]
    prev = None
    for r in rows:
        o, h, l, c = r["F30704"], r["F30705"], r["F30706"], r["F30700"]
        base = c - r["F30701"]
        if prev is not None:
            expected = prev // data.SPLIT_RATIO if r["F16073"] == "99" else prev
            assert base == expected
        down, up = limits(base)
        assert all(on_grid(p) for p in (o, h, l, c)), r
        assert down <= l <= min(o, c) <= max(o, c) <= h <= up, r
        kind = 1 if c == up else 4 if c == down else 2 if c > base else 3 if c == base else 5
        assert r["F15006"] == kind and r["F30703"] == str(kind)
        assert r["F15023"] >= r["F15015"] * l and r["F15023"] <= r["F15015"] * h
        assert r["F15028"] == c * r["F16143"]
        prev = c
    kinds = {r["F15006"] for r in rows}
    assert {1, 4} <= kinds


def test_split_stock_adjusted_and_actual_columns(sandbox):
    split = data.split_date()
    rows = results(sandbox, "/stock/m001/hist_info",
                   {"jcode": data.SPLIT_CODE, "sdate": ymd(split - dt.timedelta(days=10)),
                    "edate": ymd(split + dt.timedelta(days=10))})
    by_day = {r["F12506"]: r for r in rows}
    assert by_day[ymd(split)]["F16073"] == "99"
    for day, r in by_day.items():
        pairs = [(r[a], r[b]) for a, b in (("F15009", "F30704"), ("F15010", "F30705"),
                                           ("F15011", "F30706"), ("F15001", "F30700"))]
        if day < ymd(split):
            assert all(adj * data.SPLIT_RATIO == actual for adj, actual in pairs)
        else:
            assert all(adj == actual for adj, actual in pairs)
    shares = {r["F16143"] for d, r in by_day.items() if d < ymd(split)}
    assert {s * data.SPLIT_RATIO for s in shares} == {r["F16143"] for d, r in by_day.items()
                                                     if d >= ymd(split)}


DAILY_PATHS = [
    ("/stock/m001/hist_info", KOSPI_STOCK, str),
    ("/stock/m003/mass_hist_info", KOSDAQ_STOCK, int),
    ("/stock/m001/short_hist_info", KOSPI_STOCK, str),
    ("/stock/m003/loan_hist_info", KOSDAQ_STOCK, int),
    ("/stock/m001/credit_hist_info", KOSPI_STOCK, int),
    ("/stock/m002/hist_info", "1", int),
    ("/stock/m004/invest_hist_info", "203", str),
]


@pytest.mark.parametrize("path, code, date_type", DAILY_PATHS)
def test_daily_endpoints_answer_the_date_range(sandbox, path, code, date_type):
    rows = results(sandbox, path, {"jcode": code, "sdate": "20230102", "edate": "20230111"})
    dates = [r["F12506"] for r in rows]
    assert all(type(d) is date_type for d in dates)
    assert sorted(str(d) for d in dates) == [ymd(d) for d in data.trading_days("20230102", "20230111")]
    assert all(r["F16013"] == code for r in rows)
    for sdate, edate in (("20230107", "20230108"), ("20230111", "20230102"), ("19990101", "19991231")):
        assert results(sandbox, path, {"jcode": code, "sdate": sdate, "edate": edate}) == []


def test_block_short_lend_margin_are_consistent(sandbox):
    span = {"jcode": KOSPI_STOCK, "sdate": "20220101", "edate": "20221231"}
    daily = {r["F12506"]: r for r in results(sandbox, "/stock/m001/hist_info", span)}
    for r in results(sandbox, "/stock/m001/mass_hist_info", span):
        d = daily[str(r["F12506"])]
        assert r["F15015"] == d["F15015"] == r["F33371"] + r["F33372"] + r["F33373"]
        assert r["F33371"] == r["F30600"] + r["F30601"]
        assert r["F33372"] == r["F15292"] + r["F30696"]
        assert r["F33373"] == r["F15041"] + r["F30718"] + r["F15085"]
    for r in results(sandbox, "/stock/m001/short_hist_info", span):
        assert 0 <= r["F33094"] <= r["F15015"] == daily[r["F12506"]]["F15015"]
        assert r["F33291"] == (r["F33095"] // r["F33094"] if r["F33094"] else 0)
        assert isinstance(r["F19298"], float)
    for r in results(sandbox, "/stock/m001/loan_hist_info", span):
        assert r["F14212"] == r["F31813"] + r["F34929"] - r["F34930"] == r["F31813"] + r["F14214"]
        assert isinstance(r["F14216"], int)
    margin = results(sandbox, "/stock/m001/credit_hist_info", span)
    assert [r["F12506"] for r in margin] == sorted((r["F12506"] for r in margin), reverse=True)
    for r in margin:
        assert r["F14218"] == r["F34529"] - r["F34531"]
        assert r["F14221"] == r["F34523"] - r["F34525"]


def test_index_investor_nets_add_up(sandbox):
    rows = results(sandbox, "/stock/m002/invest_hist_info",
                   {"jcode": "1", "sdate": "20230102", "edate": "20230131"})
    assert [r["F12506"] for r in rows] == sorted((r["F12506"] for r in rows), reverse=True)
    for r in rows:
        for fam in ("F06508", "F06511"):
            assert sum(r[f"{fam}_{t}"] for t in ("08", "10", "11", "09")) == 0
            assert r[f"{fam}_08"] == sum(r[f"{fam}_{t:02d}"] for t in (1, 2, 3, 4, 5, 6, 13, 7))
            assert r[f"{fam}_11"] == r[f"{fam}_14"] + r[f"{fam}_15"]


@pytest.mark.parametrize("path, fields, message", [
    ("/stock/m001/hist_info", {"sdate": "20230102", "edate": "20230111"}, "jcode"),
    ("/stock/m001/hist_info", {"jcode": KOSPI_STOCK, "sdate": "2023-01-02", "edate": "20230111"}, "sdate"),
    ("/stock/m002/hist_info", {"jcode": "1", "sdate": "20230102"}, "edate"),
    ("/stock/m001/tick_info", {"jcode": KOSPI_STOCK, "dcnt": "ten", "order": "DESC"}, "dcnt"),
    ("/stock/m001/tick_info", {"jcode": KOSPI_STOCK, "dcnt": "10", "order": "desc"}, "order"),
    ("/stock/m003/intra_date", {"jcode": KOSDAQ_STOCK}, "edate"),
])
def test_malformed_payload_is_a_service_failure(sandbox, path, fields, message):
    reply = post(sandbox, path, fields).json()
    assert reply["success"] is False and message in reply["message"]


@pytest.mark.parametrize("path, fields", [
    ("/stock/m001/hist_info", {"jcode": "999999", "sdate": "20230102", "edate": "20230111"}),
    ("/stock/m001/hist_info", {"jcode": KOSDAQ_STOCK, "sdate": "20230102", "edate": "20230111"}),
    ("/stock/m004/hist_info", {"jcode": "13", "sdate": "20230102", "edate": "20230111"}),
    ("/stock/m001/hoga_info", {"jcode": KOSDAQ_STOCK}),
    ("/stock/m001/tick_info", {"jcode": KOSPI_STOCK, "dcnt": "0", "order": "ASC"}),
    ("/stock/m001/intra_date", {"jcode": KOSPI_STOCK, "edate": "20230107"}),
])
def test_unknown_codes_and_empty_selections_answer_no_rows(sandbox, path, fields):
    assert results(sandbox, path, fields) == []


# --- intraday -----------------------------------------------------------------

def test_order_book_one_record_and_two_for_dual_listing(sandbox):
    (book,) = results(sandbox, "/stock/m001/hoga_info", {"jcode": KOSPI_STOCK})
    assert len(book) == 47           # 46 fields and one extra
    assert book["F16013"] == KOSPI_STOCK
    close = data.daily_rows(KOSPI_STOCK, data.today())[0]["CLOSE_NOTADJ"]
    asks = [book[f"F{14500 + n}"] for n in range(1, 11)]
    bids = [book[f"F{14530 + n}"] for n in range(1, 11)]
    assert bids[0] == close < asks[0]
    assert asks == sorted(asks) and bids == sorted(bids, reverse=True)
    assert book["F14565"] == sum(book[f"F{14510 + n}"] for n in range(1, 11))
    for segment in ("/stock/m001", "/stock/m003"):
        assert len(results(sandbox, f"{segment}/hoga_info", {"jcode": data.DUAL_CODE})) == 2


@pytest.mark.parametrize("order", ["ASC", "DESC"])
def test_ticks_select_by_count_and_order(sandbox, order):
    rows = results(sandbox, "/stock/m003/tick_info", {"jcode": KOSDAQ_STOCK, "dcnt": "25", "order": order})
    serials = [r["F16604"] for r in rows]
    everything = data.stock_ticks(KOSDAQ_STOCK)
    chosen = everything[:25] if order == "ASC" else everything[-25:]
    assert sorted(serials) == [t["SERIAL"] for t in chosen]
    assert serials != sorted(serials)            # served out of order
    if order == "DESC":
        close = data.daily_rows(KOSDAQ_STOCK, data.today())[0]["CLOSE_NOTADJ"]
        last = max(rows, key=lambda r: r["F16604"])
        assert last["F30612"] == 31000000 and last["F30613"] == close


def test_stock_bars_cover_the_day(sandbox):
    day = data.daily_rows(KOSPI_STOCK, data.today())[0]
    bars = results(sandbox, "/stock/m001/intra_info", {"jcode": KOSPI_STOCK})
    assert len(bars) == 2340
    assert (bars[0]["F20004_01"], bars[-1]["F20004_01"]) == (9001000, 15300000)
    assert bars[0]["F20005_01"] == day["OPEN_NOTADJ"] and bars[-1]["F20008_01"] == day["CLOSE_NOTADJ"]
    assert max(b["F20006_01"] for b in bars) == day["HIGH_NOTADJ"]
    assert min(b["F20007_01"] for b in bars) == day["LOW_NOTADJ"]
    assert all(on_grid(b[f"F2000{k}_01"]) for b in bars for k in (5, 6, 7, 8))

    past = data.trading_days(end=data.today())[-20]
    minutes = results(sandbox, "/stock/m001/intra_date", {"jcode": KOSPI_STOCK, "edate": ymd(past)})
    assert len(minutes) == 390 and {m["F20044_02"] for m in minutes} == {ymd(past)}
    assert minutes[0]["F20004_02"] == 15300000 and minutes[-1]["F20004_02"] == 9010000


def test_index_bars_and_ticks(sandbox):
    bars = results(sandbox, "/stock/m004/intra_info", {"jcode": "1"})
    assert len(bars) == 2340 and isinstance(bars[0]["F20005_01"], float)
    ticks = results(sandbox, "/stock/m004/tick_info", {"jcode": "1"})
    times = [t["F30531"] for t in ticks]
    assert 31000000 in times and min(times) == 8400000 and times != sorted(times)
    close = data.index_daily_rows(data.KOSDAQ, "1", data.today())[0]["CLOSE"]
    assert next(t for t in ticks if t["F30531"] == 31000000)["F15313"] == close


# --- fixtures and entry point -------------------------------------------------

def test_fixture_points_clients_at_the_sandbox(sandbox):
    assert os.environ["REQUESTS_CA_BUNDLE"] == sandbox.ca_file
    assert os.environ["ORDANE_CUST_ID"] == sandbox.cust_id
    reply = requests.post(sandbox.url + "/stock/m002/code_info",
                          data={"cust_id": os.environ["ORDANE_CUST_ID"],
                                "auth_key": os.environ["ORDANE_AUTH_KEY"]})
    assert reply.json()["success"] is True


def test_untrusted_server_is_refused(sandbox, untrusted_server):
    assert untrusted_server.url != sandbox.url
    with pytest.raises(requests.exceptions.SSLError):
        requests.post(untrusted_server.url + "/stock/m001/code_info", data={}, timeout=10)
    assert post(untrusted_server, "/stock/m001/code_info",
                verify=untrusted_server.ca_file).json()["success"] is True


def test_module_entry_prints_exports_and_serves():
    proc = subprocess.Popen([sys.executable, "-m", "sandbox"], cwd=ROOT, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        env = {}
        for _ in range(4):
            name, _, value = proc.stdout.readline().strip().removeprefix("export ").partition("=")
            env[name] = value
        assert env["ORDANE_API_URL"].startswith("https://127.0.0.1:")
        reply = requests.post(env["ORDANE_API_URL"] + "/stock/m001/code_info",
                              data={"cust_id": env["ORDANE_CUST_ID"], "auth_key": env["ORDANE_AUTH_KEY"]},
                              verify=env["REQUESTS_CA_BUNDLE"], timeout=30)
        assert reply.json()["success"] is True
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    assert proc.returncode == 0
    assert not Path(env["REQUESTS_CA_BUNDLE"]).exists()
