// ordane.data._core_: the one road to the data service (call_api) and the
// shaping of every reply into a typed frame (format_columns).
#include "ordane_rt/runtime.hpp"
#include "reply.hpp"
#include "rules.hpp"
#include "transport.hpp"

#include <string>
#include <vector>

namespace rt = ordane::rt;
namespace py = pybind11;
namespace data = ordane::data;
using rt::Rule;
using namespace pybind11::literals;

namespace {

// Placeholder of an unconfigured address (the .invalid domain never resolves).
constexpr const char* kDefaultApiUrl = "https://varnel-api.invalid";
// Read at import, and again on each call while API_URL still holds the placeholder object.
constexpr const char* kApiUrlVar = "ORDANE_API_URL";

const char* const kCallApiDoc = R"(
    VARNEL API 호출 후 결과를 pandas 데이터프레임으로 반환

    :param str url: API 경로 (예: "/stock/m001/code_info")
    :param Dict[str, str] payload: 요청 파라미터 딕셔너리 (인증 정보 뒤에 순서대로 전송)
    :param Optional[List[Tuple[str, str, Any]]] column_info: 컬럼 정보 리스트. None이면 응답을 그대로 반환
    :param Optional[Union[str, List[str]]] sort_key: 정렬 기준 컬럼 이름(들)
    :param bool ascending: 오름차순 정렬 여부
    :param Optional[Callable] preprocessing_1: 컬럼 이름 변경 직후 호출되는 전처리 함수
    :param Optional[Callable] preprocessing_2: 타입 변환 직전 호출되는 전처리 함수
    :return pd.DataFrame: API 응답 데이터프레임
    )";

const char* const kFormatColumnsDoc = R"(
    API 응답 데이터프레임의 컬럼 이름, 타입, 순서를 정리

    :param pd.DataFrame df: API 응답 데이터프레임
    :param List[Tuple[str, str, Any]] column_info: (응답 컬럼 이름, 새 컬럼 이름, 새 데이터 타입) 리스트
    :param Optional[Union[str, List[str]]] sort_key: 정렬 기준 컬럼 이름(들)
    :param bool ascending: 오름차순 정렬 여부
    :param Optional[Callable] preprocessing_1: 컬럼 이름 변경 직후 호출되는 전처리 함수
    :param Optional[Callable] preprocessing_2: 타입 변환 직전 호출되는 전처리 함수
    :return pd.DataFrame: 컬럼이 정리된 데이터프레임
    )";

// The start-up value of API_URL when ORDANE_API_URL was not set, and our own
// format_columns: call_api compares with them by identity.
py::object* g_unconfigured = nullptr;
// Set from the function object that mb.def returns for format_columns. call_api requires the
// module's current format_columns to be this object before it takes the native road.
py::object* g_format_columns = nullptr;
// Replies shaped on the native road, published in a private module for tests.
py::object* g_reply_roads = nullptr;
// Counts native replies for the life of the process and is written to _reply_roads.native after
// each one; it is never reset.
long long g_native_replies = 0;

// API_URL as configured: by ORDANE_API_URL (at import, or later if API_URL was
// never assigned) or by an assignment. Unconfigured, nothing is sent.
py::object service_address(rt::Call& c) {
  py::object base = c.global("API_URL");
  // The test is identity, not equality. Only the placeholder object means unconfigured, so
  // assigning an equal string of one's own counts as configured.
  if (!base.is(*g_unconfigured)) return base;
  py::object configured = rt::import("os").attr("environ").attr("get")(kApiUrlVar, "");
  // An unset or empty ORDANE_API_URL is falsy, so the call raises RuntimeError and nothing is
  // sent.
  if (py::bool_(configured)) return configured;
  rt::raise(PyExc_RuntimeError,
            std::string("the service address is not configured: set ") + kApiUrlVar + " (https://host[:port])");
}

