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
# The package's own install, with the build's progress: pip -v passes CMake's and ninja's lines
# ([n/N] per compile) as they come; the filter drops pip's and the install step's bulk.
PIP_VERBOSE := $(PY) -m pip install --disable-pip-version-check -v
PROGRESS := sed -u -E '/^ *(-- (Installing|Up-to-date|Set non-toolchain)|Removing file or directory|Looking in|Using pip|Stored in directory|Created wheel for|Attempting uninstall|Found existing installation|Uninstalling |Successfully uninstalled|Running command|Preparing metadata|loading initial cache file)/d'

.PHONY: all venv sysdeps build browser wheel smoke smoke-lowest demo test bench asan clean

all: build

# System libraries the build links: simdjson, installed with apt-get when it is missing and the
# machine allows it (root with apt-get). Elsewhere CMake looks for it and, when it finds none,
# names the package to install.
SIMDJSON_CONFIG := $(firstword $(wildcard /usr/lib/*/cmake/simdjson/simdjson-config.cmake /usr/lib/cmake/simdjson/simdjson-config.cmake /usr/local/lib/cmake/simdjson/simdjson-config.cmake))
sysdeps:
ifeq ($(SIMDJSON_CONFIG),)
	@if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	  echo "installing libsimdjson-dev for the build"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsimdjson-dev; \
	fi
endif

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
build: venv sysdeps
	@echo "building ordane into $(VENV) (build tree $(BUILD_DIR), $(JOBS) jobs)"
	@set -o pipefail; CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_VERBOSE) --no-build-isolation --no-deps $(BUILD_FLAGS) . 2>&1 | $(PROGRESS)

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

# Headless Chromium for the chart test: installed from Debian when missing and
# the machine allows it (root with apt-get); otherwise that test is skipped.
browser:
	@if command -v chromium >/dev/null 2>&1; then :; \
	elif [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then \
	  echo "installing chromium for the chart test"; \
	  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends chromium >/dev/null \
	    || echo "chromium could not be installed: the chart test will be skipped"; \
	else echo "chromium missing and not installable here (needs root and apt-get): the chart test will be skipped"; fi

test: build browser
	$(VENV)/bin/pytest -q $(PYTEST_ARGS)

# The bench-only dependencies, installed with the runtime pins so nothing else moves.
$(VENV)/.bench-deps: $(VENV)/.deps
	$(PIP_INSTALL) -c constraints.txt $$($(PY) -c 'import tomllib; d = tomllib.load(open("pyproject.toml", "rb"))["project"]; print(" ".join(repr(x) for x in d["dependencies"] + d["optional-dependencies"]["bench"]))' | tr -d "'")
	touch $@

bench: build $(VENV)/.bench-deps
	$(PY) bench/run.py

# The whole test suite against a build with AddressSanitizer and UBSan.
asan: venv sysdeps
	@set -o pipefail; CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_VERBOSE) --no-build-isolation --no-deps \
	  -C cmake.define.ORDANE_SANITIZE=ON -C build-dir=build/asan -C cmake.define.ORDANE_ONLY="$(ONLY)" . 2>&1 | $(PROGRESS)
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  $(VENV)/bin/pytest -q -p no:cacheprovider $(PYTEST_ARGS); status=$$?; \
	  CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps $(BUILD_FLAGS) .; exit $$status

clean:
	rm -rf build $(VENV)
