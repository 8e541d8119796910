"""The data service's endpoints: what each path answers for a form.

``answer(path, form)`` returns the reply records (lists of dicts keyed by the
service field codes) or raises ``ServiceError`` (a failure the service reports
with a Korean message) or ``UnknownPath``.

How the records look, per endpoint (``jcode`` unknown to the endpoint, a date
range without trading days, or ``dcnt`` 0 answer an empty list; a missing or
malformed field answers a failure):

============================  ===========  ==============  ===================
path (m001/m003 stocks,        date field   row order       extra field
m002/m004 indices)             sent as
============================  ===========  ==============  ===================
stock ``code_info``            -            listing order   F16070 (listed on)
index ``code_info``            -            directory       F16070 (base date)
stock ``hist_info``            text         newest first    F15007 (base price)
``mass_hist_info``             integer      oldest first    F15007
``short_hist_info``            text         oldest first    F15007
``loan_hist_info``             integer      oldest first    F15007
``credit_hist_info``           integer      newest first    F15007
index ``hist_info``            integer      oldest first    F15007 (base value)
``invest_hist_info``           text         newest first    F06508_12 (net, all)
``hoga_info``                  -            one record      F15007
                                            (two for the
                                            dual-listed
                                            code)
stock ``tick_info``            -            shuffled        F15007
index ``tick_info``            -            shuffled        F15007
stock ``intra_info`` (10 s)    integer      oldest first    F15007
stock ``intra_date`` (1 min)   text         newest first    F15007
index ``intra_info`` (10 s)    integer      oldest first    F15007
============================  ===========  ==============  ===================

The whole-market endpoints (member firms, period sums, investor tables of
every stock and today's index investor nets) are in ``sums``.

Every record lists its fields sorted by field code, the extra field first, so
never in the order of the package's column lists.
"""

from __future__ import annotations

import datetime as dt
import random

from . import data, sums
from .fields import (INVESTOR_INDEX, ServiceError, date_int, date_range, date_text, form_date, index_code, record,
                     require)

STOCK_PATHS = {"/stock/m001": data.KOSPI, "/stock/m003": data.KOSDAQ}
INDEX_PATHS = {"/stock/m002": data.KOSPI, "/stock/m004": data.KOSDAQ}


class UnknownPath(Exception):
    pass


# --- field codes (output column -> service field code) -----------------------

STOCK_DIRECTORY = [("ISIN", "F16012"), ("SYMBOL", "F16013"), ("NAME", "F16002"),
                   ("NAME_EN", "F16004"), ("SEC_TYPE", "F34501"),
                   ("ADMIN_ISSUE", "F18070")]
INDEX_DIRECTORY = [("SYMBOL", "F16013"), ("NAME", "F16002"), ("NAME_EN", "F16004")]