// Credentials travel only over TLS: anything but an https:// address is
// refused before a byte is sent, naming the configured value.
void require_https(py::handle base, py::handle full_url) {
  py::object urlsplit = rt::import("urllib.parse").attr("urlsplit");
  py::object parts = urlsplit(full_url);
  if (rt::equals(parts.attr("scheme"), py::str("https")) && py::bool_(parts.attr("netloc"))) return;
  py::object base_scheme = urlsplit(py::str(base)).attr("scheme");
  py::handle named = rt::equals(base_scheme, py::str("https")) ? full_url : base;
  py::object errors = rt::import("requests.exceptions");
  const bool has_scheme = py::bool_(urlsplit(py::str(named)).attr("scheme"));
  // requests' own exception types are used: InvalidSchema when the named value has a scheme that
  // is not https, MissingSchema when it has none.
  py::object type = has_scheme ? errors.attr("InvalidSchema") : errors.attr("MissingSchema");
  py::object message = py::str("the service address must be an https:// URL ({} or API_URL), got {!r}")
                           .attr("format")(kApiUrlVar, named);
  // The exception is set directly and rethrown as error_already_set, so Python sees the requests
  // type with the formatted message as its argument.
  PyErr_SetObject(type.ptr(), message.ptr());
  throw py::error_already_set();
}

// The module-level name if it is bound in the namespace now (no NameError).
py::handle bound(rt::Call& c, const char* name) { return PyDict_GetItemString(c.globals().ptr(), name); }

py::object call_api(rt::Call& c, rt::Arg<"url"> url, rt::Arg<"payload"> payload, rt::Arg<"column_info"> column_info,
                    rt::Arg<"sort_key"> sort_key, rt::Arg<"ascending"> ascending,
                    rt::Arg<"preprocessing_1"> preprocessing_1, rt::Arg<"preprocessing_2"> preprocessing_2) {
  // get_api must return exactly two items, the customer id and the auth key, and rt::unpack
  // enforces that count.
  auto credentials = rt::unpack(c.global("get_api")(), 2);

  // Credentials first; payload keys follow in their order and may replace them in place.
  py::dict body;
  body["cust_id"] = credentials[0];
  body["auth_key"] = credentials[1];
  // PyDict_Update replaces existing keys in place, so cust_id and auth_key keep the first two
  // positions in the body even when the payload overrides them, and new payload keys follow in
  // their own order.
  if (PyDict_Update(body.ptr(), payload.ptr()) < 0) rt::throw_pending();

  // The address is resolved and checked for https before post_form, so the credentials go out only
  // to an https URL.
  py::object base = service_address(c);
  py::object full_url = c.global("urljoin")(base, url);
  require_https(base, full_url);
  data::Reply reply = data::post_form(full_url, body);

  // The native road, when the shaping is our own format_columns without hooks
  // on the real pandas; it declines anything it would not shape identically.
  py::handle pd = bound(c, "pd");
  // Every condition must hold for the native road: column_info is given, the reply's utf8 flag is
  // set, neither hook is given, `pd` is bound to the real pandas module, and format_columns is
  // still this module's own.
  if (!column_info.is_none() && reply.utf8 && preprocessing_1.is_none() && preprocessing_2.is_none() && pd &&
      pd.is(rt::import("pandas")) && bound(c, "format_columns").is(*g_format_columns)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    // `data` points into reply.body's buffer, and reply stays alive until shape_reply returns.
    if (PyBytes_AsStringAndSize(reply.body.ptr(), &data, &size) < 0) rt::throw_pending();
    py::object frame = data::shape_reply({data, static_cast<size_t>(size)},
                                         {.column_info = column_info, .sort_key = sort_key, .ascending = ascending, .pd = pd});
    // A null frame means shape_reply declined, and the same reply continues down the Python road
    // below.
    if (frame) {
      g_reply_roads->attr("native") = py::int_(++g_native_replies);
      return frame;
    }
  }

  py::object decoded = data::decode_json(reply);
  reply = {};  // the response and its body are not needed past decoding

  // The status code is not looked at: the reply's `success` decides.
  if (!rt::truth(decoded["success"])) rt::raise_with_arg(PyExc_Exception, decoded.attr("get")("message"));
  py::object df = c.global("pd").attr("DataFrame")(decoded["results"]);
  decoded = py::none();
  // An empty result raises ValueError even when column_info is None, so callers never receive an
  // empty frame.
  if (py::bool_(df.attr("empty"))) rt::raise(PyExc_ValueError, "데이터 없음");
  if (column_info.is_none()) return df;
  // format_columns is read from the globals here, so a replacement assigned by the user is the one
  // called, along with both hooks.
  return c.global("format_columns")(df, "column_info"_a = column_info, "sort_key"_a = sort_key,
                                    "ascending"_a = ascending, "preprocessing_1"_a = preprocessing_1,
                                    "preprocessing_2"_a = preprocessing_2);
}

