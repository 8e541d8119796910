"""The indicator modules that the build installed, found on disk, and the rows
of the category tables in src/ta, read here apart from the build: the tables
decide which modules exist, so tests compare their own lists with these."""

import importlib
import importlib.machinery
import pathlib
import re

TA_SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src" / "ta"


def built_indicator_modules():
    """{module path: its __all__} for every installed indicator module (for a
    module without `__all__`, the one function it defines)."""
    ta = importlib.import_module("ordane.analysis.stock.ta")
    found = {}
    for category in sorted(pathlib.Path(ta.__path__[0]).iterdir()):
        if not category.is_dir():
            continue
        for path in sorted(category.iterdir()):
            for suffix in importlib.machinery.EXTENSION_SUFFIXES:
                if path.name.endswith(suffix):
                    module = f"{ta.__name__}.{category.name}.{path.name[: -len(suffix)]}"
                    mod = importlib.import_module(module)
                    found[module] = getattr(mod, "__all__", None) or [
                        name for name, value in vars(mod).items() if getattr(value, "__module__", None) == module]
                    break
    return found


def built_indicator_names():
    return sorted(names[0] for names in built_indicator_modules().values())


def table_indicators():
    """{module path: function} of every table row, in table order: the N-th row
    of <category>.cpp is module _<prefix>_NN, with the prefix CMake gives it."""
    cmake = (TA_SOURCE / "CMakeLists.txt").read_text()
    found = {}
    for category, prefix in re.findall(r"^ordane_ta_category\((\w+) (\w+)\)", cmake, re.M):
        table = (TA_SOURCE / f"{category}.cpp").read_text()
        for place, function in enumerate(re.findall(r'Indicator\{\.function = "([^"]+)"', table), 1):
            found[f"ordane.analysis.stock.ta.{category}._{prefix}_{place:02d}"] = function
    return found