DAILY_STOCK = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"), ("OPEN", "F15009"), ("HIGH", "F15010"),
    ("LOW", "F15011"), ("CLOSE", "F15001"), ("VOLUME", "F15015"), ("AMOUNT", "F15023"),
    ("CHG", "F15472"), ("CHG_PCT", "F15004"), ("CHG_TYPE", "F15006"),
    ("EX_EVENT", "F16073"), ("OPEN_NOTADJ", "F30704"), ("HIGH_NOTADJ", "F30705"),
    ("LOW_NOTADJ", "F30706"), ("CLOSE_NOTADJ", "F30700"), ("CHG_NOTADJ", "F30701"),
    ("CHG_PCT_NOTADJ", "F30702"), ("CHG_TYPE_NOTADJ", "F30703"),
    ("MARKETCAP", "F15028"), ("SHARES", "F16143"),
]
BLOCK = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"), ("CLOSE", "F15001"),
    ("POSTHOUR_PRICE", "F30712"), ("VOLUME", "F15015"), ("PREHOUR_SUM", "F33371"),
    ("REGULAR_SUM", "F33372"), ("POSTHOUR_SUM", "F33373"),
    ("PREHOUR_CLOSING", "F30600"), ("REGULAR", "F15292"),
    ("POSTHOUR_CLOSING", "F15041"), ("POSTHOUR_SINGLE", "F30718"),
    ("PREHOUR_BLOCK", "F30601"), ("REGULAR_BLOCK", "F30696"),
    ("POSTHOUR_BLOCK", "F15085"),
]
SHORT = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"), ("VOLUME", "F15015"), ("AMOUNT", "F15023"),
    ("SHORT_VOLUME", "F33094"), ("SHORT_AMOUNT", "F33095"),
    ("SHORT_VOLUME_ACC", "F19296"), ("SHORT_AMOUNT_ACC", "F19297"),
    ("SHORT_RATIO", "F19298"), ("SHORT_AVG_PRICE", "F33291"),
]
LEND = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"), ("LEND_VOLUME_NEW", "F34929"),
    ("LEND_VOLUME_REPAY", "F34930"), ("LEND_VOLUME_CHG", "F14214"),
    ("LEND_VOLUME_PREV", "F31813"), ("LEND_VOLUME_ACC", "F14212"),
    ("LEND_RATIO", "F14216"), ("LEND_AMOUNT_ACC", "F14213"),
    ("LEND_AMOUNT_CHG", "F14215"),
]
MARGIN = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"),
    ("MARGIN_VOLUME_NEW", "F34529"), ("MARGIN_AMOUNT_NEW", "F34530"),
    ("MARGIN_VOLUME_REPAY", "F34531"), ("MARGIN_AMOUNT_REPAY", "F34532"),
    ("MARGIN_VOLUME", "F14218"), ("MARGIN_AMOUNT", "F14219"),
    ("MARGIN_VOLUME_ACC", "F14090"), ("MARGIN_AMOUNT_ACC", "F14076"),
    ("MARGIN_VOLUME_RATIO", "F34533"), ("MARGIN_RATIO", "F34534"),
    ("MARGIN_SHORT_VOLUME_NEW", "F34523"), ("MARGIN_SHORT_AMOUNT_NEW", "F34524"),
    ("MARGIN_SHORT_VOLUME_REPAY", "F34525"), ("MARGIN_SHORT_AMOUNT_REPAY", "F34526"),
    ("MARGIN_SHORT_VOLUME", "F14221"), ("MARGIN_SHORT_AMOUNT", "F14222"),
    ("MARGIN_SHORT_VOLUME_ACC", "F14081"), ("MARGIN_SHORT_AMOUNT_ACC", "F14077"),
    ("MARGIN_SHORT_VOLUME_RATIO", "F34527"), ("MARGIN_SHORT_RATIO", "F34528"),
]
DAILY_INDEX = [
    ("DATE", "F12506"), ("SYMBOL", "F16013"), ("OPEN", "F15009"), ("HIGH", "F15010"),
    ("LOW", "F15011"), ("CLOSE", "F15001"), ("VOLUME", "F15015"), ("AMOUNT", "F15023"),
    ("CHG", "F15472"), ("CHG_PCT", "F15004"), ("CHG_TYPE", "F15006"),
    ("MARKETCAP", "F15028"), ("SHARES", "F16143"), ("FOREIGN_RATIO", "F06023"),
    ("FLOAT_MARKETCAP", "F30812"), ("FLOAT_SHARES", "F18417"),
    ("SHORT_VOLUME", "F33094"), ("SHORT_AMOUNT", "F33095"),
]
QUOTE = [("ISIN", "F16012"), ("SYMBOL", "F16013")] + [
    pair for n in range(1, 11) for pair in (
        (f"ASK{n}", f"F{14500 + n}"), (f"BID{n}", f"F{14530 + n}"),
        (f"ASKQTY{n}", f"F{14510 + n}"), (f"BIDQTY{n}", f"F{14540 + n}"))
] + [("ASKQTY", "F14565"), ("BIDQTY", "F14567"), ("ASKQTY_CHG", "F14566"),
     ("BIDQTY_CHG", "F14568")]
