// The one HTTPS POST of call_api, bounded in time and size.
//
// The HTTP library's time-out bounds each socket read, not the call, follows
// redirects with the form (credentials included) and reads the body in small
// chunks. This transport sends exactly one POST, refuses redirects, ends the
// whole call at a deadline and reads the body in one piece up to a size cap.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <string>

namespace ordane::data {

namespace py = pybind11;

// Environment variable of the overall deadline, in seconds.
inline constexpr const char* kDeadlineVar = "ORDANE_API_TIMEOUT";
inline constexpr double kDefaultDeadline = 120.0;
// Largest reply body accepted, in bytes, and the variable that changes it.
inline constexpr const char* kMaxBytesVar = "ORDANE_API_MAX_BYTES";
inline constexpr long long kDefaultMaxBytes = 512LL << 20;

struct Reply {
  py::bytes body;
  // The response, closed: still answers `json()` once its content is set back
  // (the decoding the pandas path uses, with the library's encoding rules).
  py::object response;
  // False when the library would decode the body with an encoding other than
  // UTF-8 (the parser reads UTF-8 only).
  bool utf8 = false;
};

// Creates the socket class that enforces the deadline; call once at start-up.
void init_transport();

// POSTs `form` to `url` (already checked to be https://). Raises
// requests.exceptions.Timeout past the deadline and RequestException for a
// redirect or an oversized reply.
Reply post_form(py::handle url, py::handle form);

// Decodes the body as the HTTP library's `Response.json()` does.
py::object decode_json(const Reply& reply);

}  // namespace ordane::data
