"""Whole-market replies: period sums per member firm and per stock, and the
investor tables of every listed stock and of a sector index.

A market's listing is its directory stocks (``data.stocks``) followed by
generated listings up to ``LISTED`` codes, so an investor reply carries a full
market's worth of rows. Directory stocks take their figures from their daily
series (block trades, short selling, volume and value summed over the trading
days of the range); generated listings get seeded figures of the same shape.
Rows are dictionaries keyed by the package's output column names, in the order
the service answers them (ranked by the criterion, largest first), so tests can
compute expected frames without HTTP.

============================  ============  ===============================
path                           dates sent    rows
============================  ============  ===============================
``member_date`` (m001/m003)    text          one per member firm of the market
``rank_mass_date``             integer       listings with block trades
``rank_short_date``            text          every listing
``rank_invest_date``           text          every listing
``rank_invest``                -             every listing, today's figures
``invest_basic_info``          -             one, today's nets of the index
(m002/m004)
============================  ============  ===============================

A range without trading days answers no rows; ``criteria_code`` must name one
of the endpoint's figures and ``sort_code`` (investor tables) be "0" (largest
first) or "1". Member firms: ``ONLY_KOSPI_FIRM`` and ``ONLY_KOSDAQ_FIRM`` trade
in one market only; ``NAMELESS_FIRM`` comes without its Korean name in the
KOSPI reply.
"""

from __future__ import annotations

import datetime as dt
import functools
import random
from dataclasses import dataclass

from . import data
from .fields import (INVESTOR_CODES, INVESTOR_INDEX, ServiceError, date_int, date_range, date_text, index_code, record,
                     require)

LISTED = {data.KOSPI: 950, data.KOSDAQ: 1750}

# Investor groups: the leaves that trade, and the totals built from them.
_INS_PARTS = ("INS_SEC", "INS_INS", "INS_ASM", "INS_BNK", "INS_OTH", "INS_PNS", "INS_PEF", "INS_ETC")
_LEAVES = _INS_PARTS + ("IND", "FOR_REG", "FOR_ETC", "ETC")
_LEAF_WEIGHT = {"IND": 6.0, "FOR_REG": 2.0, "FOR_ETC": 0.1, "ETC": 0.4, "INS_SEC": 0.6, "INS_INS": 0.1,
                "INS_ASM": 0.2, "INS_BNK": 0.03, "INS_OTH": 0.02, "INS_PNS": 0.3, "INS_PEF": 0.1, "INS_ETC": 0.01}
_FAMILIES = (("VOLUME", "BUY", "F06507"), ("VOLUME", "SELL", "F06505"), ("VOLUME", "NET", "F06508"),
             ("AMOUNT", "BUY", "F06510"), ("AMOUNT", "SELL", "F06509"), ("AMOUNT", "NET", "F06511"))
# output column -> field code, in table order (no net figure for all investors)
INVESTOR = [(f"{measure}_{side}_{t}", f"{family}_{code}")
            for measure, side, family in _FAMILIES
            for t, code in INVESTOR_CODES.items() if not (side == "NET" and t == "ALL")]
# ... plus the net of all investors, which the service also sends
_INVESTOR_EXTRA = [("VOLUME_NET_ALL", "F06508_12"), ("AMOUNT_NET_ALL", "F06511_12")]

SYMBOL = [("SYMBOL", "F16013")]
PERIOD = [("START_DATE", "SDATE"), ("END_DATE", "EDATE")]
BROKER = [("BROKER", "BRKCODE"), ("START_DATE", "SDATE"), ("END_DATE", "EDATE"),
          ("BROKER_NAME", "KORBRKNAME"), ("BROKER_NAME_EN", "BRKNAMEE"),
          ("BROKER_VOLUME_BUY", "BRKBUYVOL"), ("BROKER_AMOUNT_BUY", "BRKBUYAMT"),
          ("BROKER_VOLUME_SELL", "BRKSELLVOL"), ("BROKER_AMOUNT_SELL", "BRKSELLAMT")]
