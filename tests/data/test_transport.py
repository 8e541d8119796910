"""call_api's transport against servers that misbehave: trickling, flooding,
redirecting; and the service address it refuses before sending anything."""

import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
import requests
import trustme

from ordane.data import _core_

call_api = _core_.call_api
PATH = "/stock/m001/code_info"


class Misbehaving:
    """An HTTPS server on 127.0.0.1 whose `answer(tls, stop)` handles each
    connection after reading the request; loops end when `stop` is set."""

    def __init__(self, answer, tls=True, name="127.0.0.1"):
        self.ca = trustme.CA()
        self.answer = answer
        self.connections = 0
        self.stop = threading.Event()
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.ca.issue_cert(name).configure_cert(self.context)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.1)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.listener.getsockname()[1]

    def url(self, scheme="https"):
        return f"{scheme}://127.0.0.1:{self.port}"

    def _serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            self.connections += 1
            with conn:
                conn.settimeout(5)
                try:
                    stream = self.context.wrap_socket(conn, server_side=True) if self.context else conn
                    self._read_request(stream)
                    if self.answer is not None:
                        self.answer(stream, self.stop)
                except OSError:
                    pass

    @staticmethod
    def _read_request(stream):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = stream.recv(65536)
            if not chunk:
                return
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        length = next((int(line.split(b":")[1]) for line in head.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")), 0)
        while len(body) < length:
            body += stream.recv(65536)

    def close(self):
        self.stop.set()
        self.thread.join(timeout=10)
        self.listener.close()


@pytest.fixture
def misbehaving(sandbox, monkeypatch, tmp_path):
    """Starts a misbehaving server, trusted and configured as the service."""
    servers = []

    def start(answer, tls=True, name="127.0.0.1"):
        server = Misbehaving(answer, tls, name)
        servers.append(server)
        ca_file = tmp_path / f"ca{len(servers)}.pem"
        server.ca.cert_pem.write_to_path(str(ca_file))
        monkeypatch.setenv("REQUESTS_CA_BUNDLE", str(ca_file))
        monkeypatch.setattr(_core_, "API_URL", server.url())
        return server

    yield start
    for server in servers:
        server.close()


def trickle_headers(stream, stop):
    stream.sendall(b"HTTP/1.1 200 OK\r\nX-Slow: ")
    for _ in range(2_000):  # one byte every 50 ms: each read succeeds, the call never ends by itself
        if stop.wait(0.05):
            return
        stream.sendall(b"a")


def trickle_body(stream, stop):
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{")
    for _ in range(2_000):
        if stop.wait(0.05):
            return
        stream.sendall(b" ")


def headers_late_then_stall(stream, stop):
    if stop.wait(0.8):
        return
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{")
    stop.wait(10)


@pytest.mark.parametrize("answer, within", [
    (trickle_headers, 5),
    (trickle_body, 5),
    # the body read starts 0.8 s into the deadline: it may wait what is left, not a read time-out of its own
    (headers_late_then_stall, 1.6),
])
def test_slow_server_ends_at_the_deadline(misbehaving, monkeypatch, answer, within):
    misbehaving(answer)
    monkeypatch.setenv("ORDANE_API_TIMEOUT", "1")
    start = time.monotonic()
    with pytest.raises(requests.exceptions.Timeout, match="within 1 s .ORDANE_API_TIMEOUT"):
        call_api(PATH)
    assert time.monotonic() - start < within


def flood(stream, stop):
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")
    block = b" " * 65_536
    for _ in range(1_000):  # at most 64 MB
        if stop.is_set():
            return
        stream.sendall(block)


def huge_length(stream, stop):
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 99999999999\r\n\r\n{}")


@pytest.mark.parametrize("answer", [flood, huge_length])
def test_oversized_reply_is_refused(misbehaving, monkeypatch, answer):
    misbehaving(answer)
    monkeypatch.setenv("ORDANE_API_MAX_BYTES", "1000000")
    with pytest.raises(requests.exceptions.RequestException, match="exceeds 1000000 bytes .ORDANE_API_MAX_BYTES"):
        call_api(PATH)


BODY = b'{"success": true, "results": [{"F16013": "005930"}]}'


def with_length(stream, stop):
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                   % (len(BODY), BODY))


def until_closed(stream, stop):
    # no length: the body ends when the connection does, and is read in bounded pieces
    stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + BODY)
    stream.close()


@pytest.mark.parametrize("answer", [with_length, until_closed])
def test_reply_of_exactly_the_cap_is_accepted_one_byte_more_refused(misbehaving, monkeypatch, answer):
    misbehaving(answer)
    monkeypatch.setenv("ORDANE_API_MAX_BYTES", str(len(BODY)))
    assert call_api(PATH).to_dict("records") == [{"F16013": "005930"}]
    monkeypatch.setenv("ORDANE_API_MAX_BYTES", str(len(BODY) - 1))
    with pytest.raises(requests.exceptions.RequestException, match=f"exceeds {len(BODY) - 1} bytes"):
        call_api(PATH)


@pytest.mark.parametrize("value", ["9223372036854775807", "9223372036854775808", "1e30", "1.5e300"])
def test_cap_beyond_64_bits_caps_nothing(sandbox, monkeypatch, value):
    monkeypatch.setenv("ORDANE_API_MAX_BYTES", value)
    assert len(call_api(PATH)) > 0


@pytest.mark.parametrize("status", [301, 302, 307, 308])
@pytest.mark.parametrize("plain_http", [False, True])
def test_redirect_is_an_error_and_nothing_is_resent(misbehaving, sandbox, status, plain_http):
    # The target: another port speaking HTTPS (the sandbox), or plain HTTP.
    target_server = Misbehaving(None, tls=False) if plain_http else None
    try:
        target = (target_server.url("http") if plain_http else sandbox.url) + PATH

        def redirect(stream, stop):
            stream.sendall(f"HTTP/1.1 {status} Moved\r\nLocation: {target}\r\nContent-Length: 0\r\n\r\n".encode())

        misbehaving(redirect)
        with pytest.raises(requests.exceptions.RequestException) as info:
            call_api(PATH, {"jcode": "005930"})
        assert str(status) in str(info.value) and repr(target) in str(info.value)
        assert sandbox.requests == []
        if target_server is not None:
            assert target_server.connections == 0
    finally:
        if target_server is not None:
            target_server.close()


def test_certificate_for_another_name_is_refused(misbehaving):
    # Trusted CA, wrong name: the host name is still checked on our own TLS sockets.
    misbehaving(lambda stream, stop: stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"),
                name="varnel.example")
    with pytest.raises(requests.exceptions.SSLError):
        call_api(PATH)


@pytest.mark.parametrize(
    "address, error",
    [
        ("http://127.0.0.1:{port}", requests.exceptions.InvalidSchema),
        ("127.0.0.1:{port}", requests.exceptions.MissingSchema),
        ("localhost:{port}", requests.exceptions.InvalidSchema),
        ("varnel.example", requests.exceptions.MissingSchema),
    ],
)
def test_non_https_address_is_refused_before_sending(sandbox, monkeypatch, address, error):
    listener = Misbehaving(None, tls=False)
    try:
        configured = address.format(port=listener.port)
        monkeypatch.setattr(_core_, "API_URL", configured)
        with pytest.raises(error) as info:
            call_api(PATH)
        assert repr(configured) in str(info.value) and "ORDANE_API_URL" in str(info.value)
        time.sleep(0.2)
        assert listener.connections == 0
    finally:
        listener.close()


def test_absolute_plain_http_path_is_refused(sandbox):
    with pytest.raises(requests.exceptions.InvalidSchema, match="http://127.0.0.1:1/x"):
        call_api("http://127.0.0.1:1/x")
    assert sandbox.requests == []


@pytest.mark.parametrize("name, value", [("ORDANE_API_TIMEOUT", "0"), ("ORDANE_API_TIMEOUT", "soon"),
                                         ("ORDANE_API_TIMEOUT", "inf"), ("ORDANE_API_MAX_BYTES", "-5"),
                                         ("ORDANE_API_MAX_BYTES", "0"), ("ORDANE_API_MAX_BYTES", "0.5"),
                                         ("ORDANE_API_MAX_BYTES", "nan")])
def test_bad_limits_are_named(sandbox, monkeypatch, name, value):
    monkeypatch.setenv(name, value)
    unit = "seconds" if name == "ORDANE_API_TIMEOUT" else "bytes"
    with pytest.raises(ValueError) as info:
        call_api(PATH)
    assert str(info.value) == f"{name} must be a positive number of {unit}, got {value!r}"
    assert sandbox.requests == []


UNCONFIGURED = """
import os, sys
os.environ.pop("ORDANE_API_URL", None)
from ordane.data import _core_
try:
    _core_.call_api("/stock/m001/code_info")
except RuntimeError as e:
    print("refused:", e)
os.environ["ORDANE_API_URL"] = sys.argv[1]
print("later:", _core_.call_api("/stock/m001/code_info").shape[0] > 0)
"""


def test_unconfigured_address_says_what_to_set(sandbox):
    # A fresh interpreter: the address is read from the environment at import.
    env = {k: v for k, v in os.environ.items() if k != "ORDANE_API_URL"}
    env["PYTHONPATH"] = ""
    out = subprocess.run([sys.executable, "-c", UNCONFIGURED, sandbox.url], capture_output=True, text=True,
                         env=env, cwd=Path(__file__).parent, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "refused: the service address is not configured: set ORDANE_API_URL (https://host[:port])"
    assert lines[1] == "later: True"
    assert len(sandbox.requests) == 1
