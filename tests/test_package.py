"""The package root: cheap to import, and every public function reachable from it."""

import importlib
import subprocess
import sys

import pytest

import ordane as od


def test_import_is_lazy():
    code = "import sys, ordane; print(sorted(m for m in sys.modules if m.startswith(('ordane.', 'pandas'))))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd="/")
    assert out.stdout.strip() == "[]"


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
    # every module of the package that exists is built and importable
    assert not [m for m in missing if not m.startswith(("ordane.data.stock.sum", "ordane.analysis.stock.ta"))]


def test_unknown_name():
    with pytest.raises(AttributeError, match="no attribute 'nope'"):
        od.nope
