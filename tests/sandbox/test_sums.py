"""The sandbox's whole-market endpoints: shapes, consistency, form checks."""

import pytest
import requests

from sandbox import data, sums

PERIOD = {"sdate": "20240102", "edate": "20240105"}


def answer(sb, path, fields):
    body = {"cust_id": sb.cust_id, "auth_key": sb.auth_key, **fields}
    return requests.post(sb.url + path, data=body, verify=sb.ca_file, timeout=60).json()


def test_investor_replies_cover_the_market_and_add_up(sandbox):
    reply = answer(sandbox, "/stock/m003/rank_invest_date",
                   {"criteria_code": "F06508_08", "sort_code": "0", **PERIOD})
    records = reply["results"]
    assert len(records) == sums.LISTED[data.KOSDAQ] and len({r["F16013"] for r in records}) == len(records)
    assert len(records[0]) == 1 + 3 + 88 + 2          # rank, symbol and period, table, nets of all
    nets = [r["F06508_08"] for r in records]
    assert nets == sorted(nets, reverse=True)
    for r in records[:50]:
        for family in ("F06507", "F06505", "F06510", "F06509"):
            parts = [r[f"{family}_{c}"] for c in ("01", "02", "03", "04", "05", "06", "13", "07")]
            assert r[f"{family}_08"] == sum(parts)
            assert r[f"{family}_11"] == r[f"{family}_14"] + r[f"{family}_15"]
            assert r[f"{family}_12"] == sum(r[f"{family}_{c}"] for c in ("08", "10", "11", "09"))
        assert r["F06507_12"] == r["F06505_12"]          # every share bought was sold
        assert r["F06508_10"] == r["F06507_10"] - r["F06505_10"]
    today = answer(sandbox, "/stock/m001/rank_invest", {"criteria_code": "F06508_08", "sort_code": "1"})["results"]
    assert "SDATE" not in today[0] and [r["F06508_08"] for r in today] == sorted(r["F06508_08"] for r in today)


def test_directory_stocks_sum_their_daily_series(sandbox):
    code = data.stock_codes(data.KOSPI)[0]
    short = {r["F16013"]: r for r in answer(sandbox, "/stock/m001/rank_short_date",
                                            {"criteria_code": "F33094", **PERIOD})["results"]}
    daily = data.short_rows(code, PERIOD["sdate"], PERIOD["edate"])
    assert short[code]["F33094"] == sum(r["SHORT_VOLUME"] for r in daily)
    block = answer(sandbox, "/stock/m001/rank_mass_date", {"criteria_code": "F33368", **PERIOD})["results"]
    for r in block:
        assert r["F33371"] == r["F30600"] + r["F30601"]
        assert r["F33373"] == r["F15041"] + r["F30718"] + r["F15085"]
        assert r["F33368"] == r["F30601"] + r["F30696"] + r["F15085"] > 0
        assert isinstance(r["SDATE"], int)


def test_member_firms_differ_between_markets(sandbox):
    kospi, kosdaq = ({r["BRKCODE"]: r for r in answer(sandbox, f"/stock/{m}/member_date",
                                                       {"criteria_code": "BRKBUYVOL", **PERIOD})["results"]}
                     for m in ("m001", "m003"))
    assert sums.ONLY_KOSPI_FIRM in kospi and sums.ONLY_KOSPI_FIRM not in kosdaq
    assert sums.ONLY_KOSDAQ_FIRM in kosdaq and sums.ONLY_KOSDAQ_FIRM not in kospi
    assert kospi[sums.NAMELESS_FIRM]["KORBRKNAME"] is None and kosdaq[sums.NAMELESS_FIRM]["KORBRKNAME"]


def test_index_investor_today(sandbox):
    (record,) = answer(sandbox, "/stock/m004/invest_basic_info", {"jcode": "1"})["results"]
    (row,) = data.index_investor_rows(data.KOSDAQ, "1", data.today(), data.today())
    assert record["F06508_08"] == row["VOLUME_NET_INS"] and record["F16013"] == "1"
    assert answer(sandbox, "/stock/m004/invest_basic_info", {"jcode": "999"})["results"] == []


@pytest.mark.parametrize("path, fields, message", [
    ("/stock/m001/member_date", {"criteria_code": "F33094", **PERIOD}, "criteria_code 값이 올바르지 않습니다"),
    ("/stock/m001/rank_invest", {"criteria_code": "F06508_08"}, "필수 입력값이 없습니다: sort_code"),
    ("/stock/m003/rank_invest_date", {"criteria_code": "F06508_08", "sort_code": 0.0, **PERIOD},
     "sort_code 값은 0 또는 1 이어야 합니다"),
    ("/stock/m003/rank_short_date", {"criteria_code": "F33094", "sdate": "20240102"}, "필수 입력값이 없습니다: edate"),
])
def test_form_checks(sandbox, path, fields, message):
    reply = answer(sandbox, path, fields)
    assert reply == {"success": False, "message": message}


def test_range_without_trading_days_answers_no_rows(sandbox):
    reply = answer(sandbox, "/stock/m001/rank_short_date",
                   {"criteria_code": "F33094", "sdate": "20240105", "edate": "20240102"})
    assert reply["success"] is True and reply["results"] == []
