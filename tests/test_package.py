"""The package root: cheap to import, and every one of its names works.

LAYOUT is made here, apart from the root's own table (the indicators from the
category tables, read by tests.support), so that a module missing from the
build or from the root's table fails a test.
"""

import importlib
import importlib.util
import subprocess
import sys
from importlib.metadata import version
from pathlib import Path

import pytest

import ordane as od
from tests.support.indicators import built_indicator_modules, table_indicators

TABLES = table_indicators()
LAYOUT = [
    "ordane.data._core_",
    *(f"ordane.data.stock.{m}" for m in ("symbol", "daily", "intra", "sum")),
    *(f"ordane.analysis.stock.backtest.{m}" for m in ("monotrade", "corpevents", "const")),
    *TABLES,
]


def public_functions(module):
    """A module's public functions: its __all__, or (modules that set none) the
    public functions defined in it, not those it imported."""
    if hasattr(module, "__all__"):
        return list(module.__all__)
    return [name for name, value in vars(module).items()
            if not name.startswith("_") and callable(value)
            and getattr(value, "__module__", None) == module.__name__]


def test_layout_names_each_module_and_indicator_once():
    assert len(LAYOUT) == len(set(LAYOUT))
    assert len(set(TABLES.values())) == len(TABLES) > 0


def test_built_indicator_list_follows_the_tables():
    # what CMake wrote into _built, row by row, against the tables read here
    from ordane._built import INDICATORS

    assert INDICATORS == {function: module for module, function in TABLES.items() if module in od._BUILT}


@pytest.mark.parametrize("module_name", LAYOUT)
def test_module_imports_and_root_offers_its_functions(module_name):
    module = importlib.import_module(module_name)
    for name in public_functions(module):
        assert od._EXPORTS.get(name) == module_name, name
        assert getattr(od, name) is getattr(module, name), name


def test_root_names_are_exactly_the_layout_functions():
    # built or not, every module's names are in the root's table, and nothing else
    expected = {name: module_name for module_name in LAYOUT
                for name in public_functions(importlib.import_module(module_name))}
    assert od._EXPORTS == expected
    assert od.__all__ == sorted(expected)


def test_every_root_name_resolves():
    for name in od.__all__:
        value = getattr(od, name)
        assert callable(value) and value.__name__ == name, name
        assert name in dir(od)


def test_star_import():
    namespace = {}
    exec("from ordane import *", namespace)
    namespace.pop("__builtins__")
    assert sorted(namespace) == od.__all__
    assert all(namespace[name] is getattr(od, name) for name in od.__all__)


def test_built_list_names_installed_modules():
    # written by the build; the root trusts it to offer only names that resolve
    for module_name in od._BUILT:
        assert importlib.util.find_spec(module_name) is not None, module_name


def test_import_is_cheap():
    # neither pandas, nor any extension module, nor the metadata machinery
    code = ("import sys, ordane; print(sorted(m for m in sys.modules if m.startswith(('ordane.', 'pandas', 'numpy'))"
            " or m == 'importlib.metadata'))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd="/")
    assert out.stdout.strip() == "['ordane._built']"


def test_clone_root_imports_the_installed_package():
    # Python started in the clone's root must not find a source folder first
    root = Path(__file__).resolve().parent.parent
    code = "import ordane; print(ordane.__file__); ordane.adx"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd=root)
    assert Path(out.stdout.strip()).parent == Path(od.__file__).parent


def test_version_from_metadata():
    assert od.__version__ == version("ordane")
    assert "__version__" in dir(od)


def test_root_indicators_are_the_built_modules():
    """The indicator tables decide which modules are built: the root must list
    exactly those, each with its one function, numbered from 01 without gaps."""
    built = built_indicator_modules()
    assert built
    listed = {module: [name] for name, module in od._EXPORTS.items() if ".ta." in module}
    assert {m: listed.get(m) for m in built} == built
    assert [m for m in listed if m not in built] == []
    for module in listed:
        prefix, number = module.rsplit("_", 1)
        assert int(number) == 1 or f"{prefix}_{int(number) - 1:02d}" in listed, module


def test_unknown_name():
    with pytest.raises(AttributeError, match="no attribute 'nope'"):
        od.nope
