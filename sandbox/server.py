"""A local HTTPS stand-in of the market-data service.

    with Sandbox() as sb:
        requests.post(sb.url + "/stock/m001/code_info",
                      data={"cust_id": sb.cust_id, "auth_key": sb.auth_key},
                      verify=sb.ca_file)

The server listens on 127.0.0.1 only, on a port the OS picks, with a
certificate issued for "127.0.0.1" and "localhost" by a throwaway CA whose PEM
file is ``ca_file``. Every request is recorded (``requests``); tests can make
the next requests to a path answer a scripted reply (``script``).

Order of handling a POST: record it; a pending script for its path (or for any
path) answers it; otherwise the credentials are checked, then the path, then
the form fields (see ``service``).
"""

from __future__ import annotations

import json
import shutil
import socketserver
import ssl
import sys
import tempfile
import threading
import traceback
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qsl, urlsplit

import trustme

from . import replies, service

HOST = "127.0.0.1"
AUTH_FAILED = "인증 정보가 올바르지 않습니다"
UNKNOWN_API = "존재하지 않는 API"
_CREDENTIALS = ("cust_id", "auth_key")


@dataclass(frozen=True)
class Recorded:
    """One request as the sandbox received it: the path and the form fields in
    the order they were sent, repeated names kept."""
    path: str
    fields: list
    method: str = field(default="POST", compare=False)
    content_type: str = field(default="", compare=False)

    @property
    def form(self) -> dict:
        """The fields as a dictionary (a repeated name keeps its last value)."""
        return dict(self.fields)

    @property
    def names(self) -> list:
        return [name for name, _ in self.fields]

    @property
    def payload(self) -> list:
        """The fields after the credentials."""
        return [(k, v) for k, v in self.fields if k not in _CREDENTIALS]


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "sandbox"
    sys_version = ""
    timeout = 30

    def log_message(self, format, *args):     # quiet: bodies carry credentials
        pass

    def _send(self, reply: replies.Reply):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        self.send_header("Content-Length", str(len(reply.body)))
        self.end_headers()
        self.wfile.write(reply.body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        fields = parse_qsl(body.decode("utf-8", errors="replace"), keep_blank_values=True)
        rec = Recorded(urlsplit(self.path).path, fields, "POST",
                       self.headers.get("Content-Type", ""))
        self._send(self.server.sandbox._respond(rec))

    def _not_allowed(self):
        rec = Recorded(urlsplit(self.path).path, [], self.command)
        self.server.sandbox._record(rec)
        reply = replies.failure("POST 요청만 지원합니다")
        self._send(replies.Reply(405, reply.body, reply.content_type))

    do_GET = do_PUT = do_DELETE = do_PATCH = _not_allowed


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, sandbox, context: ssl.SSLContext):
        self.sandbox = sandbox
        self.context = context
        super().__init__((HOST, 0), _Handler)

    def server_bind(self):
        # skip HTTPServer's reverse name lookup of the address
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, in the connection's own thread, so a
        # client that stalls or refuses the certificate never blocks accept().
        request.settimeout(10)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ValueError):
            request.close()
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (OSError, ValueError)):
            return          # dropped connections, handshake failures, timeouts
        super().handle_error(request, client_address)


class Sandbox:
    """The HTTPS sandbox server. ``start()`` returns self; also a context
    manager."""

    replies = replies

    def __init__(self, cust_id: str = "sandbox-user", auth_key: str = "sandbox-key"):
        self.cust_id = cust_id
        self.auth_key = auth_key
        self._lock = threading.Lock()
        self._requests: list = []
        self._scripts: list = []        # [path or None, reply, remaining or None]
        self._server = None
        self._thread = None
        self._tmpdir = None
        self._ca_file = None

    def __repr__(self):
        state = self.url if self._server else "stopped"
        return f"<Sandbox {state}>"

    # --- lifecycle -----------------------------------------------------------

    def start(self) -> "Sandbox":
        if self._server is not None:
            return self
        ca = trustme.CA()
        leaf = ca.issue_cert("127.0.0.1", "localhost")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        leaf.configure_cert(context)
        self._tmpdir = tempfile.mkdtemp(prefix="ordane-sandbox-")
        self._ca_file = str(Path(self._tmpdir) / "ca.pem")
        ca.cert_pem.write_to_path(self._ca_file)
        self._server = _Server(self, context)
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1},
                                        name="sandbox-server", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        server, self._server = self._server, None
        if server is not None:
            server.shutdown()
            server.server_close()
            self._thread.join(timeout=5)
        if self._tmpdir is not None:
            shutil.rmtree(self._tmpdir, ignore_errors=True)
            self._tmpdir = self._ca_file = None

    def __enter__(self) -> "Sandbox":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    @property
    def port(self) -> int:
        if self._server is None:
            raise RuntimeError("sandbox is not running")
        return self._server.server_address[1]

    @property
    def url(self) -> str:
        return f"https://{HOST}:{self.port}"

    @property
    def ca_file(self) -> str:
        if self._ca_file is None:
            raise RuntimeError("sandbox is not running")
        return self._ca_file

    # --- records and scripts -------------------------------------------------

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def requests_to(self, path: str) -> list:
        return [r for r in self.requests if r.path == path]

    def clear(self) -> None:
        with self._lock:
            self._requests.clear()
            self._scripts.clear()

    def script(self, path: str | None, reply, times: int | None = 1) -> None:
        """The next ``times`` requests to ``path`` (to any path when None)
        answer ``reply`` (a ``replies.Reply``, or a callable taking the
        ``Recorded`` request and returning one); ``times`` None: every one.
        Scripts are tried in the order they were given."""
        if times is not None and times < 1:
            raise ValueError("times must be at least 1")
        with self._lock:
            self._scripts.append([path, reply, times])

    def _record(self, rec: Recorded) -> None:
        with self._lock:
            self._requests.append(rec)

    def _take_script(self, path: str):
        for entry in self._scripts:
            if entry[0] is None or entry[0] == path:
                if entry[2] is not None:
                    entry[2] -= 1
                    if entry[2] == 0:
                        self._scripts.remove(entry)
                return entry[1]
        return None

    # --- answering -----------------------------------------------------------

    def _credentials_ok(self, fields) -> bool:
        ids = [v for k, v in fields if k == "cust_id"]
        keys = [v for k, v in fields if k == "auth_key"]
        return ids == [self.cust_id] and keys == [self.auth_key]

    def _respond(self, rec: Recorded) -> replies.Reply:
        with self._lock:
            self._requests.append(rec)
            scripted = self._take_script(rec.path)
        if scripted is not None:
            return scripted(rec) if callable(scripted) else scripted
        if not self._credentials_ok(rec.fields):
            return replies.failure(AUTH_FAILED)
        try:
            return replies.records(service.answer(rec.path, rec.form))
        except service.UnknownPath:
            return replies.failure(UNKNOWN_API)
        except service.ServiceError as exc:
            return replies.failure(str(exc))
        except Exception:
            traceback.print_exc()
            body = json.dumps({"success": False, "message": "서버 내부 오류"},
                              ensure_ascii=False).encode("utf-8")
            return replies.Reply(500, body)