// The three conversion rules -------------------------------------------------

// DATE: service dates as YYYYMMDD text or integers become date-time values.
void date_rule(rt::Call& c, py::object& df) {
  py::object pd = c.global("pd");
  py::object date = df["DATE"];
  // native_dates returns null when it declines, and pandas then parses the column instead.
  if (py::object dates = data::native_dates(date)) {
    rt::set_item(df, py::str("DATE"), dates);
    return;
  }
  // String dates are parsed as they are. Other dates are turned to text first: 20240102 becomes
  // "20240102" and then 2024-01-02.
  if (py::bool_(c.global("is_string_dtype")(date))) {
    rt::set_item(df, py::str("DATE"), pd.attr("to_datetime")(date));
  } else {
    rt::set_item(df, py::str("DATE"), pd.attr("to_datetime")(date.attr("astype")(rt::str_type())));
  }
}

// HHMMSS text of the intraday time code (its two trailing digits dropped).
py::object time_text(py::object datetime_column) {
  // Floor-dividing by 100 drops the two trailing digits, and padding restores the leading zero:
  // 9053012 gives 90530 and then "090530".
  py::object floored = datetime_column.attr("__floordiv__")(100);
  py::object text = floored.attr("astype")(rt::str_type());
  return text.attr("str").attr("pad")(6, "fillchar"_a = "0");
}

void datetime_rule(rt::Call& c, py::object& df) {
  py::object pd = c.global("pd");
  py::object to_datetime = pd.attr("to_datetime");
  py::handle str_type = rt::str_type();
  // Without a DATE column, the times are parsed with format "%H%M%S" alone, which puts them on
  // 1900-01-01, the day kNs19000101 also names.
  if (!py::bool_(df.attr("columns").attr("__contains__")("DATE"))) {
    py::object times = data::native_datetimes(py::none(), df["DATETIME"]);
    rt::set_item(df, py::str("DATETIME"),
                 times ? times : to_datetime(time_text(df["DATETIME"]), "format"_a = "%H%M%S"));
    return;
  }
  // A string DATE is converted to dates first, so the dtype tests below see dates rather than
  // text.
  if (py::bool_(c.global("is_string_dtype")(df["DATE"]))) {
    py::object dates = data::native_dates(df["DATE"]);
    rt::set_item(df, py::str("DATE"), dates ? dates : to_datetime(df["DATE"]));
  }
  if (py::bool_(c.global("is_string_dtype")(df["DATETIME"]))) {
    // String time codes become int64 so that time_text can floor-divide them.
    rt::set_item(df, py::str("DATETIME"), df["DATETIME"].attr("astype")("int64"));
  }
  if (py::object joined = data::native_datetimes(df["DATE"], df["DATETIME"])) {
    rt::set_item(df, py::str("DATETIME"), joined);
    return;
  }
  py::object date = df["DATE"];
  py::object date_text;
  // Only a datetime or integer DATE can be joined with the times; any other dtype raises.
  if (py::bool_(c.global("is_datetime64_any_dtype")(date))) {
    date_text = date.attr("dt").attr("strftime")("%Y%m%d");
  } else if (py::bool_(c.global("is_integer_dtype")(date))) {
    date_text = to_datetime(date.attr("astype")(str_type)).attr("dt").attr("strftime")("%Y%m%d");
  } else {
    rt::raise_with_arg(PyExc_Exception, py::str("DATETIME 열을 처리할 수 없음."));
  }
  // For example, "20240102" + "130545" is parsed with "%Y%m%d%H%M%S" as 2024-01-02 13:05:45.
  rt::set_item(df, py::str("DATETIME"), to_datetime(date_text.attr("__add__")(time_text(df["DATETIME"])), "format"_a = "%Y%m%d%H%M%S"));
}

