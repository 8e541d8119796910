#include "transport.hpp"

#include "ordane_rt/runtime.hpp"

// py::cpp_function: the deadline-aware recv_into is a method with *args and **kwargs.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ordane::data {

namespace rt = ordane::rt;
using namespace pybind11::literals;

namespace {

constexpr double kConnectTimeout = 10;  // seconds, per connection attempt
constexpr double kReadTimeout = 60;     // seconds, per socket read
constexpr long long kChunk = 1 << 20;   // reads of a body of unknown length

// The deadline of the call running on this thread (steady-clock seconds, 0:
// none) and whether a read ran into it. Only the sockets of our own session
// read these, and only during call_api, so no other traffic is affected.
thread_local double t_deadline = 0;
thread_local bool t_expired = false;

// Created once at start-up and kept for the life of the process.
py::object* g_socket_class = nullptr;
py::object* g_base_recv_into = nullptr;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every socket read of a response (status line, headers, body) goes through
// recv_into; narrowing its time-out to what is left of the deadline bounds the
// whole call, however slowly a server trickles bytes.
py::object deadline_recv_into(py::handle self, py::args args, py::kwargs kwargs) {
  if (t_deadline > 0) {
    const double remaining = t_deadline - now();
    if (remaining <= 0) {
      t_expired = true;
      rt::raise(PyExc_TimeoutError, "deadline passed");
    }
    py::object current = self.attr("gettimeout")();
    if (current.is_none() || current.cast<double>() > remaining) self.attr("settimeout")(remaining);
  }
  try {
    return (*g_base_recv_into)(self, *args, **kwargs);
  } catch (py::error_already_set&) {
    if (t_deadline > 0 && now() >= t_deadline) t_expired = true;
    throw;
  }
}

struct DeadlineScope {
  explicit DeadlineScope(double seconds) {
    t_deadline = now() + seconds;
    t_expired = false;
  }
  ~DeadlineScope() { t_deadline = 0; }
};

// Closes a response or session on every way out, keeping any error in flight.
struct Closer {
  py::object target;
  ~Closer() {
    if (!target) return;
    py::error_scope keep;
    try {
      target.attr("close")();
    } catch (py::error_already_set&) {
    }
  }
};

// A positive, finite number from the environment, at least `smallest`, or
// `fallback` when the variable is unset.
double positive_setting(const char* name, double fallback, const char* unit, double smallest = 0) {
  py::object value = rt::import("os").attr("environ").attr("get")(name);
  if (value.is_none()) return fallback;
  double number = NAN;
  try {
    number = py::float_(value).cast<double>();
  } catch (py::error_already_set&) {
  }
  if (!(number > 0 && number >= smallest) || !std::isfinite(number)) {
    rt::raise_with_arg(PyExc_ValueError,
                       py::str("{} must be a positive number of {}, got {!r}").attr("format")(name, unit, value));
  }
  return number;
}

// The reply size cap in whole bytes. A setting below one byte would refuse
// every reply; one at or beyond 2**63 does not fit the count and caps nothing.
long long max_bytes_setting() {
  const double bytes = positive_setting(kMaxBytesVar, double(kDefaultMaxBytes), "bytes", 1);
  if (bytes >= 0x1p63) return std::numeric_limits<long long>::max();
  return static_cast<long long>(bytes);
}

[[noreturn]] void raise_request_error(py::handle type, py::object message) {
  PyErr_SetObject(type.ptr(), message.ptr());
  throw py::error_already_set();
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The HTTP library's own wrapping of low-level read errors (as when it reads
// a body itself), so callers see the same exception types either way.
[[noreturn]] void rethrow_read_error(py::error_already_set& e) {
  py::object u3 = rt::import("urllib3.exceptions");
  py::object rx = rt::import("requests.exceptions");
  const std::pair<const char*, const char*> wraps[] = {{"ProtocolError", "ChunkedEncodingError"},
                                                        {"DecodeError", "ContentDecodingError"},
                                                        {"ReadTimeoutError", "ConnectionError"},
                                                        {"SSLError", "SSLError"}};
  for (const auto& [from, to] : wraps) {
    if (e.matches(u3.attr(from))) {
      py::object wrapped = rx.attr(to)(e.value());
      PyErr_SetObject(py::type::handle_of(wrapped).ptr(), wrapped.ptr());
      PyException_SetContext(wrapped.ptr(), e.value().inc_ref().ptr());
      throw py::error_already_set();
    }
  }
  throw;
}

py::bytes read_body(const py::object& response, py::handle errors, long long max_bytes) {
  py::object headers = response.attr("headers");
  py::object length_text = headers.attr("get")("content-length");
  py::object coding = headers.attr("get")("content-encoding");
  long long length = -1;
  if (!length_text.is_none()) {
    try {
      length = py::int_(length_text).cast<long long>();
    } catch (py::error_already_set&) {
      length = -1;
    } catch (py::cast_error&) {
      length = -1;
    }
  }
  auto too_large = [&]() {
    raise_request_error(errors.attr("RequestException"),
                        py::str("the service's reply exceeds {} bytes ({})").attr("format")(max_bytes, kMaxBytesVar));
  };
  if (length > max_bytes) too_large();
  const bool plain = coding.is_none() || py::str(coding).attr("lower")().cast<std::string>() == "identity";
  try {
    if (plain && length >= 0) {
      // One read of the whole body: the fastest way through the HTTP stack.
      return response.attr("raw").attr("read")("decode_content"_a = false);
    }
    // Unknown length or a compressed body: bounded reads, decoded as they come.
    py::list chunks;
    long long total = 0;
    for (py::handle chunk : response.attr("iter_content")(kChunk)) {
      total += PyBytes_GET_SIZE(chunk.ptr());
      if (total > max_bytes) too_large();
      chunks.append(chunk);
    }
    return py::bytes("").attr("join")(chunks);
  } catch (py::error_already_set& e) {
    rethrow_read_error(e);
  }
}

}  // namespace

void init_transport() {
  py::object base = rt::import("ssl").attr("SSLSocket");
  g_base_recv_into = new py::object(base.attr("recv_into"));
  py::cpp_function recv_into(&deadline_recv_into);
  py::dict ns;
  ns["recv_into"] = py::reinterpret_steal<py::object>(PyInstanceMethod_New(recv_into.ptr()));
  ns["__module__"] = "ordane.data._core_";
  ns["__doc__"] = "TLS socket whose reads end at the running call's deadline.";
  py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type));
  g_socket_class = new py::object(type("DeadlineSSLSocket", py::make_tuple(base), ns));
}

