"""Deterministic sample market data served by the sandbox.

Everything here is generated from seeded ``random.Random`` streams, lazily, and
cached; the same calendar day always gives the same numbers. The history runs
from ``START`` up to and including the local current day, which the sandbox
always treats as a (complete) trading day so that intraday data exist whatever
the weekday. Other days are weekdays minus a handful of fixed holidays.

Rows are dictionaries keyed by the package's output column names (``CLOSE``,
``CLOSE_NOTADJ``, ``VOLUME_NET_INS`` ...), so tests can compute expected frames
without going through HTTP. ``DATE`` values are ``datetime.date``; bar rows
also carry ``DATETIME`` (``datetime.datetime``) and ``TIME`` (``datetime.time``);
tick rows carry the service's integer time code in ``TIME`` (``HHMMSS`` and two
more digits, 31000000 for the close).

Universe and calendar
    ``KOSPI``, ``KOSDAQ``            the two market strings
    ``stocks(market=None)``          ``Stock`` records, directory order
    ``stock(code)``                  one ``Stock``
    ``stock_codes(market=None)``     codes of a market's directory (both when None)
    ``indices(market)``, ``index_codes(market)``, ``index(market, code)``
    ``today()``, ``trading_days(start=None, end=None)``, ``is_trading_day(day)``

Special cases (module constants)
    ``SPLIT_CODE`` (``SPLIT_RATIO``-for-1 split on ``split_date()``),
    ``ETF_CODE``, ``ADMIN_CODE`` (designated administrative issue),
    ``WARNING_CODE`` (investment warning), ``DUAL_CODE`` (listed in both stock
    directories; its order book has two records), ``NO_TYPE_CODE`` (security
    type null), ``FOREIGN_CODE`` (foreign share, price below 1,000),
    ``FORCED_LIMITS`` (fixed limit-up / limit-down days), ``HALTS`` (trading
    halts: a stock has no daily rows on those days; ``halted(code, day)``).

Price rules
    ``tick_size(price)``, ``tick_down(price)``, ``on_grid(price)``,
    ``limit_prices(base)`` -> (lower limit, upper limit)

Daily series (``start``/``end``: date, "YYYYMMDD" text or None = unbounded;
rows ascending by date)
    ``daily_rows(code, start, end)``      the 21 daily price columns
    ``block_rows(code, start, end)``      block trades by trading period
    ``short_rows(code, start, end)``      short selling
    ``lend_rows(code, start, end)``       stock lending
    ``margin_rows(code, start, end)``     margin balances
    ``index_daily_rows(market, code, start, end)``
    ``index_investor_rows(market, code, start, end)``

Intraday series (always complete days)
    ``quote_rows(code)``                  the 46-field order book, one record
                                          (two for ``DUAL_CODE``)
    ``stock_ticks(code)``                 today's ticks, ascending ``SERIAL``
    ``stock_bars(code, day=None, interval="10S")``  10-second ("10S") or
                                          1-minute ("1M") bars of a day
    ``index_bars(market, code)``          today's 10-second index bars
    ``index_ticks(market, code)``         today's index ticks, ascending time

Consistency that holds everywhere: actual prices (``*_NOTADJ``, bars, ticks,
book) lie on the price-step grid and within the day's limits; ``CHG_TYPE`` is 1
exactly when the close is the upper limit and 4 when it is the lower limit;
``AMOUNT`` lies between ``VOLUME * LOW_NOTADJ`` and ``VOLUME * HIGH_NOTADJ``;
``MARKETCAP == CLOSE_NOTADJ * SHARES``; block-trade parts add up to ``VOLUME``;
a day's stock bars start at the day's open, end at its close, reach exactly its
high and low, and their volumes add up to the day's ``REGULAR`` block-trade
field; the last tick (time code 31000000) trades at the close; index investor
nets add up to zero over individuals, institutions, foreigners and others.
"""

from __future__ import annotations

import datetime as dt
import functools
import math
import random
from dataclasses import dataclass

KOSPI = "유가증권"
KOSDAQ = "코스닥"
MARKETS = (KOSPI, KOSDAQ)

START = dt.date(2019, 1, 2)

# Fixed-date holidays (month, day); the exchange is also closed on the last day
# of the year.
HOLIDAYS = frozenset({(1, 1), (3, 1), (5, 5), (6, 6), (8, 15), (10, 3), (10, 9),
                      (12, 25), (12, 31)})

SPLIT_CODE = "317620"
SPLIT_RATIO = 10
_SPLIT_FROM = dt.date(2021, 6, 14)      # first trading day on or after it
ETF_CODE = "152870"
ADMIN_CODE = "411280"
WARNING_CODE = "091990"
DUAL_CODE = "088350"
NO_TYPE_CODE = "560020"
FOREIGN_CODE = "900410"

# (code, date, CHG_TYPE): days whose close is forced to a limit.
FORCED_LIMITS = (
    (ADMIN_CODE, dt.date(2023, 1, 5), 1),
    (ADMIN_CODE, dt.date(2023, 1, 9), 4),
    ("103140", dt.date(2023, 1, 4), 1),
    ("263750", dt.date(2023, 1, 10), 4),
)

# (code, first day, last day): trading halts; the stock has no rows in between.
HALTS = (
    (ADMIN_CODE, dt.date(2023, 1, 16), dt.date(2023, 1, 18)),
)


def halted(code: str, day) -> bool:
    day = _as_date(day)
    return any(c == code and first <= day <= last for c, first, last in HALTS)