STOCK_TICK = [
    ("SYMBOL", "F16013"), ("SERIAL", "F16604"), ("SESSION", "F15312"),
    ("TIME", "F30612"), ("PRICE", "F30613"), ("CHG", "F30615"), ("CHG_PCT", "F30616"),
    ("CHG_TYPE", "F30614"), ("VOLUME", "F30618"), ("VOLUME_ACC", "F30617"),
    ("AMOUNT_ACC", "F15023"), ("TRADE_TYPE", "F15022"), ("ASK", "F14501"),
    ("BID", "F14531"), ("ASKQTY", "F14511"), ("BIDQTY", "F14541"),
    ("MARKETCAP", "F15028"),
]
INDEX_TICK = [
    ("SYMBOL", "F16013"), ("SESSION", "F15312"), ("TIME", "F30531"),
    ("PRICE", "F15313"), ("CHG", "F15316"), ("CHG_PCT", "F15326"),
    ("CHG_TYPE", "F15317"), ("VOLUME", "F15314"), ("AMOUNT", "F30544"),
    ("VOLUME_ACC", "F15315"), ("AMOUNT_ACC", "F30546"), ("MARKETCAP", "F15028"),
]


def bar_fields(suffix: str) -> list:
    """Bar fields; ``suffix`` "_01" for 10-second bars, "_02" for 1-minute
    bars. ``DATETIME`` carries the integer time code, ``TIME`` is not sent."""
    return [("DATETIME", "F20004" + suffix), ("DATE", "F20044" + suffix),
            ("SYMBOL", "F16013")] + [
        (name, code + suffix) for name, code in (
            ("OPEN", "F20005"), ("HIGH", "F20006"), ("LOW", "F20007"),
            ("CLOSE", "F20008"), ("VOLUME", "F20010"), ("AMOUNT", "F20011"),
            ("VOLUME_ACC", "F20012"), ("AMOUNT_ACC", "F20013"), ("CHG", "F20019"),
            ("CHG_PCT", "F20041"), ("CHG_TYPE", "F20046"))]


# --- helpers -----------------------------------------------------------------

def _time_code(moment: dt.datetime) -> int:
    return (moment.hour * 10000 + moment.minute * 100 + moment.second) * 100


def _stock_code(form: dict, market: str):
    code = require(form, "jcode")
    return code if code in data.stock_codes(market) else None


def _base_extra(code, day):
    return ("F15007", data.base_price(code, day))


# --- endpoints ---------------------------------------------------------------

def _stock_code_info(market, form):
    out = []
    for s in data.stocks(market):
        row = {"ISIN": s.isin, "SYMBOL": s.code, "NAME": s.name, "NAME_EN": s.name_en,
               "SEC_TYPE": s.sec_type, "ADMIN_ISSUE": s.admin_issue}
        out.append(record(row, STOCK_DIRECTORY, ("F16070", "20100104")))
    return out


def _index_code_info(market, form):
    return [record({"SYMBOL": i.code, "NAME": i.name, "NAME_EN": i.name_en},
                   INDEX_DIRECTORY, ("F16070", "19800104"))
            for i in data.indices(market)]


def _stock_series(rows_of, fields, as_date, newest_first):
    def handler(market, form):
        start, end = date_range(form)
        code = _stock_code(form, market)
        if code is None:
            return []
        rows = rows_of(code, start, end)
        out = [record(r, fields, _base_extra(code, r["DATE"]), {"DATE": as_date})
               for r in rows]
        return out[::-1] if newest_first else out
    return handler


def _index_hist_info(market, form):
    start, end = date_range(form)
    code = index_code(form, market)
    if code is None:
        return []
    return [record(r, DAILY_INDEX, ("F15007", round(r["CLOSE"] - r["CHG"], 2)),
                   {"DATE": date_int})
            for r in data.index_daily_rows(market, code, start, end)]


def _invest_hist_info(market, form):
    start, end = date_range(form)
    code = index_code(form, market)
    if code is None:
        return []
    rows = data.index_investor_rows(market, code, start, end)
    return [record(r, INVESTOR_INDEX, ("F06508_12", 0), {"DATE": date_text})
            for r in reversed(rows)]


