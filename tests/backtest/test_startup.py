"""The backtest modules as imported: constants, schemas, namespace, signatures."""

import inspect
import subprocess
import sys

import numpy as np
import pytest

from ordane.analysis.stock.backtest import const, corpevents, monotrade

RESULT = ["DATE", "SYMBOL", "PRICE", "ORDER", "QTY", "TRADE_PRICE", "POSITION", "AVG_PRICE", "FEE", "TRADE_TAX",
          "SLIPPAGE", "CASHFLOW", "CASH", "HIST_VALUE", "STOCK_VALUE", "TOTAL_VALUE", "REAL_PROFIT", "UNREAL_PROFIT",
          "PROFIT", "HIGHWATERMARK", "DRAWDOWN"]
POSITION = ["DATE", "SYMBOL", "QTY", "TRADE_PRICE", "HIST_VALUE", "FEE", "NOT_DELETE"]
CONST_NAMES = {"np", "pd", "BACKTEST_BROKER_FEE_PERCENT", "BACKTEST_EXCHANGE_FEE_PERCENT",
               "BACKTEST_TRADE_TAX_PERCENT", "BACKTEST_SLIPPAGE_TICK", "DF_RESULT_INFO", "DF_POSITION_INFO",
               "EMPTY_DF_RESULT", "EMPTY_DF_POSITION"}


def test_constants_and_schemas():
    for name in ("BACKTEST_BROKER_FEE_PERCENT", "BACKTEST_EXCHANGE_FEE_PERCENT", "BACKTEST_TRADE_TAX_PERCENT"):
        assert type(getattr(const, name)) is float and getattr(const, name) == 0.0
    assert type(const.BACKTEST_SLIPPAGE_TICK) is int and const.BACKTEST_SLIPPAGE_TICK == 0
    assert [c for c, _ in const.DF_RESULT_INFO] == RESULT and [c for c, _ in const.DF_POSITION_INFO] == POSITION
    assert const.DF_RESULT_INFO[0][1] == np.dtype("datetime64[ns]") and isinstance(const.DF_RESULT_INFO[0][1], np.dtype)
    assert const.DF_RESULT_INFO[1][1] is str and const.DF_POSITION_INFO[6][1] is bool
    assert const.DF_RESULT_INFO[2][1] is np.int64 and const.DF_RESULT_INFO[7][1] is np.float64
    r, p = const.EMPTY_DF_RESULT, const.EMPTY_DF_POSITION
    assert list(r.columns) == RESULT and len(r) == 0 and list(p.columns) == POSITION and len(p) == 0
    assert {c: str(t) for c, t in r.dtypes.items()} == {
        c: {"DATE": "datetime64[ns]", "SYMBOL": "object", "AVG_PRICE": "float64"}.get(c, "int64") for c in RESULT}
    assert [str(t) for t in p.dtypes] == ["datetime64[ns]", "object", "int64", "int64", "int64", "int64", "bool"]
    assert list(r.index) == [] and type(r.index).__name__ == "RangeIndex"


def test_star_imports():
    ns = {}
    exec("from ordane.analysis.stock.backtest.const import *", ns)
    assert set(ns) - {"__builtins__"} == CONST_NAMES
    ns = {}
    exec("from ordane.analysis.stock.backtest.monotrade import *", ns)
    assert set(ns) - {"__builtins__"} == {"backtest_stock_daily", "backtest_update_stock_daily",
                                          "backtest_plot_stock_daily", "backtest_stats_stock_daily"}
    assert monotrade.__all__ == ["backtest_stock_daily", "backtest_update_stock_daily", "backtest_plot_stock_daily",
                                 "backtest_stats_stock_daily"]
    assert not hasattr(const, "__all__") and not hasattr(corpevents, "__all__")
    assert monotrade.handle_stock_split is corpevents.handle_stock_split
    assert monotrade.EMPTY_DF_RESULT is const.EMPTY_DF_RESULT and corpevents.EMPTY_DF_POSITION is const.EMPTY_DF_POSITION
    for name in ("dt", "inspect", "logging", "math", "warnings", "OrderedDict", "copy", "cast", "go", "_date2dt",
                 "_get_stock_symbols", "_modify_fig_config", "daily_stock", "DATE_IN", "ticksize", "make_subplots",
                 "is_integer_dtype", "get_logger", "calc_init_cash_from_df_result", "urllib3"):
        assert hasattr(monotrade, name), name