# Intraday clock: 10-second bars stamped 09:00:10 ... 15:30:00; the closing
# call auction runs from 15:20 to 15:30.
OPEN_SECOND = 9 * 3600
CLOSE_SECOND = 15 * 3600 + 30 * 60
AUCTION_SECOND = 15 * 3600 + 20 * 60
BARS_PER_DAY = (CLOSE_SECOND - OPEN_SECOND) // 10          # 2340
CONTINUOUS_BARS = (AUCTION_SECOND - OPEN_SECOND) // 10     # 2280
CLOSE_TIME_CODE = 31000000


@dataclass(frozen=True)
class Stock:
    code: str
    name: str            # as the service sends it, blanks included
    name_en: str
    sec_type: str | None
    admin_issue: int
    markets: tuple
    price: int           # level the price reverts to (today's terms)
    shares: int          # listed shares today
    volume: int          # typical daily volume today
    sigma: float         # daily volatility
    limit_odds: float = 0.004
    dividend: bool = False

    @property
    def isin(self) -> str:
        prefix = "HK000" if self.sec_type == "FS" else "KR7"
        body = prefix + self.code + ("" if self.sec_type == "FS" else "00")
        return body + _isin_check(body)


@dataclass(frozen=True)
class Index:
    market: str
    code: str
    name: str
    name_en: str
    level: float
    volume: int          # typical daily volume, thousands of shares
    price: int           # typical traded value per share, won
    shares: int


def _isin_check(body: str) -> str:
    digits = "".join(str(int(ch, 36)) for ch in body)
    total = 0
    for pos, ch in enumerate(reversed(digits)):
        d = int(ch)
        if pos % 2 == 0:
            d *= 2
            d = d - 9 if d > 9 else d
        total += d
    return str((10 - total % 10) % 10)


_STOCKS = (
    Stock("103140", "한빛 전자", "HANBIT ELECTRONICS", "ST", 0, (KOSPI,),
          68_000, 120_000_000, 900_000, 0.017, dividend=True),
    Stock("204550", "대양 화학 공업", "DAEYANG CHEMICAL INDUSTRY", "ST", 0, (KOSPI,),
          430_000, 14_000_000, 60_000, 0.02, dividend=True),
    Stock(SPLIT_CODE, "세원 금융 지주 회사", "SEWON FINANCIAL HOLDINGS CO", "ST", 0,
          (KOSPI,), 125_000, 30_000_000, 80_000, 0.018, dividend=True),
    Stock(ADMIN_CODE, "누리 에너지", "NURI ENERGY", "ST", 50, (KOSPI,),
          1_650, 45_000_000, 1_500_000, 0.04, limit_odds=0.01),
    Stock(ETF_CODE, "하늘 코스피 200", "HANEUL KOSPI 200", "EF", 0, (KOSPI,),
          13_500, 60_000_000, 2_000_000, 0.011),
    Stock(DUAL_CODE, "동방 바이오 텍", "DONGBANG BIOTECH", "ST", 0, (KOSPI, KOSDAQ),
          23_000, 30_000_000, 400_000, 0.025),
    Stock(NO_TYPE_CODE, "미래 리츠", "MIRAE REIT", None, 0, (KOSPI,),
          4_800, 80_000_000, 300_000, 0.012, dividend=True),
    Stock("263750", "청솔 게임즈", "CHEONGSOL GAMES", "ST", 0, (KOSDAQ,),
          48_000, 25_000_000, 350_000, 0.028),
    Stock(WARNING_CODE, "바다 제약", "BADA PHARM", "ST", 21, (KOSDAQ,),
          3_800, 40_000_000, 700_000, 0.03, limit_odds=0.007),
    Stock("035810", "솔빛 소프트 웨어", "SOLBIT SOFT WARE", "ST", 0, (KOSDAQ,),
          19_000, 18_000_000, 250_000, 0.024),
    Stock(FOREIGN_CODE, "중화 식품 홀딩스", "ZHONGHUA FOOD HOLDINGS", "FS", 0, (KOSDAQ,),
          950, 90_000_000, 1_200_000, 0.035),
)

_INDICES = (
    Index(KOSPI, "1", "코스피", "KOSPI", 2450.0, 450_000, 21_000, 100_000_000_000),
    Index(KOSPI, "2", "코스피 대형주", "KOSPI Large Cap", 2380.0, 120_000, 52_000, 60_000_000_000),
    Index(KOSPI, "13", "전기 전자", "Electric & Electronic", 21500.0, 40_000, 61_000, 9_000_000_000),
    Index(KOSPI, "21", "금융 업", "Finance", 520.0, 60_000, 14_000, 12_000_000_000),
    Index(KOSPI, "28", "코스피 200 커뮤니케이션 서비스", "KOSPI 200 Communication Services",
          1380.0, 9_000, 48_000, 2_000_000_000),
    Index(KOSDAQ, "1", "코스닥", "KOSDAQ", 820.0, 1_100_000, 8_500, 45_000_000_000),
    Index(KOSDAQ, "2", "코스닥 대형주", "KOSDAQ Large Cap", 1950.0, 140_000, 19_000, 8_000_000_000),
    Index(KOSDAQ, "15", "제조 업", "Manufacturing", 2600.0, 420_000, 9_000, 20_000_000_000),
    Index(KOSDAQ, "24", "기타 서비스", "Other Services", 4900.0, 30_000, 7_000, 1_500_000_000),
    Index(KOSDAQ, "203", "코스닥 150 정보 기술", "KOSDAQ 150 Information Technology",
          1650.0, 80_000, 15_000, 3_000_000_000),
)

_STOCK_BY_CODE = {s.code: s for s in _STOCKS}
_INDEX_BY_KEY = {(i.market, i.code): i for i in _INDICES}


