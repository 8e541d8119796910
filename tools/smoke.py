"""Install a built wheel into a fresh virtual environment and try it there.

    python tools/smoke.py [--lowest] [--suite] dist/ordane-*.whl

By default pip resolves the wheel's declared ranges to the newest versions it
finds; --lowest pins every dependency to the lower bound pyproject.toml gives.
The check imports the package from outside the clone, touches root names and
runs an indicator and the frame shaping on small frames; --suite also runs the
whole test suite against that environment.
"""

import argparse
import re
import subprocess
import sys
import tempfile
import tomllib
import venv
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

CHECK = r'''
import sys
from importlib.metadata import version

import ordane as od

assert not any(m.startswith(("pandas", "numpy")) for m in sys.modules), "import ordane loaded pandas"
assert od.__version__ == version("ordane") == sys.argv[1], od.__version__
for name in ("call_api", "format_columns", "daily_stock", "get_stock_market", "adx", "bbands"):
    assert callable(getattr(od, name)) and name in od.__all__, name
namespace = {}
exec("from ordane import *", namespace)
assert set(od.__all__) <= set(namespace)

import numpy as np
import pandas as pd

close = [100 + (i * 7) % 13 - (i % 5) for i in range(40)]
prices = pd.DataFrame({"OPEN": close, "HIGH": [c + 3 for c in close], "LOW": [c - 3 for c in close],
                       "CLOSE": close, "VOLUME": [1000 + i for i in range(40)]})
with_adx = od.adx(prices)
added = [c for c in with_adx.columns if c not in prices.columns]
assert len(with_adx) == 40 and added and with_adx[added].iloc[-1].notna().all(), added
assert list(prices.columns) == ["OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"]  # the caller's frame is kept

reply = pd.DataFrame({"F16013": ["005930", "000660"], "F16002": ["가", "나"], "F03003": ["1", "2"]})
shaped = od.format_columns(reply, [("F16013", "SYMBOL", "string"), ("F03003", "CLOSE", np.int64)])
assert list(shaped.columns) == ["SYMBOL", "CLOSE"] and str(shaped["CLOSE"].dtype) == "int64", shaped.dtypes

print("smoke check passed:", ", ".join(f"{p} {version(p)}" for p in ("numpy", "pandas", "pandas-ta", "requests",
                                                                     "urllib3", "plotly")))
'''


def pins(path):
    """name -> version of a constraints file (`name==version` lines)."""
    found = {}
    for line in Path(path).read_text().splitlines():
        match = re.fullmatch(r"([A-Za-z0-9_.-]+)==(\S+)", line.strip())
        if match:
            found[canonical(match[1])] = match[2]
    return found


def canonical(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def lower_bounds(requirements):
    """`name==lower` for each requirement with a `>=` or `==` bound."""
    lines = []
    for requirement in requirements:
        match = re.match(r"([A-Za-z0-9_.-]+)\s*(.*)", requirement)
        bound = re.search(r"(?:>=|==)\s*([^,;\s]+)", match[2])
        if bound:
            lines.append(f"{match[1]}=={bound[1]}")
    return lines


def run(*args, **kwargs):
    shown = ("<check>" if str(a).startswith("\n") else str(a) for a in args)
    print("+", " ".join(shown), flush=True)
    subprocess.run([str(a) for a in args], check=True, **kwargs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("wheel", type=Path)
    parser.add_argument("--lowest", action="store_true", help="every dependency at its declared lower bound")
    parser.add_argument("--suite", action="store_true", help="also run the test suite in the environment")
    args = parser.parse_args()

    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    wheel_version = args.wheel.name.split("-")[1]
    with tempfile.TemporaryDirectory(prefix="ordane-smoke-") as tmp:
        tmp = Path(tmp)
        venv.create(tmp / "env", with_pip=True)
        python = tmp / "env" / "bin" / "python"
        install = [python, "-m", "pip", "install", "--disable-pip-version-check", "-q"]
        target = f"{args.wheel.resolve()}[test]" if args.suite else args.wheel.resolve()
        if args.lowest:
            constraints = tmp / "lowest.txt"
            constraints.write_text("\n".join(lower_bounds(project["dependencies"] + project["optional-dependencies"]["test"])) + "\n")
            print(constraints.read_text(), end="")
            run(*install, "-c", constraints, target)
        else:
            run(*install, target)

        # what this environment has beyond the test environment's pins
        installed = dict(line.split("==", 1) for line in subprocess.run(
            [python, "-m", "pip", "freeze", "--disable-pip-version-check"], capture_output=True, text=True,
            check=True).stdout.split() if "==" in line)
        pinned = pins(ROOT / "constraints.txt")
        for name, version in sorted(installed.items()):
            if canonical(name) in pinned and pinned[canonical(name)] != version:
                print(f"  {name} {version} (the test environment has {pinned[canonical(name)]})")

        # from a folder outside the clone: only the installed package can be imported
        run(python, "-c", CHECK, wheel_version, cwd=tmp)
        if args.suite:
            run(tmp / "env" / "bin" / "pytest", "-q", "-p", "no:cacheprovider", ROOT / "tests", cwd=ROOT)


if __name__ == "__main__":
    main()