SIGNATURES = {
    "_backtest_update_stock_daily": (
        "(date_dt: 'dt.date', symbol: 'str', order: 'int', price: 'int', df_result: 'pd.DataFrame', "
        "df_position: 'pd.DataFrame', init_cash: 'int', trade_close: 'bool', allow_loan: 'bool', "
        "broker_fee_percent: 'float', exchange_fee_percent: 'float', trade_tax_percent: 'float', "
        "slippage_tick: 'int', logger: 'logging.Logger') -> 'tuple[pd.DataFrame, pd.DataFrame]'", None),
    "backtest_update_stock_daily": (None, (0, None, None, None, 0, False, False, 0.0, 0.0, 0.0, 0, False, None,
                                           None, None, None, False)),
    "backtest_stock_daily": (None, (None, None, 0, False, False, 0.0, 0.0, 0.0, 0, False, False, None, None, None,
                                    None, False)),
    "backtest_plot_stock_daily": ("(df_result: 'pd.DataFrame', title: 'Optional[str]' = None, "
                                  "height: 'Optional[int]' = 800, width: 'Optional[int]' = None) -> 'go.Figure'",
                                  (None, 800, None)),
    "backtest_stats_stock_daily": ("(df_result: 'pd.DataFrame', days_in_year: 'int' = 252) -> 'pd.Series'", (252,)),
}
DOCS = {
    "_backtest_update_stock_daily": "단일 주식의 일간기준 백테스트 결과를 업데이트하는 내부 함수",
    "backtest_update_stock_daily": "단일 주식의 일간기준 백테스트 결과를 하루 단위로 업데이트하는 함수",
    "backtest_stock_daily": "단일 주식의 일간기준 백테스트 수행",
    "backtest_plot_stock_daily": "백테스트 결과를 챠트로 시각화하는 함수",
    "backtest_stats_stock_daily": "백테스트의 성능 평가를 위한 함수",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_function_objects(name):
    f = getattr(monotrade, name)
    text, defaults = SIGNATURES[name]
    if text:
        assert str(inspect.signature(f)) == text
    assert f.__defaults__ == defaults and f.__kwdefaults__ is None
    assert [type(d) for d in f.__defaults__ or ()] == [type(d) for d in defaults or ()]
    assert f.__doc__.splitlines()[0] == DOCS[name] and f.__qualname__ == name
    assert f.__module__ == "ordane.analysis.stock.backtest.monotrade"
    assert list(f.__annotations__)[-1] == "return"


def test_stats_and_plot_documentation_heads():
    assert monotrade.backtest_stats_stock_daily.__doc__.splitlines()[:6] == [
        "백테스트의 성능 평가를 위한 함수", "",
        "    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임",
        "    :param int days_in_year: 1년의 거래일 수, 디폴트는 252",
        "    :return pd.Series: 백테스트의 성능 평가 결과를 담은 Pandas 시리즈(Series)",
        "    성능평가 항목은 다음과 같습니다.",
    ]
    assert monotrade.backtest_plot_stock_daily.__doc__.splitlines()[2:6] == [
        "    :param pd.DataFrame df_result: 백테스트 결과 데이터프레임",
        "    :param Optional[str] title: 제목 문자열, 디폴트는 None",
        "    :param Optional[int] height: 높이, 디폴트는 to 800",
        "    :param Optional[int] width: 폭, 디폴트는 None",
    ]


def run_fresh(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd="/")


def test_defaults_are_fixed_at_import():
    # an integer constant still gives a float default; later changes are not seen
    out = run_fresh(
        "from ordane.analysis.stock.backtest import const\n"
        "const.BACKTEST_BROKER_FEE_PERCENT = 0\n"
        "from ordane.analysis.stock.backtest import monotrade as m\n"
        "const.BACKTEST_EXCHANGE_FEE_PERCENT = 0.015; m.BACKTEST_TRADE_TAX_PERCENT = 0.2\n"
        "import inspect\n"
        "for f in (m.backtest_update_stock_daily, m.backtest_stock_daily):\n"
        "    ps = inspect.signature(f).parameters\n"
        "    print([repr(ps[n].default) for n in ('broker_fee_percent', 'exchange_fee_percent', 'trade_tax_percent')])\n")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["['0.0', '0.0', '0.0']"] * 2


def test_tick_default_must_be_an_int():
    out = run_fresh("from ordane.analysis.stock.backtest import const\nconst.BACKTEST_SLIPPAGE_TICK = 1.0\n"
                    "import ordane.analysis.stock.backtest.monotrade\n")
    assert out.stderr.strip().splitlines()[-1] == "TypeError: Expected int, got float"


def test_urllib3_warnings_are_silenced():
    out = run_fresh("import warnings, urllib3\nimport ordane.analysis.stock.backtest.monotrade\n"
                    "print([f[0] for f in warnings.filters if f[2] is urllib3.exceptions.HTTPWarning])\n")
    assert out.stdout.strip() == "['ignore']"
