"""The indicator modules that the build installed, found on disk: the tables
in src/ta decide which exist, so tests compare their own lists with these."""

import importlib
import importlib.machinery
import pathlib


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
