"""Reply makers for scripting the sandbox (``Sandbox.script(path, reply)``).

Each maker returns a ``Reply``: an HTTP status, a body (bytes) and a content
type. ``Sandbox.script`` also accepts a callable taking the ``Recorded``
request and returning a ``Reply``.
"""

from __future__ import annotations

import json
from dataclasses import dataclass

JSON = "application/json; charset=utf-8"


@dataclass(frozen=True)
class Reply:
    status: int
    body: bytes
    content_type: str = JSON

    def json(self):
        """The body decoded as JSON (for tests and the server's own use)."""
        return json.loads(self.body)


def _json(obj, status: int = 200) -> Reply:
    return Reply(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"))


def failure(message: str = "일시적인 오류가 발생했습니다") -> Reply:
    """``success`` false with a message."""
    return _json({"success": False, "message": message})


def failure_without_message() -> Reply:
    """``success`` false and no ``message`` key at all."""
    return _json({"success": False})


def records(rows: list, message: str = "") -> Reply:
    """``success`` true with the given records."""
    return _json({"success": True, "message": message, "results": list(rows)})


def empty() -> Reply:
    """``success`` true, ``results`` an empty list."""
    return records([])


def null_results() -> Reply:
    """``success`` true, ``results`` null."""
    return _json({"success": True, "message": "", "results": None})


def empty_record() -> Reply:
    """``success`` true, ``results`` a list of one empty record."""
    return records([{}])


def without_results() -> Reply:
    """``success`` true and no ``results`` key."""
    return _json({"success": True, "message": ""})


def without_success(rows: list | None = None) -> Reply:
    """A JSON object without the ``success`` key."""
    return _json({"message": "", "results": list(rows or [])})


def json_list(items: list | None = None) -> Reply:
    """A JSON list as the whole body."""
    return _json(list(items if items is not None else [{"success": True}]))


def not_json(text: str = "<html><body>Service Unavailable</body></html>",
             status: int = 200) -> Reply:
    """A body that is not JSON."""
    return Reply(status, text.encode("utf-8"), "text/html; charset=utf-8")


def server_error(rows: list, status: int = 500) -> Reply:
    """An HTTP error status whose JSON body is a success with ``rows``."""
    return Reply(status, records(rows).body)


def raw(body, status: int = 200, content_type: str = JSON) -> Reply:
    """Any body (text or bytes), status and content type."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    return Reply(status, bytes(body), content_type)
