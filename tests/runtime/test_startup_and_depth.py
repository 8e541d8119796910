"""Module start-up errors reach the importer unchanged; a function reached again
through its own arguments ends in RecursionError, never a crashed interpreter."""

import functools
import numbers
import subprocess
import sys
import textwrap

import pandas as pd
import pytest

import ordane as od
from ordane.utils import ticksize

# The blocked module is made unimportable by a finder placed first, as a missing
# installation would be; the same import succeeds once the finder is gone.
STARTUP_SCRIPT = textwrap.dedent(
    """
    import importlib, sys

    class Blocker:
        def find_spec(self, name, path=None, target=None):
            if name == BLOCKED:
                raise ModuleNotFoundError(f"No module named {name!r}", name=name)
            return None

    finder = Blocker()
    sys.meta_path.insert(0, finder)
    try:
        importlib.import_module(MODULE)
    except BaseException as e:
        assert type(e) is ModuleNotFoundError, repr(e)
        assert e.name == BLOCKED, repr(e)
        assert "initialization failed" not in str(e)
        assert e.__cause__ is None, repr(e.__cause__)
    else:
        raise AssertionError("imported although " + BLOCKED + " is missing")
    assert MODULE not in sys.modules
    sys.meta_path.remove(finder)
    importlib.import_module(MODULE)
    print("ok")
    """
)


@pytest.mark.parametrize(
    "module, blocked",
    [
        ("ordane.data._core_", "ordane.api"),
        ("ordane.data.stock.daily", "ordane.api"),
        ("ordane._utils", "ordane.types"),
        ("ordane.analysis.stock.ta.trend._trend_01", "pandas_ta"),
        ("ordane.analysis.stock.ta.volatility._volatility_09", "pandas_ta"),
    ],
)
def test_startup_error_passes_through(tmp_path, module, blocked):
    script = f"MODULE = {module!r}\nBLOCKED = {blocked!r}\n" + STARTUP_SCRIPT
    # run elsewhere than the source tree, whose `ordane/` would shadow the installed package
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ok"


class SelfPricing:
    """A real number whose float value asks ticksize about itself."""

    def __float__(self):
        return float(ticksize(self))


numbers.Real.register(SelfPricing)


def test_ticksize_reached_through_float_conversion():
    with pytest.raises(RecursionError):
        ticksize(SelfPricing())


@pytest.mark.parametrize("indicator", [od.atr, od.adx, od.dpo])
def test_indicator_reached_through_frame_copy(indicator):
    df = pd.DataFrame({"HIGH": [2.0, 3.0, 4.0] * 10, "LOW": [1.0, 2.0, 3.0] * 10, "CLOSE": [1.5, 2.5, 3.5] * 10})
    df.copy = functools.partial(indicator, df)
    with pytest.raises(RecursionError):
        indicator(df)
    # The interpreter is left sound: the same call without the loop works.
    del df.copy
    assert len(indicator(df)) == 30