BLOCK = SYMBOL + PERIOD + [
    ("PREHOUR_SUM", "F33371"), ("REGULAR_SUM", "F33372"), ("POSTHOUR_SUM", "F33373"),
    ("PREHOUR_CLOSING", "F30600"), ("REGULAR", "F15292"), ("POSTHOUR_CLOSING", "F15041"),
    ("POSTHOUR_SINGLE", "F30718"), ("PREHOUR_BLOCK", "F30601"), ("REGULAR_BLOCK", "F30696"),
    ("POSTHOUR_BLOCK", "F15085"), ("BLOCK_TOTAL", "F33368")]
SHORT = SYMBOL + PERIOD + [("VOLUME", "F15015"), ("AMOUNT", "F15023"),
                           ("SHORT_VOLUME", "F33094"), ("SHORT_AMOUNT", "F33095")]


@dataclass(frozen=True)
class Listing:
    code: str
    price: int           # typical price, won
    volume: int          # typical daily volume
    directory: bool      # a directory stock: figures from its daily series


@dataclass(frozen=True)
class Firm:
    code: str            # three digits, as the service sends it
    name: str
    name_en: str
    markets: tuple
    share: float         # share of the market's trading on clients' orders


# --- universe -------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def listings(market: str) -> tuple:
    """The market's listed stocks: directory stocks first, then generated ones."""
    out = [Listing(s.code, s.price, s.volume, True) for s in data.stocks(market)]
    taken = set(data.stock_codes())
    rng = random.Random(f"listing:{market}")
    while len(out) < LISTED[market]:
        code = f"{rng.randrange(1000, 999999) // 10 * 10:06d}"
        if code in taken:
            continue
        taken.add(code)
        price = int(round(10 ** rng.uniform(3.0, 5.7), -1))
        volume = int(10 ** rng.uniform(4.0, 6.8))
        out.append(Listing(code, price, volume, False))
    return tuple(out)


_FIRM_NAMES = (
    ("한빛", "HANBIT"), ("대양", "DAEYANG"), ("세원", "SEWON"), ("누리", "NURI"), ("하늘", "HANEUL"),
    ("동방", "DONGBANG"), ("미래", "MIRAE"), ("청솔", "CHEONGSOL"), ("바다", "BADA"), ("솔빛", "SOLBIT"),
    ("가람", "GARAM"), ("다온", "DAON"), ("라온", "RAON"), ("마루", "MARU"), ("보람", "BORAM"),
    ("새봄", "SAEBOM"), ("아라", "ARA"), ("온누리", "ONNURI"), ("푸른", "PUREUN"), ("한결", "HANGYEOL"),
    ("해오름", "HAEOREUM"), ("은하", "EUNHA"), ("별빛", "BYEOLBIT"), ("초록", "CHOROK"), ("단비", "DANBI"),
    ("고운", "GOUN"), ("나래", "NARAE"), ("두리", "DURI"), ("여울", "YEOUL"), ("이음", "IEUM"),
    ("한울", "HANUL"), ("늘봄", "NEULBOM"), ("빛들", "BITDEUL"), ("소망", "SOMANG"), ("우리", "WOORI"),
    ("참빛", "CHAMBIT"), ("큰길", "KEUNGIL"), ("태양", "TAEYANG"), ("하람", "HARAM"), ("백두", "BAEKDU"),
    ("동해", "DONGHAE"), ("서해", "SEOHAE"),
)
ONLY_KOSPI_FIRM = "902"
ONLY_KOSDAQ_FIRM = "905"
NAMELESS_FIRM = "017"


