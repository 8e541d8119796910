// ordane.api: the service credentials, read from the environment on every call.
#include "ordane_rt/runtime.hpp"

namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

constexpr const char* kCustIdVar = "ORDANE_CUST_ID";
constexpr const char* kAuthKeyVar = "ORDANE_AUTH_KEY";

// Both variables are read again on every call, and an unset variable and an empty one both count
// as missing.
py::object get_api(rt::Call& call) {
  py::object environ = call.global("os").attr("environ");
  py::object cust_id = environ.attr("get")(kCustIdVar, "");
  py::object auth_key = environ.attr("get")(kAuthKeyVar, "");
  std::string missing;
  if (!rt::truth(cust_id)) missing = kCustIdVar;
  // Both names are collected so one error covers both; with both unset, the message ends "set
  // ORDANE_CUST_ID and ORDANE_AUTH_KEY".
  if (!rt::truth(auth_key)) missing += missing.empty() ? kAuthKeyVar : std::string(" and ") + kAuthKeyVar;
  if (!missing.empty()) {
    // Names the variables only; a credential value never appears in an error.
    rt::raise(PyExc_RuntimeError, "service credentials are not configured: set " + missing);
  }
  // The tuple is ordered customer ID first, then auth key.
  return py::make_tuple(cust_id, auth_key);
}

}  // namespace

ORDANE_MODULE(api, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("서비스 인증 정보 (ORDANE_CUST_ID, ORDANE_AUTH_KEY 환경변수)");
  mb.set_all({"get_api"});
  mb.import_as("os");
  // Defined without functools.cache, so a change to the environment shows on the next call.
  mb.def({.name = "get_api",
          .params = {},
          .returns = "Tuple[str, str]",
          .doc = "서비스 고객 ID와 인증키를 환경변수 ORDANE_CUST_ID, ORDANE_AUTH_KEY에서 읽어 (고객 ID, 인증키)로 반환",
          .body = get_api,
          .kind = rt::Kind::NoArgs});
}
