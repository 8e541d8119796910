"""Exit 0 when the interpreter running this is a CPython that pyproject.toml's
requires-python admits (the Makefile asks each candidate interpreter)."""

import operator
import platform
import sys
import tomllib
from pathlib import Path

OPS = {">=": operator.ge, "<=": operator.le, "==": operator.eq, "!=": operator.ne, ">": operator.gt, "<": operator.lt}

requires = tomllib.loads((Path(__file__).resolve().parent.parent / "pyproject.toml").read_text())["project"]["requires-python"]
ok = platform.python_implementation() == "CPython"
for clause in requires.split(","):
    clause = clause.strip()
    op = next(o for o in sorted(OPS, key=len, reverse=True) if clause.startswith(o))
    bound = tuple(int(part) for part in clause[len(op):].strip().split("."))
    ok = ok and OPS[op](sys.version_info[:len(bound)], bound)
sys.exit(0 if ok else 1)
