"""The warning categories and the date-input annotation, as the backtest and the data modules import them."""

import importlib
import warnings

import pytest

from ordane import _utils, types

CATEGORIES = ["OrdaneInvalidSymbol", "OrdaneNotAllowShort", "OrdaneNotAllowLoan", "OrdaneUpperLimit", "OrdaneLowerLimit"]


@pytest.mark.parametrize(
    "module, names",
    [
        # the imports the data and backtest modules make at start-up
        ("ordane.types", ["DATE_IN", *CATEGORIES]),
        ("ordane._utils", ["DATE_IN", "_date2dt", "_date2dt_startend", "_get_stock_symbols", "_modify_fig_config"]),
        ("ordane.utils", ["ticksize"]),
        ("ordane.analysis.stock.backtest.log", ["get_logger"]),
        ("ordane.analysis.stock.backtest.utils", ["calc_init_cash_from_df_result"]),
    ],
)
def test_names_the_package_imports_exist(module, names):
    m = importlib.import_module(module)
    for name in names:
        assert hasattr(m, name), name
    assert set(m.__all__) == set(names)


def test_date_in_is_one_object():
    assert _utils.DATE_IN is types.DATE_IN
    ns = {}
    exec("from ordane.types import *", ns)
    assert ns["DATE_IN"] is types.DATE_IN
    assert {n for n in ns if n.startswith("Ordane")} == set(CATEGORIES)


@pytest.mark.parametrize("name", CATEGORIES)
def test_category_is_a_distinct_user_warning(name):
    cls = getattr(types, name)
    assert isinstance(cls, type) and issubclass(cls, UserWarning)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("ordane.types", name, name)
    assert cls.__doc__
    with pytest.warns(cls, match="공매도"):
        warnings.warn("공매도 금지 오류", cls)
    # each can be filtered on its own, without touching the other categories
    others = [getattr(types, n) for n in CATEGORIES if n != name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        warnings.simplefilter("error", cls)
        with pytest.raises(cls):
            warnings.warn("x", cls)
        for other in others:
            warnings.warn("x", other)
