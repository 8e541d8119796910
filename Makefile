# The two entry points (`make demo`, `make test`) set everything up themselves.
SHELL := /bin/bash
VENV ?= .venv
PY := $(VENV)/bin/python
# CPython 3.12: the pyenv interpreter on these machines, else one on PATH.
PYTHON312 ?= $(shell for p in "$$(pyenv root 2>/dev/null)"/versions/3.12*/bin/python3.12 "$$(command -v python3.12)"; do \
                 [ -x "$$p" ] && "$$p" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null && { echo "$$p"; break; }; done)
JOBS ?= $(shell nproc)
# BUILD_DIR: the CMake build tree (kept between runs); ONLY: build just these CMake targets.
BUILD_DIR ?= build/default
ONLY ?=
BUILD_FLAGS := -C build-dir=$(BUILD_DIR) -C cmake.define.ORDANE_ONLY="$(ONLY)"
PIP_INSTALL := $(PY) -m pip install --disable-pip-version-check -q

.PHONY: all venv sysdeps build browser demo test bench asan clean

all: build

# System libraries the build links: simdjson (Debian: libsimdjson-dev, which has a CMake config).
SIMDJSON_CONFIG := $(firstword $(wildcard /usr/lib/*/cmake/simdjson/simdjson-config.cmake /usr/lib/cmake/simdjson/simdjson-config.cmake /usr/local/lib/cmake/simdjson/simdjson-config.cmake))
sysdeps:
ifeq ($(SIMDJSON_CONFIG),)
	@command -v apt-get >/dev/null && [ "$$(id -u)" = 0 ] || { echo "simdjson not found: install libsimdjson-dev (apt-get, as root)"; exit 1; }
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libsimdjson-dev
endif

$(VENV)/.deps: pyproject.toml
	@test -n "$(PYTHON312)" || { echo "CPython 3.12 not found (pyenv or PATH)"; exit 1; }
	@test -x $(PY) || $(PYTHON312) -m venv $(VENV)
	$(PIP_INSTALL) --upgrade pip
	$(PIP_INSTALL) "scikit-build-core>=0.10" "pybind11>=3.0,<4" ninja cmake
	$(PIP_INSTALL) $$($(PY) -c 'import tomllib; d = tomllib.load(open("pyproject.toml", "rb"))["project"]; print(" ".join(repr(x) for x in d["dependencies"] + d["optional-dependencies"]["test"]))' | tr -d "'")
	touch $@

venv: $(VENV)/.deps

# Incremental: the CMake build directory under build/ is kept between runs.
build: venv sysdeps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps $(BUILD_FLAGS) .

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
	$(PIP_INSTALL) $$($(PY) -c 'import tomllib; d = tomllib.load(open("pyproject.toml", "rb"))["project"]; print(" ".join(repr(x) for x in d["dependencies"] + d["optional-dependencies"]["bench"]))' | tr -d "'")
	touch $@

bench: build $(VENV)/.bench-deps
	$(PY) bench/run.py

# The whole test suite against a build with AddressSanitizer and UBSan.
asan: venv sysdeps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps \
	  -C cmake.define.ORDANE_SANITIZE=ON -C build-dir=build/asan -C cmake.define.ORDANE_ONLY="$(ONLY)" .
	ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  $(VENV)/bin/pytest -q -p no:cacheprovider $(PYTEST_ARGS); status=$$?; \
	  CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PIP_INSTALL) --no-build-isolation --no-deps $(BUILD_FLAGS) .; exit $$status

clean:
	rm -rf build $(VENV)