@functools.lru_cache(maxsize=None)
def firms() -> tuple:
    rng = random.Random("firms")
    out = []
    for i, (name, name_en) in enumerate(_FIRM_NAMES):
        code = f"{(i + 1) * 2 + (i % 3):03d}"
        out.append(Firm(code, f"{name}증권", name_en, data.MARKETS, rng.uniform(0.2, 6.0)))
    out.append(Firm(ONLY_KOSPI_FIRM, "유가전문투자증권", "YUGA INV", (data.KOSPI,), 0.3))
    out.append(Firm(ONLY_KOSDAQ_FIRM, "코스닥벤처증권", "KOSDAQ VENTURE", (data.KOSDAQ,), 0.4))
    assert NAMELESS_FIRM in {f.code for f in out}
    return tuple(out)


# --- period figures -------------------------------------------------------------

def _days(start, end) -> list:
    return data.trading_days(start, end)


def _split(rng, total: int, weights: dict) -> dict:
    """`total` split over the leaves by noisy weights; the rounding goes to IND."""
    noisy = {t: w * rng.uniform(0.5, 1.5) for t, w in weights.items()}
    scale = total / sum(noisy.values())
    parts = {t: int(v * scale) for t, v in noisy.items()}
    parts["IND"] += total - sum(parts.values())
    return parts


def _investor_figures(rng, volume: int, amount: int) -> dict:
    """The 88 investor columns for one stock, from its traded volume and value:
    every leaf buys and sells, totals add up, nets are buy minus sell."""
    price = amount / volume if volume else 0.0
    row = {}
    for side in ("BUY", "SELL"):
        shares = _split(rng, volume, _LEAF_WEIGHT)
        values = {t: int(v * price * rng.uniform(0.98, 1.02)) for t, v in shares.items()}
        for measure, parts in (("VOLUME", shares), ("AMOUNT", values)):
            parts["INS"] = sum(parts[t] for t in _INS_PARTS)
            parts["FOR"] = parts["FOR_REG"] + parts["FOR_ETC"]
            parts["ALL"] = parts["INS"] + parts["IND"] + parts["FOR"] + parts["ETC"]
            for t in INVESTOR_CODES:
                row[f"{measure}_{side}_{t}"] = parts[t]
    for measure in ("VOLUME", "AMOUNT"):
        for t in INVESTOR_CODES:
            row[f"{measure}_NET_{t}"] = row[f"{measure}_BUY_{t}"] - row[f"{measure}_SELL_{t}"]
    return row


def _traded(listing: Listing, days: list, rng) -> tuple:
    """(volume, value) of the listing over the trading days."""
    if listing.directory:
        rows = data.daily_rows(listing.code, days[0], days[-1])
        return sum(r["VOLUME"] for r in rows), sum(r["AMOUNT"] for r in rows)
    volume = int(listing.volume * len(days) * rng.lognormvariate(0, 0.3))
    return volume, int(volume * listing.price * rng.uniform(0.97, 1.03))


def _seed(kind, market, code, days) -> random.Random:
    return random.Random(f"{kind}:{market}:{code}:{days[0]}:{days[-1]}")


@functools.lru_cache(maxsize=16)
def _investor_table(market: str, first: dt.date, last: dt.date) -> tuple:
    days = _days(first, last)
    rows = []
    for listing in listings(market):
        rng = _seed("investor", market, listing.code, days)
        volume, amount = _traded(listing, days, rng)
        rows.append({"SYMBOL": listing.code, **_investor_figures(rng, volume, amount)})
    return tuple(rows)


def _ranked(rows, key, descending=True) -> list:
    return sorted(rows, key=lambda r: r[key], reverse=descending)


def investor_rows(market, start, end, criterion="VOLUME_NET_INS", descending=True) -> list:
    """Every listing's investor figures over the trading days of [start, end],
    with START_DATE and END_DATE as sent ("YYYYMMDD" texts); [] without days."""
    days = _days(start, end)
    if not days:
        return []
    period = {"START_DATE": date_text(data._as_date(start)), "END_DATE": date_text(data._as_date(end))}
    return [{**r, **period} for r in _ranked(_investor_table(market, days[0], days[-1]), criterion, descending)]