# --- universe ---------------------------------------------------------------

def _check_market(market):
    if market not in MARKETS:
        raise ValueError(f"unknown market {market!r}")


def stocks(market: str | None = None) -> list:
    """Stocks of one market's directory (both when None), in directory order."""
    if market is None:
        return list(_STOCKS)
    _check_market(market)
    return [s for s in _STOCKS if market in s.markets]


def stock(code: str) -> Stock:
    return _STOCK_BY_CODE[code]


def stock_codes(market: str | None = None) -> list:
    return [s.code for s in stocks(market)]


def indices(market: str) -> list:
    _check_market(market)
    return [i for i in _INDICES if i.market == market]


def index(market: str, code: str) -> Index:
    return _INDEX_BY_KEY[(market, code)]


def index_codes(market: str) -> list:
    return [i.code for i in indices(market)]


# --- calendar ---------------------------------------------------------------

def today() -> dt.date:
    return dt.date.today()


def _as_date(value):
    if value is None or isinstance(value, dt.date):
        return value
    return dt.datetime.strptime(str(value), "%Y%m%d").date()


def is_trading_day(day, *, _today=None) -> bool:
    day = _as_date(day)
    now = _today or today()
    if day == now:
        return True
    return (START <= day < now and day.weekday() < 5
            and (day.month, day.day) not in HOLIDAYS)


@functools.lru_cache(maxsize=4)
def _calendar(now: dt.date) -> tuple:
    days = []
    day = START
    while day <= now:
        if is_trading_day(day, _today=now):
            days.append(day)
        day += dt.timedelta(days=1)
    return tuple(days)


def trading_days(start=None, end=None) -> list:
    start, end = _as_date(start), _as_date(end)
    return [d for d in _calendar(today())
            if (start is None or d >= start) and (end is None or d <= end)]


def split_date() -> dt.date:
    return next(d for d in _calendar(today()) if d >= _SPLIT_FROM)


# --- price rules ------------------------------------------------------------

_BANDS = ((2_000, 1), (5_000, 5), (20_000, 10), (50_000, 50),
          (200_000, 100), (500_000, 500))


def tick_size(price) -> int:
    """Price step at ``price`` (the step upwards from it)."""
    for bound, step in _BANDS:
        if price < bound:
            return step
    return 1_000


def tick_down(price) -> int:
    """Price step downwards from a valid price."""
    return tick_size(price - 1)


def on_grid(price) -> bool:
    return price > 0 and price % tick_size(price) == 0


def _round_tick(price: float) -> int:
    step = tick_size(price)
    return max(step, int(round(price / step)) * step)