def _hoga_info(market, form):
    code = _stock_code(form, market)
    if code is None:
        return []
    base = data.base_price(code, data.today())
    return [record(r, QUOTE, ("F15007", base)) for r in data.quote_rows(code)]


def _positive_count(form) -> int:
    text = require(form, "dcnt")
    try:
        return int(text)
    except ValueError:
        raise ServiceError("dcnt 값이 올바르지 않습니다") from None


def _stock_tick_info(market, form):
    count = _positive_count(form)
    order = require(form, "order")
    if order not in ("ASC", "DESC"):
        raise ServiceError("order 값은 ASC 또는 DESC 이어야 합니다")
    code = _stock_code(form, market)
    if code is None or count <= 0:
        return []
    ticks = data.stock_ticks(code)
    chosen = ticks[:count] if order == "ASC" else ticks[-count:]
    extra = _base_extra(code, data.today())
    out = [record(t, STOCK_TICK, extra) for t in chosen]
    random.Random(f"serve:{code}:{count}:{order}").shuffle(out)
    return out


def _bars_records(rows, suffix, as_date):
    fields = bar_fields(suffix)
    out = []
    for r in rows:
        extra = ("F15007", r["CLOSE"] - r["CHG"]) if isinstance(r["CLOSE"], int) \
            else ("F15007", round(r["CLOSE"] - r["CHG"], 2))
        out.append(record(r, fields, extra, {"DATETIME": _time_code, "DATE": as_date}))
    return out


def _stock_intra_info(market, form):
    code = _stock_code(form, market)
    if code is None:
        return []
    return _bars_records(data.stock_bars(code, None, "10S"), "_01", date_int)


def _stock_intra_date(market, form):
    day = form_date(form, "edate")
    code = _stock_code(form, market)
    if code is None:
        return []
    rows = data.stock_bars(code, day, "1M")
    return _bars_records(rows, "_02", date_text)[::-1]


def _index_intra_info(market, form):
    code = index_code(form, market)
    if code is None:
        return []
    return _bars_records(data.index_bars(market, code), "_01", date_int)


def _index_tick_info(market, form):
    code = index_code(form, market)
    if code is None:
        return []
    ticks = data.index_ticks(market, code)
    base = ticks[0]["PRICE"] - ticks[0]["CHG"]
    out = [record(t, INDEX_TICK, ("F15007", round(base, 2))) for t in ticks]
    random.Random(f"serve:{market}:{code}").shuffle(out)
    return out


STOCK_ENDPOINTS = {
    "code_info": _stock_code_info,
    "hist_info": _stock_series(data.daily_rows, DAILY_STOCK, date_text, True),
    "mass_hist_info": _stock_series(data.block_rows, BLOCK, date_int, False),
    "short_hist_info": _stock_series(data.short_rows, SHORT, date_text, False),
    "loan_hist_info": _stock_series(data.lend_rows, LEND, date_int, False),
    "credit_hist_info": _stock_series(data.margin_rows, MARGIN, date_int, True),
    "hoga_info": _hoga_info,
    "tick_info": _stock_tick_info,
    "intra_info": _stock_intra_info,
    "intra_date": _stock_intra_date,
}
INDEX_ENDPOINTS = {
    "code_info": _index_code_info,
    "hist_info": _index_hist_info,
    "invest_hist_info": _invest_hist_info,
    "intra_info": _index_intra_info,
    "tick_info": _index_tick_info,
}


def answer(path: str, form: dict) -> list:
    """Records the service answers for ``path`` and the form fields."""
    segment, _, name = path.rpartition("/")
    if segment in STOCK_PATHS:
        handler = STOCK_ENDPOINTS.get(name) or sums.STOCK_ENDPOINTS.get(name)
        if handler:
            return handler(STOCK_PATHS[segment], form)
    if segment in INDEX_PATHS:
        handler = INDEX_ENDPOINTS.get(name) or sums.INDEX_ENDPOINTS.get(name)
        if handler:
            return handler(INDEX_PATHS[segment], form)
    raise UnknownPath(path)