def investor_today_rows(market, criterion="VOLUME_NET_INS", descending=True) -> list:
    """Today's investor figures of every listing (no period columns)."""
    today = data.today()
    return _ranked(_investor_table(market, today, today), criterion, descending)


@functools.lru_cache(maxsize=16)
def _block_table(market: str, first: dt.date, last: dt.date) -> tuple:
    days = _days(first, last)
    names = [name for name, _ in BLOCK[3:-1]]
    rows = []
    for listing in listings(market):
        rng = _seed("block", market, listing.code, days)
        if listing.directory:
            daily = data.block_rows(listing.code, first, last)
            row = {name: sum(r[name] for r in daily) for name in names}
        else:
            if rng.random() >= 1 - 0.985 ** len(days):
                continue
            volume = int(listing.volume * len(days) * rng.lognormvariate(0, 0.3))
            block = [int(volume * rng.uniform(0.001, 0.05) * (rng.random() < p)) for p in (0.3, 0.8, 0.5)]
            block[1] = max(block[1], 1)
            pre, single, post = (int(volume * rng.uniform(0.001, 0.01)) for _ in range(3))
            regular = volume - pre - single - post - sum(block)
            row = {"PREHOUR_CLOSING": pre, "REGULAR": regular, "POSTHOUR_CLOSING": post,
                   "POSTHOUR_SINGLE": single, "PREHOUR_BLOCK": block[0], "REGULAR_BLOCK": block[1],
                   "POSTHOUR_BLOCK": block[2]}
            row["PREHOUR_SUM"] = pre + block[0]
            row["REGULAR_SUM"] = regular + block[1]
            row["POSTHOUR_SUM"] = post + single + block[2]
        row["BLOCK_TOTAL"] = row["PREHOUR_BLOCK"] + row["REGULAR_BLOCK"] + row["POSTHOUR_BLOCK"]
        if row["BLOCK_TOTAL"] > 0:
            rows.append({"SYMBOL": listing.code, **row})
    return tuple(rows)


def block_rows(market, start, end, criterion="BLOCK_TOTAL") -> list:
    """Listings with block trades in [start, end]; START_DATE/END_DATE as sent, integers."""
    days = _days(start, end)
    if not days:
        return []
    period = {"START_DATE": date_int(data._as_date(start)), "END_DATE": date_int(data._as_date(end))}
    return [{**r, **period} for r in _ranked(_block_table(market, days[0], days[-1]), criterion)]


@functools.lru_cache(maxsize=16)
def _short_table(market: str, first: dt.date, last: dt.date) -> tuple:
    days = _days(first, last)
    rows = []
    for listing in listings(market):
        rng = _seed("short", market, listing.code, days)
        if listing.directory:
            daily = data.short_rows(listing.code, first, last)
            row = {name: sum(r[name] for r in daily)
                   for name in ("VOLUME", "AMOUNT", "SHORT_VOLUME", "SHORT_AMOUNT")}
        else:
            volume, amount = _traded(listing, days, rng)
            share = rng.uniform(0.0, 0.06) * (rng.random() < 0.8)
            row = {"VOLUME": volume, "AMOUNT": amount,
                   "SHORT_VOLUME": int(volume * share), "SHORT_AMOUNT": int(amount * share)}
        rows.append({"SYMBOL": listing.code, **row})
    return tuple(rows)


def short_rows(market, start, end, criterion="SHORT_VOLUME") -> list:
    """Every listing's traded and short-sold volume and value in [start, end]."""
    days = _days(start, end)
    if not days:
        return []
    period = {"START_DATE": date_text(data._as_date(start)), "END_DATE": date_text(data._as_date(end))}
    return [{**r, **period} for r in _ranked(_short_table(market, days[0], days[-1]), criterion)]


# Daily volume and value traded on clients' orders, per market.
_MARKET_FLOW = {data.KOSPI: (450_000_000, 9_000_000_000_000), data.KOSDAQ: (950_000_000, 7_500_000_000_000)}