void time_rule(rt::Call& c, py::object& df) {
  // TIME needs a DATETIME column that has already been converted. The rules run in type_map's
  // order, which is column_info's order, so the DATETIME entry must come before the TIME entry.
  if (!py::bool_(df.attr("columns").attr("__contains__")("DATETIME")) ||
      !py::bool_(c.global("is_datetime64_any_dtype")(df["DATETIME"]))) {
    rt::raise_with_arg(PyExc_Exception, py::str("TIME 열을 처리할 수 없음."));
  }
  py::object times = data::native_times(df["DATETIME"]);
  rt::set_item(df, py::str("TIME"), times ? times : df["DATETIME"].attr("dt").attr("time"));
}

py::object format_columns(rt::Call& c, rt::Arg<"df"> frame, rt::Arg<"column_info"> column_info,
                          rt::Arg<"sort_key"> sort_key, rt::Arg<"ascending"> ascending,
                          rt::Arg<"preprocessing_1"> preprocessing_1, rt::Arg<"preprocessing_2"> preprocessing_2) {
  py::object df = frame;

  struct Entry {
    py::object service, output, type;
  };
  std::vector<Entry> entries;
  py::list output_order;
  // Each item must unpack to exactly three values. output_order keeps every output name,
  // duplicates included.
  for (py::handle item : column_info) {
    auto v = rt::unpack(item, 3);
    entries.push_back({v[0], v[1], v[2]});
    output_order.append(v[1]);
  }
  py::str empty_text("");
  py::dict rename_map;
  for (const Entry& e : entries) {
    // An empty service name marks a column with no reply field. It is left out of the rename and
    // filled with None after preprocessing_1.
    if (!rt::equals(e.service, empty_text)) rename_map[e.service] = e.output;
  }
  df = df.attr("rename")("columns"_a = rename_map);
  // The hook's return value is ignored, so a hook can only act by changing df in place.
  if (!preprocessing_1.is_none()) preprocessing_1(df);
  for (const Entry& e : entries) {
    if (rt::equals(e.service, empty_text)) rt::set_item(df, e.output, py::none());
  }
  py::dict type_map;
  // When an output name repeats, the later entry's type wins, while the key keeps the position of
  // its first entry.
  for (const Entry& e : entries) type_map[e.output] = e.type;
  if (!preprocessing_2.is_none()) preprocessing_2(df);

  // The date and time columns are popped from the copy because their rules have already converted
  // them, and astype must not cast them again.
  py::dict cast_map = type_map.attr("copy")();
  for (auto item : type_map) {
    py::object name = py::reinterpret_borrow<py::object>(item.first);
    py::object type = py::reinterpret_borrow<py::object>(item.second);
    if (rt::equals(type, c.global("datetime").attr("datetime"))) {
      if (rt::equals(name, py::str("DATE"))) {
        date_rule(c, df);
      } else if (rt::equals(name, py::str("DATETIME"))) {
        datetime_rule(c, df);
      } else {
        rt::raise_with_arg(PyExc_Exception, py::str("datetime 형식의 열이름은 DATE 또는 DATETIME 이어야만 함."));
      }
      cast_map.attr("pop")(name);
    } else if (rt::equals(type, c.global("datetime").attr("time"))) {
      if (!rt::equals(name, py::str("TIME"))) {
        rt::raise_with_arg(PyExc_Exception, py::str("time 형식의 열이름은 TIME 이어야만 함."));
      }
      time_rule(c, df);
      cast_map.attr("pop")(name);
    }
  }
  py::object columns = df.attr("columns");
  for (auto item : cast_map) {
    // Any name still missing from the frame is added as a None column, so astype and the selection
    // below find every column.
    if (!py::bool_(columns.attr("__contains__")(item.first))) rt::set_item(df, item.first, py::none());
  }
  // The working frame is our own copy: casting and renumbering it in place
  // gives the same frame as copying at every step, with fewer copies.
  df = df.attr("astype")(cast_map, "copy"_a = false);
  // The selection puts the columns in column_info order and drops every column that column_info
  // does not name.
  df = df[output_order];
  // ignore_index renumbers the sorted rows from zero. Without a sort key, the RangeIndex below
  // gives the same 0..n-1 numbering.
  if (!sort_key.is_none()) return df.attr("sort_values")(sort_key, "ascending"_a = ascending, "ignore_index"_a = true);
  df.attr("index") = rt::import("pandas").attr("RangeIndex")(py::len(df));
  return df;
}

}  // namespace

