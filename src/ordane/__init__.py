"""ordane: Korean stock market (KOSPI, KOSDAQ) data, sums, backtests and indicators.

    >>> import ordane as od
    >>> df = od.daily_stock("005930", "20230102", "20230111")

Every public function of the package's modules is available here. The modules
are imported on first use of one of their names, so `import ordane` stays cheap.
"""

import importlib as _importlib

from ._built import MODULES as _BUILT

# The root's names: module path -> the public functions it provides; the
# indicators (one per row of the category tables) the build lists in _built.
# The root offers those of the modules this build installed.
_DATA_EXPORTS = {
    "ordane.data._core_": ["call_api", "format_columns"],
    "ordane.data.stock.symbol": [
        "symbol_stock", "symbol_kospi_stock", "symbol_kosdaq_stock",
        "symbol_index", "symbol_kospi_index", "symbol_kosdaq_index",
        "get_stock_market", "get_stock_type", "symbol_search_stock", "symbol_search_index",
    ],
    "ordane.data.stock.daily": [
        "daily_stock", "daily_block_stock", "daily_short_stock", "daily_lend_stock",
        "daily_margin_stock", "daily_index", "daily_kospi_index", "daily_kosdaq_index",
        "daily_investor_index",
    ],
    "ordane.data.stock.intra": [
        "quote_stock", "trade_stock", "intra_stock", "intra_index",
        "intra_kospi_index", "intra_kosdaq_index", "trade_index",
    ],
    "ordane.data.stock.sum": [
        "sum_broker_stocks", "sum_block_stocks", "sum_short_stocks", "sum_investor_stocks",
    ],
    "ordane.analysis.stock.backtest.monotrade": [
        "backtest_stock_daily", "backtest_update_stock_daily",
        "backtest_stats_stock_daily", "backtest_plot_stock_daily",
    ],
    "ordane.analysis.stock.backtest.corpevents": ["handle_stock_split", "handle_stock_merge"],
}


def _build_index():
    from ._built import INDICATORS

    index = {name: module for module, names in _DATA_EXPORTS.items() for name in names}
    index.update(INDICATORS)
    return {name: module for name, module in index.items() if module in _BUILT}


_EXPORTS = _build_index()
__all__ = sorted(_EXPORTS)


def __getattr__(name):
    if name == "__version__":
        # importlib.metadata is slow to import: only when asked
        from importlib.metadata import version
        value = version("ordane")
    else:
        module = _EXPORTS.get(name)
        if module is None:
            raise AttributeError(f"module 'ordane' has no attribute '{name}'")
        value = getattr(_importlib.import_module(module), name)
    globals()[name] = value  # later look-ups skip this hook
    return value


def __dir__():
    return sorted(set(globals()) | set(_EXPORTS) | {"__version__"})
