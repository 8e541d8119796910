"""Module start-up errors reach the importer unchanged; a function reached again
through its own arguments ends in RecursionError, never a crashed interpreter."""

import subprocess
import sys
import textwrap

import pytest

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


# Each case runs in its own interpreter, so that a crash fails the case instead of the run.
DEPTH_CASES = {
    # __float__ in Python: the interpreter's own frames count too
    "ticksize, Python __float__": """
        class Price:
            def __float__(self):
                return float(ticksize(self))
        numbers.Real.register(Price)
        call = lambda: ticksize(Price())
    """,
    # a property's getter is called from C: nothing but the function itself counts the depth
    "ticksize, C-level __float__": """
        class Price:
            __float__ = property(ticksize)
        numbers.Real.register(Price)
        call = lambda: ticksize(Price())
    """,
    "atr, copy is a partial of atr": """
        df = frame()
        df.copy = functools.partial(od.atr, df)
        call = lambda: od.atr(df)
        after = lambda: (delattr(df, "copy"), od.atr(df))
    """,
    "dpo, copy is a partial of dpo": """
        df = frame()
        df.copy = functools.partial(od.dpo, df)
        call = lambda: od.dpo(df)
        after = lambda: (delattr(df, "copy"), od.dpo(df))
    """,
}

DEPTH_SCRIPT = """
import functools, numbers
import pandas as pd
import ordane as od
from ordane.utils import ticksize

def frame():
    return pd.DataFrame({"HIGH": [2.0, 3.0, 4.0] * 10, "LOW": [1.0, 2.0, 3.0] * 10, "CLOSE": [1.5, 2.5, 3.5] * 10})

after = lambda: None
CASE
try:
    call()
except RecursionError:
    after()  # the interpreter is left sound: the same call without the loop works
    print("ok")
"""


@pytest.mark.parametrize("case", DEPTH_CASES.values(), ids=DEPTH_CASES.keys())
def test_function_reached_through_its_own_argument(tmp_path, case):
    script = DEPTH_SCRIPT.replace("CASE", textwrap.dedent(case))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() == "ok"