def broker_rows(market, start, end, criterion="BROKER_VOLUME_BUY") -> list:
    """The market's member firms' buying and selling in [start, end]."""
    days = _days(start, end)
    if not days:
        return []
    members = [f for f in firms() if market in f.markets]
    total_share = sum(f.share for f in members)
    volume, amount = (x * len(days) for x in _MARKET_FLOW[market])
    rows = []
    for firm in members:
        rng = _seed("broker", market, firm.code, days)
        weight = firm.share / total_share
        row = {"BROKER": firm.code, "START_DATE": date_text(data._as_date(start)),
               "END_DATE": date_text(data._as_date(end)),
               "BROKER_NAME": None if (firm.code, market) == (NAMELESS_FIRM, data.KOSPI) else firm.name,
               "BROKER_NAME_EN": firm.name_en}
        for side in ("BUY", "SELL"):
            vol = int(volume * weight * rng.uniform(0.9, 1.1))
            row[f"BROKER_VOLUME_{side}"] = vol
            row[f"BROKER_AMOUNT_{side}"] = int(amount * weight * rng.uniform(0.9, 1.1))
        rows.append(row)
    return _ranked(rows, criterion)


def index_investor_today(market, code) -> list:
    """Today's net figures of one sector index by investor type (one row)."""
    today = data.today()
    return data.index_investor_rows(market, code, today, today)


# --- endpoints --------------------------------------------------------------------

def _criterion(form, fields) -> str:
    code = require(form, "criteria_code")
    for name, field in fields:
        if field == code:
            return name
    raise ServiceError("criteria_code 값이 올바르지 않습니다")


def _descending(form) -> bool:
    order = require(form, "sort_code")
    if order not in ("0", "1"):
        raise ServiceError("sort_code 값은 0 또는 1 이어야 합니다")
    return order == "0"


def _member_date(market, form):
    start, end = date_range(form)
    rows = broker_rows(market, start, end, _criterion(form, BROKER[5:]))
    return [record(r, BROKER, ("RANK", i + 1)) for i, r in enumerate(rows)]


def _rank_mass_date(market, form):
    start, end = date_range(form)
    rows = block_rows(market, start, end, _criterion(form, BLOCK[3:]))
    return [record(r, BLOCK, ("RANK", i + 1)) for i, r in enumerate(rows)]


def _rank_short_date(market, form):
    start, end = date_range(form)
    rows = short_rows(market, start, end, _criterion(form, SHORT[3:]))
    return [record(r, SHORT, ("RANK", i + 1)) for i, r in enumerate(rows)]


_INVESTOR_FIELDS = INVESTOR + _INVESTOR_EXTRA


def _rank_invest_date(market, form):
    criterion = _criterion(form, _INVESTOR_FIELDS)
    descending = _descending(form)
    start, end = date_range(form)
    rows = investor_rows(market, start, end, criterion, descending)
    fields = SYMBOL + PERIOD + _INVESTOR_FIELDS
    return [record(r, fields, ("RANK", i + 1)) for i, r in enumerate(rows)]


def _rank_invest(market, form):
    criterion = _criterion(form, _INVESTOR_FIELDS)
    rows = investor_today_rows(market, criterion, _descending(form))
    fields = SYMBOL + _INVESTOR_FIELDS
    return [record(r, fields, ("RANK", i + 1)) for i, r in enumerate(rows)]


def _invest_basic_info(market, form):
    code = index_code(form, market)
    if code is None:
        return []
    return [record(r, INVESTOR_INDEX, ("F06508_12", 0), {"DATE": date_text})
            for r in index_investor_today(market, code)]


STOCK_ENDPOINTS = {
    "member_date": _member_date,
    "rank_mass_date": _rank_mass_date,
    "rank_short_date": _rank_short_date,
    "rank_invest_date": _rank_invest_date,
    "rank_invest": _rank_invest,
}
INDEX_ENDPOINTS = {
    "invest_basic_info": _invest_basic_info,
}
