"""The valid stock codes (from the stock directory, over HTTPS to the sandbox) and the chart style."""

import plotly.graph_objects as go
import pytest
from plotly.subplots import make_subplots

from ordane._utils import _get_stock_symbols, _modify_fig_config
from sandbox import data


@pytest.fixture
def symbol_module(sandbox):
    return pytest.importorskip("ordane.data.stock.symbol", reason="the stock directory module is not built")


def test_stock_symbols_are_both_directories(symbol_module, sandbox):
    symbols = _get_stock_symbols()
    assert isinstance(symbols, set)
    assert symbols == set(data.stock_codes())  # KOSPI and KOSDAQ together
    assert all(type(code) is str for code in symbols)
    kospi, kosdaq = data.stock_codes(data.KOSPI)[0], data.stock_codes(data.KOSDAQ)[-1]
    assert kospi in symbols and kosdaq in symbols and "999999" not in symbols
    # the backtest may keep or change its set: the next caller gets a fresh one
    symbols.clear()
    again = _get_stock_symbols()
    assert again == set(data.stock_codes()) and again is not symbols


def test_stock_symbols_take_no_arguments():
    with pytest.raises(TypeError, match=r"_get_stock_symbols\(\) takes no arguments \(1 given\)"):
        _get_stock_symbols("005930")


@pytest.mark.parametrize(
    "make",
    [go.Figure, lambda: make_subplots(rows=5, cols=1, shared_xaxes=True)],
    ids=["figure", "five-row subplots"],
)
def test_figure_style(make):
    fig = make()
    fig.add_trace(go.Scatter(x=[1, 2], y=[3, 4], name="총평가금액"))
    result = _modify_fig_config(fig)
    assert result is fig
    layout = fig.layout
    assert layout.template.layout.paper_bgcolor == "white"  # plotly_white
    assert "Malgun Gothic" in layout.font.family and layout.font.size == 12
    assert (layout.margin.l, layout.margin.r, layout.margin.t, layout.margin.b) == (60, 30, 70, 40)
    assert layout.legend.font.size == 11
    assert len(fig.data) == 1 and fig.data[0].name == "총평가금액"  # the traces are left alone
    fig.to_dict()  # still a valid figure


def test_figure_style_rejects_other_objects():
    with pytest.raises(TypeError, match=r"fig 인수는 plotly Figure 이어야 함 \(입력 타입: dict\)"):
        _modify_fig_config({"data": []})
