"""The package root: cheap to import, and every public function reachable from it."""

import importlib
import subprocess
import sys

import pytest

import ordane as od
from tests.support.indicators import built_indicator_modules


def test_import_is_lazy():
    code = "import sys, ordane; print(sorted(m for m in sys.modules if m.startswith(('ordane.', 'pandas'))))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd="/")
    assert out.stdout.strip() == "[]"


# Areas and modules not written yet; the root lists their names already.
NOT_WRITTEN = (
    "ordane.data.stock.sum",
    "ordane.analysis.stock.backtest.",
)


def test_exports_are_the_module_functions():
    missing = []
    for name in od.__all__:
        module_name = od._EXPORTS[name]
        try:
            module = importlib.import_module(module_name)
        except ModuleNotFoundError:
            missing.append(module_name)
            continue
        assert getattr(od, name) is getattr(module, name), name
        assert name in dir(od)
    assert [m for m in missing if not m.startswith(NOT_WRITTEN)] == []


def test_root_indicators_are_the_built_modules():
    """The indicator tables decide which modules are built: the root must list
    exactly those, each with its one function, numbered from 01 without gaps."""
    built = built_indicator_modules()
    assert built
    listed = {module: [name] for name, module in od._EXPORTS.items() if ".ta." in module}
    assert {m: listed.get(m) for m in built} == built
    assert [m for m in listed if m not in built and not m.startswith(NOT_WRITTEN)] == []
    for module in listed:
        prefix, number = module.rsplit("_", 1)
        assert int(number) == 1 or f"{prefix}_{int(number) - 1:02d}" in listed, module


def test_unknown_name():
    with pytest.raises(AttributeError, match="no attribute 'nope'"):
        od.nope
