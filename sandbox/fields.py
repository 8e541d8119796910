"""What the per-stock endpoints (``service``) and the whole-market ones
(``sums``) share: the failure the service reports, reading a form, mapping a
row onto field codes, and the investor-type codes."""

from __future__ import annotations

import datetime as dt

from . import data


class ServiceError(Exception):
    """A failure the service reports: ``success`` false with this message."""


# Investor type -> the two digits that end its field codes (F06508_12: net volume, all investors).
INVESTOR_CODES = {"ALL": "12", "INS": "08", "IND": "10", "FOR": "11", "ETC": "09",
                  "INS_SEC": "01", "INS_INS": "02", "INS_ASM": "03", "INS_BNK": "04",
                  "INS_OTH": "05", "INS_PNS": "06", "INS_PEF": "13", "INS_ETC": "07",
                  "FOR_REG": "14", "FOR_ETC": "15"}
# A sector index's daily nets by investor type.
INVESTOR_INDEX = [("DATE", "F12506"), ("SYMBOL", "F16013")] + [
    (f"{measure}_NET_{t}", f"{family}_{INVESTOR_CODES[t]}")
    for measure, family in (("VOLUME", "F06508"), ("AMOUNT", "F06511"))
    for t in data.INVESTOR_TYPES
]


def date_text(day: dt.date) -> str:
    return day.strftime("%Y%m%d")


def date_int(day: dt.date) -> int:
    return int(day.strftime("%Y%m%d"))


def record(row: dict, fields: list, extra: tuple, convert=None) -> dict:
    """Map a row onto field codes, fields sorted by code, the extra one first."""
    values = {}
    for name, code in fields:
        value = row[name]
        if convert and name in convert:
            value = convert[name](value)
        values[code] = value
    out = {extra[0]: extra[1]}
    for code in sorted(values):
        out[code] = values[code]
    return out


def require(form: dict, name: str) -> str:
    value = form.get(name)
    if value is None or value == "":
        raise ServiceError(f"필수 입력값이 없습니다: {name}")
    return value


def form_date(form: dict, name: str) -> dt.date:
    text = require(form, name)
    try:
        if len(text) != 8 or not text.isdigit():
            raise ValueError
        return dt.datetime.strptime(text, "%Y%m%d").date()
    except ValueError:
        raise ServiceError(f"날짜 형식이 올바르지 않습니다: {name}") from None


def date_range(form):
    return form_date(form, "sdate"), form_date(form, "edate")


def index_code(form: dict, market: str):
    """The form's index code, or None when the market has no such index."""
    code = require(form, "jcode")
    return code if code in data.index_codes(market) else None
