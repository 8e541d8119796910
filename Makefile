# The two entry points (`make demo`, `make test`) set everything up themselves.
SHELL := /bin/bash
VENV ?= .venv
PY := $(VENV)/bin/python
# A CPython that requires-python admits: 3.12 preferred (pyenv's, then one on PATH), else a newer one.
PYENV_ROOT_DIR := $(shell pyenv root 2>/dev/null)
PYTHON ?= $(shell for p in $(PYENV_ROOT_DIR)/versions/3.12*/bin/python3 python3.12 \
                  $(PYENV_ROOT_DIR)/versions/3.1[3-9]*/bin/python3 python3.13 python3; do \
                 command -v "$$p" >/dev/null 2>&1 && "$$p" tools/python_ok.py 2>/dev/null && { command -v "$$p"; break; }; done)
JOBS ?= $(shell nproc)
# BUILD_DIR: the CMake build tree (kept between runs); ONLY: build just these CMake targets.
BUILD_DIR ?= build/default
ONLY ?=
BUILD_FLAGS := -C build-dir=$(BUILD_DIR) -C cmake.define.ORDANE_ONLY="$(ONLY)"
PIP_INSTALL := $(PY) -m pip install --disable-pip-version-check -q

.PHONY: all venv build wheel smoke smoke-lowest demo test bench asan clean

all: build

# Build tools, dependencies and test extras as pyproject.toml declares them, at the versions of constraints.txt.
$(VENV)/.deps: pyproject.toml constraints.txt
	@test -x $(PY) || { test -n "$(PYTHON)" && "$(PYTHON)" tools/python_ok.py 2>/dev/null; } || \
	  { echo "No CPython that pyproject.toml's requires-python admits (pyenv or PATH; or PYTHON=...): $(PYTHON)"; exit 1; }
	@test -x $(PY) || $(PYTHON) -m venv $(VENV)
	$(PIP_INSTALL) -c constraints.txt --upgrade pip
	$(PIP_INSTALL) -c constraints.txt ninja cmake $$($(PY) -c 'import tomllib; d = tomllib.load(open("pyproject.toml", "rb")); p = d["project"]; print(" ".join(repr(x) for x in d["build-system"]["requires"] + p["dependencies"] + p["optional-dependencies"]["test"]))' | tr -d "'")
	touch $@

venv: $(VENV)/.deps

# Incremental: the CMake build directory under build/ is kept between runs.
build: venv
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps $(BUILD_FLAGS) .

# The wheel, from the same incremental build tree.
wheel: build
	rm -rf $(BUILD_DIR)/dist
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip wheel --disable-pip-version-check -q --no-build-isolation --no-deps \
	  $(BUILD_FLAGS) -w $(BUILD_DIR)/dist .

# The wheel in a fresh virtual environment with the newest versions its ranges admit: a quick check of
# import, root names and one indicator. smoke-lowest: the lowest versions they admit, and the whole test suite.
smoke: wheel
	$(PY) tools/smoke.py $(BUILD_DIR)/dist/ordane-*.whl

smoke-lowest: wheel
	$(PY) tools/smoke.py --lowest --suite $(BUILD_DIR)/dist/ordane-*.whl

demo: build
	$(PY) examples/demo.py

test: build
	$(VENV)/bin/pytest -q $(PYTEST_ARGS)

bench: build
	$(PY) bench/run.py

# The whole test suite against a build with AddressSanitizer and UBSan.
asan: venv
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps \
	  -C cmake.define.ORDANE_SANITIZE=ON -C build-dir=build/asan -C cmake.define.ORDANE_ONLY="$(ONLY)" .
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  $(VENV)/bin/pytest -q -p no:cacheprovider $(PYTEST_ARGS); status=$$?; \
	  CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps $(BUILD_FLAGS) .; exit $$status

clean:
	rm -rf build $(VENV)
