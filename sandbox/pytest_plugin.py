"""pytest fixtures for the sandbox; load with
``pytest_plugins = ["sandbox.pytest_plugin"]``.

- ``sandbox_server`` (session): the running ``Sandbox``.
- ``sandbox``: the same server, records and scripts cleared before and after
  the test; ``REQUESTS_CA_BUNDLE``, ``ORDANE_API_URL``, ``ORDANE_CUST_ID`` and
  ``ORDANE_AUTH_KEY`` point at it, and so does ``ordane.data._core_.API_URL``
  when that module can be imported (all restored afterwards).
- ``untrusted_server`` (session): a second sandbox whose certificate comes
  from another CA, which clients trusting ``sandbox`` must refuse.
"""

from __future__ import annotations

import importlib

import pytest

from .server import Sandbox

_CORE = "ordane.data._core_"


def _core_module():
    try:
        return importlib.import_module(_CORE)
    except ImportError:
        return None


@pytest.fixture(scope="session")
def sandbox_server():
    with Sandbox() as server:
        yield server


@pytest.fixture
def sandbox(sandbox_server, monkeypatch):
    sandbox_server.clear()
    monkeypatch.setenv("REQUESTS_CA_BUNDLE", sandbox_server.ca_file)
    monkeypatch.setenv("ORDANE_API_URL", sandbox_server.url)
    monkeypatch.setenv("ORDANE_CUST_ID", sandbox_server.cust_id)
    monkeypatch.setenv("ORDANE_AUTH_KEY", sandbox_server.auth_key)
    core = _core_module()
    if core is not None:
        monkeypatch.setattr(core, "API_URL", sandbox_server.url, raising=False)
    yield sandbox_server
    sandbox_server.clear()


@pytest.fixture(scope="session")
def untrusted_server():
    with Sandbox() as server:
        yield server