Reply post_form(py::handle url, py::handle form) {
  const double deadline = positive_setting(kDeadlineVar, kDefaultDeadline, "seconds");
  const long long max_bytes = max_bytes_setting();
  py::object requests = rt::import("requests");
  py::object errors = requests.attr("exceptions");

  Closer session{requests.attr("Session")()};
  // Our sockets, through the HTTP library's own TLS context settings
  // (certificates are still verified against the library's CA bundle).
  py::object context = rt::import("urllib3.util.ssl_").attr("create_urllib3_context")();
  context.attr("sslsocket_class") = *g_socket_class;
  py::object pool_size = rt::import("requests.adapters").attr("DEFAULT_POOLSIZE");
  session.target.attr("get_adapter")("https://").attr("init_poolmanager")(pool_size, pool_size,
                                                                          "ssl_context"_a = context);

  DeadlineScope scope(deadline);
  Reply reply;
  try {
    Closer response{session.target.attr("post")(
        url, "data"_a = form, "timeout"_a = py::make_tuple(std::min(kConnectTimeout, deadline), std::min(kReadTimeout, deadline)),
        "allow_redirects"_a = false, "stream"_a = true)};
    // One POST only: a redirect would resend the credentials elsewhere.
    if (py::bool_(response.target.attr("is_redirect"))) {
      raise_request_error(errors.attr("RequestException"),
                          py::str("the service answered {} redirecting to {!r}; redirects are not followed")
                              .attr("format")(response.target.attr("status_code"),
                                              response.target.attr("headers").attr("get")("location")));
    }
    reply.body = read_body(response.target, errors, max_bytes);
    py::object encoding = response.target.attr("encoding");
    // No declared encoding: the library reads a JSON body as UTF-8 when it is valid UTF-8.
    reply.utf8 = encoding.is_none() ||
                 py::str(encoding).attr("lower")().attr("replace")("_", "-").cast<std::string>() == "utf-8";
    reply.response = response.target;
  } catch (py::error_already_set& e) {
    if (!t_expired) throw;
    py::raise_from(e, errors.attr("Timeout").ptr(),
                   ("the service did not answer within " + seconds_text(deadline) + " s (" + kDeadlineVar + ")").c_str());
    throw py::error_already_set();
  }
  return reply;
}

py::object decode_json(const Reply& reply) {
  // The response was read through its raw stream; hand it the body so that
  // json() decodes exactly as it does for a response read the usual way.
  reply.response.attr("_content") = reply.body;
  reply.response.attr("_content_consumed") = true;
  return reply.response.attr("json")();
}

}  // namespace ordane::data