def _floor_tick(price: float) -> int:
    step = tick_size(price)
    return int(price // step) * step


def _ceil_tick(price: float) -> int:
    step = tick_size(price)
    return int(-(-price // step)) * step


def limit_prices(base: int) -> tuple:
    """(lower limit, upper limit) of a day whose base price is ``base``: 30 %
    either way, moved inwards onto the grid."""
    return max(1, _ceil_tick(-(-base * 7 // 10))), _floor_tick(base * 13 // 10)


def _clip(value, low, high):
    return low if value < low else high if value > high else value


def _chg_type(close, base, low_limit, high_limit) -> int:
    if close == high_limit:
        return 1
    if close == low_limit:
        return 4
    return 2 if close > base else 3 if close == base else 5


def _pct(chg, base) -> float:
    return round(chg / base * 100, 2) if base else 0.0


# --- daily stock history -----------------------------------------------------

@dataclass
class _History:
    days: tuple
    by_date: dict            # date -> position
    daily: list
    block: list
    short: list
    lend: list
    margin: list
    base: list               # actual base price of each day


def _dividend_days(days, now) -> set:
    """Second-to-last trading day of each past December."""
    decembers = {}
    for d in days:
        if d.month == 12 and d.year < now.year:
            decembers.setdefault(d.year, []).append(d)
    return {ds[-2] for ds in decembers.values() if len(ds) >= 2}


@functools.lru_cache(maxsize=32)
def _history(code: str, now: dt.date) -> _History:
    s = stock(code)
    days = tuple(d for d in _calendar(now) if not halted(code, d))
    split_day = split_date() if code == SPLIT_CODE else None
    ratio = SPLIT_RATIO if split_day else 1
    forced = {d: t for c, d, t in FORCED_LIMITS if c == code}
    ex_dividend = _dividend_days(days, now) if s.dividend else set()

    r_px = random.Random(f"daily:{code}")
    r_blk = random.Random(f"block:{code}")
    r_sht = random.Random(f"short:{code}")
    r_lnd = random.Random(f"lend:{code}")
    r_mrg = random.Random(f"margin:{code}")

    daily, block, short, lend, margin, bases = [], [], [], [], [], []
    prev = _round_tick(s.price * ratio)          # actual close of the day before
    prev_adj = prev // ratio
    short_bal = int(s.shares / ratio * 0.004)
    lend_bal = int(s.shares / ratio * 0.02)
    m_bal = int(s.shares / ratio * 0.006)
    ms_bal = int(s.shares / ratio * 0.0004)
    prev_volume, prev_close_for_margin = s.volume // ratio, prev
    m_amt_prev = ms_amt_prev = None

    for day in days:
        pre_split = split_day is not None and day < split_day
        factor = ratio if pre_split else 1       # actual = adjusted * factor
        if day == split_day:
            base = prev // ratio
            short_bal *= ratio
            lend_bal *= ratio
            m_bal *= ratio
            ms_bal *= ratio
        else:
            base = prev
        shares = s.shares // factor
        target = s.price * factor
        lo_lim, hi_lim = limit_prices(base)

        u = r_px.random()
        g1, g2, g3, g4, g5 = (r_px.gauss(0, 1) for _ in range(5))
        kind = forced.get(day)
        if kind is None and u < s.limit_odds:
            kind = 1
        elif kind is None and u < 2 * s.limit_odds:
            kind = 4
        if kind == 1:
            close = hi_lim
        elif kind == 4:
            close = lo_lim
        else:
            drift = 0.03 * (math.log(target) - math.log(base))
            close = _clip(_round_tick(base * math.exp(drift + s.sigma * g1)), lo_lim, hi_lim)
        open_ = _clip(_round_tick(base * math.exp(0.35 * s.sigma * g2)), lo_lim, hi_lim)
        top, bottom = max(open_, close), min(open_, close)
        high = _clip(_round_tick(top * math.exp(abs(g3) * 0.5 * s.sigma)), top, hi_lim)
        low = _clip(_round_tick(bottom * math.exp(-abs(g4) * 0.5 * s.sigma)), lo_lim, bottom)
        move = abs(close / base - 1)
        volume = int(s.volume / factor * math.exp(0.35 * g5) * (1 + 8 * move)
                     * (2.5 if kind else 1))
        volume = max(volume, 20_000)
        amount = int(volume * (open_ + high + low + close) / 4)

        ctype = _chg_type(close, base, lo_lim, hi_lim)
        adj = [v // factor for v in (open_, high, low, close)]
        chg_adj = adj[3] - prev_adj
        if split_day == day:
            ex_event = "99"
        elif day in ex_dividend:
            ex_event = "02"
        else:
            ex_event = "00"
        daily.append({
            "DATE": day, "SYMBOL": code,
            "OPEN": adj[0], "HIGH": adj[1], "LOW": adj[2], "CLOSE": adj[3],
            "VOLUME": volume, "AMOUNT": amount,
            "CHG": chg_adj, "CHG_PCT": _pct(chg_adj, prev_adj), "CHG_TYPE": ctype,
            "EX_EVENT": ex_event,
            "OPEN_NOTADJ": open_, "HIGH_NOTADJ": high, "LOW_NOTADJ": low,
            "CLOSE_NOTADJ": close, "CHG_NOTADJ": close - base,
            "CHG_PCT_NOTADJ": _pct(close - base, base), "CHG_TYPE_NOTADJ": str(ctype),
            "MARKETCAP": close * shares, "SHARES": shares,
        })
        bases.append(base)

        # block trades: the day's volume split by trading period
        def part(share, odds=1.0):
            if r_blk.random() >= odds:
                r_blk.random()
                return 0
            return int(volume * share * r_blk.random())
        pre_closing = part(0.004)
        pre_block = part(0.01, 0.3)
        post_closing = part(0.006)
        post_single = part(0.01)
        post_block = part(0.01, 0.25)
        reg_block = part(0.015, 0.2)
        regular = volume - pre_closing - pre_block - post_closing - post_single \
            - post_block - reg_block
        p_lo, p_hi = _ceil_tick(close * 0.9), _floor_tick(close * 1.1)
        post_price = _clip(_round_tick(close * (1 + 0.01 * r_blk.gauss(0, 1))), p_lo, p_hi)
        block.append({
            "DATE": day, "SYMBOL": code, "CLOSE": close,
            "POSTHOUR_PRICE": post_price if post_single else 0,
            "VOLUME": volume,
            "PREHOUR_SUM": pre_closing + pre_block,
            "REGULAR_SUM": regular + reg_block,
            "POSTHOUR_SUM": post_closing + post_single + post_block,
            "PREHOUR_CLOSING": pre_closing, "REGULAR": regular,
            "POSTHOUR_CLOSING": post_closing, "POSTHOUR_SINGLE": post_single,
            "PREHOUR_BLOCK": pre_block, "REGULAR_BLOCK": reg_block,
            "POSTHOUR_BLOCK": post_block,
        })

        # short selling
        share = r_sht.uniform(0.0, 0.12 if code == ETF_CODE else 0.06)
        s_vol = int(volume * share) if r_sht.random() < 0.9 else 0
        s_amt = int(s_vol * r_sht.uniform(low, high)) if s_vol else 0
        short_bal = max(0, int(short_bal * (1 - r_sht.uniform(0.01, 0.05))) + s_vol // 2)
        short.append({
            "DATE": day, "SYMBOL": code, "VOLUME": volume, "AMOUNT": amount,
            "SHORT_VOLUME": s_vol, "SHORT_AMOUNT": s_amt,
            "SHORT_VOLUME_ACC": short_bal, "SHORT_AMOUNT_ACC": short_bal * close,
            "SHORT_RATIO": round(short_bal / shares * 100, 2),
            "SHORT_AVG_PRICE": s_amt // s_vol if s_vol else 0,
        })

        # stock lending
        l_prev = lend_bal
        prev_amount_acc = l_prev * base
        l_new = int(volume * r_lnd.uniform(0, 0.05))
        l_rep = min(l_prev + l_new, int(l_prev * r_lnd.uniform(0, 0.02)) + int(l_new * r_lnd.uniform(0.5, 1)))
        lend_bal = l_prev + l_new - l_rep
        lend.append({
            "DATE": day, "SYMBOL": code,
            "LEND_VOLUME_NEW": l_new, "LEND_VOLUME_REPAY": l_rep,
            "LEND_VOLUME_CHG": lend_bal - l_prev, "LEND_VOLUME_PREV": l_prev,
            "LEND_VOLUME_ACC": lend_bal, "LEND_RATIO": int(lend_bal * 100 // shares),
            "LEND_AMOUNT_ACC": lend_bal * close,
            "LEND_AMOUNT_CHG": lend_bal * close - prev_amount_acc,
        })

        # margin balances: a row carries the previous trading day's flows,
        # valued at that day's close (split-adjusted on the split day)
        pc = prev_close_for_margin // (ratio if day == split_day else 1)
        pv = prev_volume * (ratio if day == split_day else 1)
        if code == ADMIN_CODE:        # no credit for a designated issue
            m_new = m_rep = ms_new = ms_rep = 0
            m_bal = ms_bal = 0
        else:
            m_new = int(pv * r_mrg.uniform(0, 0.04))
            m_rep = min(m_bal + m_new, int(m_bal * r_mrg.uniform(0, 0.03))
                        + int(m_new * r_mrg.uniform(0.3, 1)))
            ms_new = int(pv * r_mrg.uniform(0, 0.004))
            ms_rep = min(ms_bal + ms_new, int(ms_bal * r_mrg.uniform(0, 0.03))
                         + int(ms_new * r_mrg.uniform(0.3, 1)))
        m_prev, ms_prev = m_bal, ms_bal
        m_bal = m_bal + m_new - m_rep
        ms_bal = ms_bal + ms_new - ms_rep
        m_amt, ms_amt = m_bal * pc, ms_bal * pc
        margin.append({
            "DATE": day, "SYMBOL": code,
            "MARGIN_VOLUME_NEW": m_new, "MARGIN_AMOUNT_NEW": m_new * pc,
            "MARGIN_VOLUME_REPAY": m_rep, "MARGIN_AMOUNT_REPAY": m_rep * pc,
            "MARGIN_VOLUME": m_bal - m_prev,
            "MARGIN_AMOUNT": m_amt - (m_amt_prev if m_amt_prev is not None else m_prev * pc),
            "MARGIN_VOLUME_ACC": m_bal, "MARGIN_AMOUNT_ACC": m_amt,
            "MARGIN_VOLUME_RATIO": round(m_new / pv * 100, 2) if pv else 0.0,
            "MARGIN_RATIO": round(m_bal / shares * 100, 2),
            "MARGIN_SHORT_VOLUME_NEW": ms_new, "MARGIN_SHORT_AMOUNT_NEW": ms_new * pc,
            "MARGIN_SHORT_VOLUME_REPAY": ms_rep, "MARGIN_SHORT_AMOUNT_REPAY": ms_rep * pc,
            "MARGIN_SHORT_VOLUME": ms_bal - ms_prev,
            "MARGIN_SHORT_AMOUNT": ms_amt - (ms_amt_prev if ms_amt_prev is not None
                                             else ms_prev * pc),
            "MARGIN_SHORT_VOLUME_ACC": ms_bal, "MARGIN_SHORT_AMOUNT_ACC": ms_amt,
            "MARGIN_SHORT_VOLUME_RATIO": round(ms_new / pv * 100, 2) if pv else 0.0,
            "MARGIN_SHORT_RATIO": round(ms_bal / shares * 100, 2),
        })
        m_amt_prev, ms_amt_prev = m_amt, ms_amt

        prev, prev_adj = close, adj[3]
        prev_volume, prev_close_for_margin = volume, close

    return _History(days, {d: i for i, d in enumerate(days)}, daily, block,
                    short, lend, margin, bases)


def _select(rows, start, end):
    start, end = _as_date(start), _as_date(end)
    return [dict(r) for r in rows
            if (start is None or r["DATE"] >= start) and (end is None or r["DATE"] <= end)]


def daily_rows(code, start=None, end=None) -> list:
    return _select(_history(code, today()).daily, start, end)


def block_rows(code, start=None, end=None) -> list:
    return _select(_history(code, today()).block, start, end)


def short_rows(code, start=None, end=None) -> list:
    return _select(_history(code, today()).short, start, end)


def lend_rows(code, start=None, end=None) -> list:
    return _select(_history(code, today()).lend, start, end)


def margin_rows(code, start=None, end=None) -> list:
    return _select(_history(code, today()).margin, start, end)


def base_price(code, day) -> int:
    """The actual base price (previous close, split-adjusted on the split day)."""
    h = _history(code, today())
    return h.base[h.by_date[_as_date(day)]]


# --- daily index history -----------------------------------------------------

INVESTOR_TYPES = ("INS", "IND", "FOR", "ETC", "INS_SEC", "INS_INS", "INS_ASM",
                  "INS_BNK", "INS_OTH", "INS_PNS", "INS_PEF", "INS_ETC",
                  "FOR_REG", "FOR_ETC")
_INS_PARTS = ("INS_SEC", "INS_INS", "INS_ASM", "INS_BNK", "INS_OTH", "INS_PNS",
              "INS_PEF", "INS_ETC")


@dataclass
class _IndexHistory:
    daily: list
    investor: list
    by_date: dict


def _c2(cents: int) -> float:
    return round(cents / 100, 2)


@functools.lru_cache(maxsize=32)
def _index_history(market: str, code: str, now: dt.date) -> _IndexHistory:
    ix = index(market, code)
    days = _calendar(now)
    r_px = random.Random(f"index:{market}:{code}")
    r_inv = random.Random(f"investor:{market}:{code}")
    prev = int(round(ix.level * 100))
    shares = ix.shares
    foreign = 28.0 if market == KOSPI else 9.5
    daily, investor = [], []
    for day in days:
        g1, g2, g3, g4, g5, g6 = (r_px.gauss(0, 1) for _ in range(6))
        drift = 0.02 * (math.log(ix.level * 100) - math.log(prev))
        close = max(1, int(round(prev * math.exp(drift + 0.011 * g1))))
        open_ = max(1, int(round(prev * math.exp(0.003 * g2))))
        high = int(round(max(open_, close) * math.exp(abs(g3) * 0.004)))
        low = int(round(min(open_, close) * math.exp(-abs(g4) * 0.004)))
        volume = int(ix.volume * 1000 * math.exp(0.3 * g5))
        amount = int(volume * ix.price * math.exp(0.1 * g6))
        shares += int(shares * 0.00002 * r_px.random())
        foreign = round(_clip(foreign + 0.05 * r_px.gauss(0, 1), 1.0, 60.0), 2)
        marketcap = int(shares * ix.price * close / (ix.level * 100))
        float_ratio = 0.55 + 0.1 * r_px.random()
        short_share = r_px.uniform(0.005, 0.04)
        chg = close - prev
        daily.append({
            "DATE": day, "SYMBOL": code,
            "OPEN": _c2(open_), "HIGH": _c2(high), "LOW": _c2(low), "CLOSE": _c2(close),
            "VOLUME": volume, "AMOUNT": amount,
            "CHG": _c2(chg), "CHG_PCT": _pct(chg, prev),
            "CHG_TYPE": 2 if chg > 0 else 3 if chg == 0 else 5,
            "MARKETCAP": marketcap, "SHARES": shares, "FOREIGN_RATIO": foreign,
            "FLOAT_MARKETCAP": int(marketcap * float_ratio),
            "FLOAT_SHARES": int(shares * float_ratio),
            "SHORT_VOLUME": int(volume * short_share),
            "SHORT_AMOUNT": int(amount * short_share),
        })
        prev = close

        row = {"DATE": day, "SYMBOL": code}
        price = ix.price * (1 + 0.05 * r_inv.gauss(0, 1))
        for measure, scale in (("VOLUME", volume * 0.01), ("AMOUNT", None)):
            parts = {}
            for t in _INS_PARTS + ("FOR_REG", "FOR_ETC", "ETC"):
                if measure == "VOLUME":
                    parts[t] = int(r_inv.gauss(0, 1) * scale * (0.3 if t == "FOR_ETC" else 1))
                else:
                    parts[t] = int(row[f"VOLUME_NET_{t}"] * price * (1 + 0.05 * r_inv.gauss(0, 1)))
            parts["INS"] = sum(parts[t] for t in _INS_PARTS)
            parts["FOR"] = parts["FOR_REG"] + parts["FOR_ETC"]
            parts["IND"] = -(parts["INS"] + parts["FOR"] + parts["ETC"])
            for t in INVESTOR_TYPES:
                row[f"{measure}_NET_{t}"] = parts[t]
        investor.append(row)
    return _IndexHistory(daily, investor, {d: i for i, d in enumerate(days)})


def index_daily_rows(market, code, start=None, end=None) -> list:
    return _select(_index_history(market, code, today()).daily, start, end)


def index_investor_rows(market, code, start=None, end=None) -> list:
    return _select(_index_history(market, code, today()).investor, start, end)


# --- intraday ---------------------------------------------------------------

def _time_code(second: int) -> int:
    h, rest = divmod(second, 3600)
    m, s = divmod(rest, 60)
    return (h * 10000 + m * 100 + s) * 100


def _clock(day: dt.date, second: int) -> dt.datetime:
    return dt.datetime.combine(day, dt.time()) + dt.timedelta(seconds=second)


def _path(rng, o, h, l, c, snap) -> list:
    """Prices at the end of each continuous 10-second bar (CONTINUOUS_BARS of
    them), starting from ``o``, touching ``h`` and ``l``, all within [l, h]."""
    n = CONTINUOUS_BARS
    end = _clip(snap(c * (1 + 0.002 * rng.gauss(0, 1))), l, h)
    step = (h - l) / math.sqrt(n) if h > l else 0
    walk = [0.0]
    for _ in range(n):
        walk.append(walk[-1] + rng.gauss(0, 1) * step)
    path = [o + (end - o) * i / n + walk[i] - walk[n] * i / n for i in range(n + 1)]
    ih, il = rng.sample(range(1, n), 2)
    path[ih], path[il] = h, l
    path[0], path[n] = o, end
    return [_clip(snap(p), l, h) for p in path]


def _volumes(rng, total: int, n: int) -> list:
    """Split ``total`` over ``n`` continuous bars (each >= 1), U-shaped."""
    weights = [(1 + 3 * math.exp(-i / 60) + 2 * math.exp(-(n - 1 - i) / 90))
               * math.exp(0.5 * rng.gauss(0, 1)) for i in range(n)]
    scale = (total - n) / sum(weights)
    vols = [1 + int(w * scale) for w in weights]
    vols[0] += total - sum(vols)
    return vols


def _day_bars(rng, day, o, h, l, c, total_volume, snap, amount_of):
    """10-second bars of a whole day as tuples
    (second, open, high, low, close, volume, amount)."""
    path = _path(rng, o, h, l, c, snap)
    auction = int(total_volume * rng.uniform(0.03, 0.08))
    vols = _volumes(rng, total_volume - auction, CONTINUOUS_BARS)
    bars = []
    for i in range(CONTINUOUS_BARS):
        op, cl = path[i], path[i + 1]
        bars.append((OPEN_SECOND + 10 * (i + 1), op, max(op, cl), min(op, cl), cl,
                     vols[i], amount_of(vols[i], (op + max(op, cl) + min(op, cl) + cl) / 4)))
    last = path[-1]
    for second in range(AUCTION_SECOND + 10, CLOSE_SECOND, 10):
        bars.append((second, last, last, last, last, 0, 0))
    bars.append((CLOSE_SECOND, last, max(last, c), min(last, c), c, auction,
                 amount_of(auction, c)))
    return bars


@functools.lru_cache(maxsize=128)
def _stock_day(code: str, day: dt.date, now: dt.date):
    h = _history(code, now)
    row = h.daily[h.by_date[day]]
    blk = h.block[h.by_date[day]]
    rng = random.Random(f"intra:{code}:{day.isoformat()}")
    bars = _day_bars(rng, day, row["OPEN_NOTADJ"], row["HIGH_NOTADJ"], row["LOW_NOTADJ"],
                     row["CLOSE_NOTADJ"], blk["REGULAR"], _round_tick,
                     lambda v, p: int(v * p))
    return row, h.base[h.by_date[day]], bars


def _bar_rows(symbol, day, bars, base, limits, as_price, group):
    rows = []
    vol_acc = amt_acc = 0
    for k in range(0, len(bars), group):
        chunk = bars[k:k + group]
        second = chunk[-1][0]
        o, hi = chunk[0][1], max(b[2] for b in chunk)
        lo, cl = min(b[3] for b in chunk), chunk[-1][4]
        vol = sum(b[5] for b in chunk)
        amt = sum(b[6] for b in chunk)
        vol_acc += vol
        amt_acc += amt
        stamp = _clock(day, second)
        if limits is None:
            ctype = 2 if cl > base else 3 if cl == base else 5
        else:
            ctype = _chg_type(cl, base, *limits)
        rows.append({
            "DATETIME": stamp, "DATE": day, "TIME": stamp.time(), "SYMBOL": symbol,
            "OPEN": as_price(o), "HIGH": as_price(hi), "LOW": as_price(lo),
            "CLOSE": as_price(cl), "VOLUME": vol, "AMOUNT": amt,
            "VOLUME_ACC": vol_acc, "AMOUNT_ACC": amt_acc,
            "CHG": as_price(cl - base), "CHG_PCT": _pct(cl - base, base), "CHG_TYPE": ctype,
        })
    return rows


def stock_bars(code, day=None, interval="10S") -> list:
    """Bars of one day, ascending: "10S" (2,340 bars, 09:00:10 ... 15:30:00)
    or "1M" (390 bars, 09:01:00 ... 15:30:00, each the six 10-second bars
    ending at its stamp)."""
    day = _as_date(day) or today()
    now = today()
    if not is_trading_day(day, _today=now):
        return []
    _, base, bars = _stock_day(code, day, now)
    group = {"10S": 1, "1M": 6}[interval]
    return _bar_rows(code, day, bars, base, limit_prices(base), int, group)


def _book_side(price, levels, up, lo_lim, hi_lim):
    out = []
    for _ in range(levels):
        if price > hi_lim or price < lo_lim or price <= 0:
            out.append(0)
            price = 0
            continue
        out.append(price)
        price = price + tick_size(price) if up else price - tick_down(price)
    return out


@functools.lru_cache(maxsize=64)
def _stock_ticks(code: str, now: dt.date) -> tuple:
    row, base, bars = _stock_day(code, now, now)
    lo_lim, hi_lim = limit_prices(base)
    shares = row["SHARES"]
    rng = random.Random(f"ticks:{code}:{now.isoformat()}")
    ticks = []
    state = {"vol_acc": 0, "amt_acc": 0}

    def add(second_code, session, price, volume, vol_acc, trade_type):
        up_side = trade_type == 1
        ask = price if up_side else price + tick_size(price)
        bid = price - tick_down(price) if up_side else price
        ask = ask if ask <= hi_lim else 0
        bid = bid if bid >= lo_lim else 0
        ticks.append({
            "SYMBOL": code, "SERIAL": len(ticks) + 1, "SESSION": session,
            "TIME": second_code, "PRICE": price, "CHG": price - base,
            "CHG_PCT": _pct(price - base, base),
            "CHG_TYPE": _chg_type(price, base, lo_lim, hi_lim),
            "VOLUME": volume, "VOLUME_ACC": vol_acc, "AMOUNT_ACC": state["amt_acc"],
            "TRADE_TYPE": trade_type, "ASK": ask, "BID": bid,
            "ASKQTY": rng.randint(1, 50) * 10 if ask else 0,
            "BIDQTY": rng.randint(1, 50) * 10 if bid else 0,
            "MARKETCAP": price * shares,
        })

    # opening call auction: expected price and volume, 08:30:00 ... 08:59:50
    o = row["OPEN_NOTADJ"]
    first_volume = bars[0][5]
    for i, second in enumerate(range(8 * 3600 + 30 * 60, OPEN_SECOND, 10)):
        frac = (i + 1) / 180
        expected = _clip(_round_tick(base + (o - base) * frac), lo_lim, hi_lim)
        exp_vol = int(first_volume * 0.4 * frac)
        add(_time_code(second), 1, expected, exp_vol, exp_vol, 3)

    # continuous trading: each bar reaches its high and low in some order
    last_price = o
    for second, bo, bh, bl, bc, vol, _amt in bars[:CONTINUOUS_BARS]:
        prices = [bh, bl] if rng.random() < 0.5 else [bl, bh]
        prices.append(bc)
        if second == OPEN_SECOND + 10:
            prices.insert(0, o)
        seq = []
        for p in prices:
            if not seq or seq[-1] != p:
                seq.append(p)
        seq = seq[:max(1, min(len(seq), vol))]
        if seq[-1] != bc:
            seq[-1] = bc
        stamps = sorted(rng.randint(second - 9, second) for _ in seq)
        if second == OPEN_SECOND + 10:
            stamps[0] = OPEN_SECOND
        split = sorted(rng.sample(range(1, vol), len(seq) - 1)) if len(seq) > 1 else []
        pieces = [b - a for a, b in zip([0] + split, split + [vol])]
        for stamp, price, piece in zip(stamps, seq, pieces):
            state["vol_acc"] += piece
            state["amt_acc"] += piece * price
            trade_type = 3 if stamp == OPEN_SECOND else (1 if price >= last_price else 4)
            add(_time_code(stamp), 2, price, piece, state["vol_acc"], trade_type)
            last_price = price

    # closing call auction: expected figures, then the close itself
    c = row["CLOSE_NOTADJ"]
    auction = bars[-1][5]
    for i, second in enumerate(range(AUCTION_SECOND, CLOSE_SECOND, 10)):
        frac = (i + 1) / 60
        expected = _clip(_round_tick(last_price + (c - last_price) * frac), lo_lim, hi_lim)
        exp_vol = int(auction * frac)
        add(_time_code(second), 1, expected, exp_vol, state["vol_acc"] + exp_vol, 3)
    state["vol_acc"] += auction
    state["amt_acc"] += auction * c
    add(CLOSE_TIME_CODE, 2, c, auction, state["vol_acc"], 3)
    return tuple(ticks)


def stock_ticks(code) -> list:
    return [dict(t) for t in _stock_ticks(code, today())]


def quote_rows(code) -> list:
    """The order book after today's close: one record, two for DUAL_CODE
    (one per listing)."""
    now = today()
    row, base, _ = _stock_day(code, now, now)
    lo_lim, hi_lim = limit_prices(base)
    c = row["CLOSE_NOTADJ"]
    s = stock(code)
    books = []
    for n in range(len(s.markets)):
        rng = random.Random(f"book:{code}:{n}:{now.isoformat()}")
        bid1 = c
        ask1 = c + tick_size(c)
        asks = _book_side(ask1, 10, True, lo_lim, hi_lim)
        bids = _book_side(bid1, 10, False, lo_lim, hi_lim)
        book = {"ISIN": s.isin, "SYMBOL": code}
        for lv in range(10):
            book[f"ASK{lv + 1}"] = asks[lv]
            book[f"BID{lv + 1}"] = bids[lv]
            book[f"ASKQTY{lv + 1}"] = rng.randint(1, 400) * 10 if asks[lv] else 0
            book[f"BIDQTY{lv + 1}"] = rng.randint(1, 400) * 10 if bids[lv] else 0
        book["ASKQTY"] = sum(book[f"ASKQTY{lv}"] for lv in range(1, 11))
        book["BIDQTY"] = sum(book[f"BIDQTY{lv}"] for lv in range(1, 11))
        book["ASKQTY_CHG"] = rng.randint(-500, 500) * 10
        book["BIDQTY_CHG"] = rng.randint(-500, 500) * 10
        books.append(book)
    return books


@functools.lru_cache(maxsize=32)
def _index_day(market: str, code: str, now: dt.date):
    h = _index_history(market, code, now)
    row = h.daily[h.by_date[now]]
    cents = {k: int(round(row[k] * 100)) for k in ("OPEN", "HIGH", "LOW", "CLOSE", "CHG")}
    base = cents["CLOSE"] - cents["CHG"]
    rng = random.Random(f"intra:{market}:{code}:{now.isoformat()}")
    per_unit = row["AMOUNT"] / max(row["VOLUME"], 1)
    bars = _day_bars(rng, now, cents["OPEN"], cents["HIGH"], cents["LOW"], cents["CLOSE"],
                     row["VOLUME"], lambda p: int(round(p)),
                     lambda v, p: int(v * per_unit))
    return row, base, bars


def index_bars(market, code) -> list:
    """Today's 10-second bars of an index (2,340 bars, 09:00:10 ... 15:30:00)."""
    now = today()
    _, base, bars = _index_day(market, code, now)
    return _bar_rows(code, now, bars, base, None, _c2, 1)


def index_ticks(market, code) -> list:
    """Today's index ticks, ascending time: the expected index 08:40:00 ...
    08:59:50, one tick per 10 seconds from 09:00:00 to 15:30:00, and the close
    (time code 31000000)."""
    now = today()
    row, base, bars = _index_day(market, code, now)
    ratio = row["MARKETCAP"] / max(int(round(row["CLOSE"] * 100)), 1)
    ticks = []
    acc = {"vol": 0, "amt": 0}

    def add(session, second_code, cents, vol, amt):
        chg = cents - base
        ticks.append({
            "SYMBOL": code, "SESSION": session, "TIME": second_code, "PRICE": _c2(cents),
            "CHG": _c2(chg), "CHG_PCT": _pct(chg, base),
            "CHG_TYPE": 2 if chg > 0 else 3 if chg == 0 else 5,
            "VOLUME": vol, "AMOUNT": amt, "VOLUME_ACC": acc["vol"],
            "AMOUNT_ACC": acc["amt"], "MARKETCAP": int(cents * ratio),
        })

    o = bars[0][1]
    for i, second in enumerate(range(8 * 3600 + 40 * 60, OPEN_SECOND, 10)):
        add(1, _time_code(second), int(round(base + (o - base) * (i + 1) / 120)), 0, 0)
    add(2, _time_code(OPEN_SECOND), o, 0, 0)
    for second, _o, _h, _l, cl, vol, amt in bars:
        acc["vol"] += vol
        acc["amt"] += amt
        add(2, _time_code(second), cl, vol, amt)
    add(2, CLOSE_TIME_CODE, bars[-1][4], 0, 0)
    return ticks
