"""The sector-index series of daily and intra: for each, a request builder, a function per market
and the market switch, all from one row. A market's text is the switch's, narrowed to its market."""

import pytest

import ordane.data.stock.daily as daily
import ordane.data.stock.intra as intra
from sandbox import data

MARKETS = [(data.KOSPI, "kospi", "/stock/m002/"), (data.KOSDAQ, "kosdaq", "/stock/m004/")]
SERIES = [(daily, "daily", "hist_info"), (intra, "intra", "intra_info")]


def narrowed(switch_doc, switch, function, market, path):
    """The switch's documentation as a market's function should read: the market's name before
    the title, its one path, no market parameter, examples calling the function without a market."""
    lines = switch_doc.split("\n")
    title = next(i for i, line in enumerate(lines) if line.strip())
    lines[title] = f"    {market} {lines[title].strip()}"
    out = []
    for line in lines:
        if line.startswith("    API 경로: "):
            line = f"    API 경로: {path}"
        elif line.startswith("    :param str market:"):
            continue
        out.append(line.replace(f'od.{switch}("{data.KOSPI}", ', f"od.{function}("))
    return "\n".join(out)


@pytest.mark.parametrize("market, key, prefix", MARKETS, ids=["kospi", "kosdaq"])
@pytest.mark.parametrize("module, stem, endpoint", SERIES, ids=["daily", "intra"])
def test_market_function_documents_the_switch_for_its_market(module, stem, endpoint, market, key, prefix):
    switch, function = f"{stem}_index", f"{stem}_{key}_index"
    switch_doc = getattr(module, switch).__doc__
    assert f"API 경로: /stock/m002/{endpoint} ({data.KOSPI}), /stock/m004/{endpoint} ({data.KOSDAQ})" in switch_doc
    assert f'>>> df = od.{switch}("{data.KOSPI}", "1"' in switch_doc
    assert getattr(module, function).__doc__ == narrowed(switch_doc, switch, function, market, prefix + endpoint)


@pytest.mark.parametrize("module, stem", [s[:2] for s in SERIES], ids=["daily", "intra"])
def test_each_function_holds_default_objects_of_its_own(module, stem):
    # As functions written one by one: an equal default, never the same object.
    names = [f"_{stem}_index"] + [f"{stem}_{key}_index" for _, key, _ in MARKETS] + [f"{stem}_index"]
    defaults = [getattr(module, name).__defaults__ for name in names]
    assert len(set(defaults)) == 1
    objects = [d for tup in defaults for d in tup if d is not None]
    assert len({id(d) for d in objects}) == len(objects)
