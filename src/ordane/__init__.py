"""ordane: Korean stock market (KOSPI, KOSDAQ) data, sums, backtests and indicators.

    >>> import ordane as od
    >>> df = od.daily_stock("005930", "20230102", "20230111")

Every public function of the package's modules is available here. The modules
are imported on first use of one of their names, so `import ordane` stays cheap.
"""

import importlib as _importlib

from ._built import MODULES as _BUILT

# The root's names, in one place: module path -> the public functions it
# provides. The root offers those of the modules this build installed.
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

# indicator category -> (module, indicator function), one module per indicator
_INDICATOR_MODULES = {
    "trend": [("_trend_01", "adx"), ("_trend_02", "cksp"), ("_trend_03", "psar"), ("_trend_04", "chop"), ("_trend_05", "aroon"), ("_trend_06", "vortex"), ("_trend_07", "amat"), ("_trend_08", "ttm_trend"), ("_trend_09", "decreasing"), ("_trend_10", "increasing"), ("_trend_11", "decay"), ("_trend_12", "dpo"), ("_trend_13", "vhf")],
    "volatility": [("_volatility_01", "thermo"), ("_volatility_02", "hwc"), ("_volatility_03", "accbands"), ("_volatility_04", "donchian"), ("_volatility_05", "kc"), ("_volatility_06", "rvi"), ("_volatility_07", "aberration"), ("_volatility_08", "massi"), ("_volatility_09", "atr"), ("_volatility_10", "natr"), ("_volatility_11", "pdist"), ("_volatility_12", "true_range"), ("_volatility_13", "ui"), ("_volatility_14", "bbands")],
    "volume": [("_volume_01", "kvo"), ("_volume_02", "pvi"), ("_volume_03", "nvi"), ("_volume_04", "mfi"), ("_volume_05", "adosc"), ("_volume_06", "eom"), ("_volume_07", "efi"), ("_volume_08", "vp"), ("_volume_09", "ad"), ("_volume_10", "obv"), ("_volume_11", "pvol"), ("_volume_12", "pvr"), ("_volume_13", "pvt")],
    "momentum": [("_momentum_01", "stoch"), ("_momentum_02", "cci"), ("_momentum_03", "macd"), ("_momentum_04", "cti"), ("_momentum_05", "rsi")],
    "moving_average": [("_movavg_01", "pwma"), ("_movavg_02", "vwap"), ("_movavg_03", "mcgd"), ("_movavg_04", "ema"), ("_movavg_05", "alma"), ("_movavg_06", "rma"), ("_movavg_07", "vwma"), ("_movavg_08", "sma"), ("_movavg_09", "hwma"), ("_movavg_10", "hl2"), ("_movavg_11", "midprice"), ("_movavg_12", "hlc3"), ("_movavg_13", "ohlc4")],
    "candle": [("_candle_01", "ha")],
    "performance": [("_performance_01", "percent_return"), ("_performance_02", "log_return"), ("_performance_03", "drawdown")],
    "statistics": [("_statistics_01", "quantile"), ("_statistics_02", "stdev"), ("_statistics_03", "median"), ("_statistics_04", "entropy"), ("_statistics_05", "skew"), ("_statistics_06", "zscore"), ("_statistics_07", "kurtosis"), ("_statistics_08", "mad"), ("_statistics_09", "variance")],
    "utility": [("_utility_01", "cross_value"), ("_utility_02", "cross"), ("_utility_03", "below_value"), ("_utility_04", "above_value"), ("_utility_05", "below"), ("_utility_06", "above")],
}


def _build_index():
    index = {}
    for module, names in _DATA_EXPORTS.items():
        for name in names:
            index[name] = module
    for category, members in _INDICATOR_MODULES.items():
        for module, name in members:
            index[name] = f"ordane.analysis.stock.ta.{category}.{module}"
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