ORDANE_MODULE(_core_, m) {
  rt::ModuleBuilder mb(m);
  mb.set_all({"call_api", "format_columns"});
  mb.import_as("datetime");
  mb.import_as("warnings");
  mb.from_import("collections", {"OrderedDict"});
  mb.from_import("typing", {"Any", "Callable", "Dict", "List", "Optional", "Tuple", "Union"});
  mb.from_import("urllib.parse", {"urljoin"});
  mb.import_as("pandas", "pd");
  mb.from_import("ordane.api", {"get_api"});
  mb.from_import("pandas.api.types", {"is_datetime64_any_dtype", "is_integer_dtype", "is_string_dtype"});
  mb.from_import("requests", {"post"});

  // Importing the data side silences warnings process-wide.
  mb.globals()["warnings"].attr("filterwarnings")("ignore");

  // The service's address from ORDANE_API_URL; without it, a placeholder that
  // call_api recognises as unconfigured.
  g_unconfigured = new py::object(py::str(kDefaultApiUrl));
  py::object configured = rt::import("os").attr("environ").attr("get")(kApiUrlVar, "");
  // API_URL is bound to the configured text or to the placeholder object itself, so
  // service_address's identity test can recognise it later.
  mb.set("API_URL", py::bool_(configured) ? configured : *g_unconfigured);
  data::init_transport();
  // The test module is imported once and kept for the life of the process.
  g_reply_roads = new py::object(rt::import("ordane.data._reply_roads"));

  mb.def({.name = "call_api",
          .params = {rt::required("url", "str", Rule::ExactStr),
                     rt::optional("payload", "Dict[str, str]", py::dict(), Rule::ExactDict),
                     rt::optional("column_info", "Optional[List[Tuple[str, str, Any]]]", py::none(), Rule::OptList),
                     rt::optional("sort_key", "Optional[Union[str, List[str]]]", py::none()),
                     rt::optional("ascending", "bool", py::bool_(true)),
                     rt::optional("preprocessing_1", "Optional[Callable]", py::none()),
                     rt::optional("preprocessing_2", "Optional[Callable]", py::none())},
          .returns = "pd.DataFrame",
          .doc = kCallApiDoc,
          .body = call_api});
  // mb.def returns the function object, which is kept for call_api's identity test.
  g_format_columns = new py::object(mb.def({.name = "format_columns",
          .params = {rt::required("df", "pd.DataFrame"),
                     rt::required("column_info", "List[Tuple[str, str, Any]]", Rule::ExactList),
                     rt::optional("sort_key", "Optional[Union[str, List[str]]]", py::none()),
                     rt::optional("ascending", "bool", py::bool_(true)),
                     rt::optional("preprocessing_1", "Optional[Callable]", py::none()),
                     rt::optional("preprocessing_2", "Optional[Callable]", py::none())},
          .returns = "pd.DataFrame",
          .doc = kFormatColumnsDoc,
          .body = format_columns}));
}
