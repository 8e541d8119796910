// ordane.analysis.stock.backtest.log: the backtest's logger.
#include "ordane_rt/runtime.hpp"

namespace rt = ordane::rt;
namespace py = pybind11;
using rt::Rule;
using namespace pybind11::literals;

namespace {

constexpr const char* kDefaultLoggerName = "ordane.backtest";
constexpr const char* kFormat = "%(asctime)s [%(levelname)s] %(message)s";
constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";

const char* const kGetLoggerDoc = R"(
    백테스트 로거 생성

    같은 이름으로 다시 호출해도 콘솔 핸들러는 하나만 유지됨. 로그 파일은 호출마다 그 호출의
    logpath 하나에만 기록되며, 같은 이름의 이전 호출이 연 로그 파일은 닫힘 (logpath가 None이어도 닫힘).
    호출자가 직접 추가한 핸들러는 그대로 둠.

    :param Optional[str] logname: 생성할 로거 이름 (None이면 "ordane.backtest")
    :param Optional[str] logpath: 로그를 기록할 파일 경로, 이어쓰기 (None이면 파일에 기록하지 않음)
    :param Optional[int] loglevel: 로그 레벨 (None이면 logging.INFO)
    :return logging.Logger: 로거
    )";

// The console handler writes to whatever sys.stderr is at the time of each line:
// a logger outlives the stream that was current when it was made (notebooks,
// redirections, test capture).
py::object stderr_get(rt::Call& c) { return c.global("sys").attr("stderr"); }
py::object stderr_set(rt::Call&) { return py::none(); }

py::object make_handler_class(rt::ModuleBuilder& mb, const char* name, py::handle base, const char* doc,
                              py::dict ns = py::dict()) {
  ns["__module__"] = mb.module().attr("__name__");
  ns["__doc__"] = py::str(doc);
  return rt::import("builtins").attr("type")(name, py::make_tuple(base), ns);
}

py::object make_stderr_handler_class(rt::ModuleBuilder& mb, py::handle logging) {
  py::object fget = mb.make({.name = "stream", .params = {rt::required("self", "")}, .body = stderr_get});
  py::object fset = mb.make(
      {.name = "stream", .params = {rt::required("self", ""), rt::required("value", "")}, .body = stderr_set});
  py::dict ns;
  ns["stream"] = rt::import("builtins").attr("property")(fget, fset);
  return make_handler_class(mb, "_StderrHandler", logging.attr("StreamHandler"),
                            "sys.stderr에 기록하는 로그 핸들러", ns);
}

// Our own file handlers carry their own class, so a later call replaces (and
// closes) only what an earlier call added, never a handler of the caller's.
py::object make_file_handler_class(rt::ModuleBuilder& mb, py::handle logging) {
  return make_handler_class(mb, "_FileHandler", logging.attr("FileHandler"),
                            "백테스트 로그 파일 핸들러 (get_logger 호출마다 교체됨)");
}

py::object get_logger(rt::Call& c, rt::Arg<"logname"> logname, rt::Arg<"logpath"> logpath,
                      rt::Arg<"loglevel"> loglevel) {
  py::object logging = c.global("logging");

  py::object logger = logging.attr("getLogger")(logname.is_none() ? py::object(py::str(kDefaultLoggerName)) : logname);
  logger.attr("setLevel")(loglevel.is_none() ? py::object(logging.attr("INFO")) : loglevel);
  // Its own handlers show every line once; through the root logger's handlers too they would show twice.
  logger.attr("propagate") = py::bool_(false);

  py::object formatter = logging.attr("Formatter")(kFormat, kDateFormat);
  py::object stderr_handler = c.global("_StderrHandler");
  py::object file_handler = c.global("_FileHandler");
  bool has_console = false;
  for (py::handle h : logger.attr("handlers")) has_console = has_console || rt::isinstance(h, stderr_handler);
  if (!has_console) {
    py::object h = stderr_handler();
    h.attr("setFormatter")(formatter);
    logger.attr("addHandler")(h);
  }

  // A logger lives as long as the process: a file an earlier call opened would
  // otherwise take this call's lines too and stay open for good. The new file
  // is opened first, so a path that cannot be opened leaves the logger as it was.
  py::object opened;
  if (!logpath.is_none()) {
    // Log lines are Korean: never the locale's encoding. Appends to an existing file.
    opened = file_handler(logpath, "encoding"_a = "utf-8");
    opened.attr("setFormatter")(formatter);
  }
  // A copy: removing a handler changes the logger's own list.
  py::list handlers = logger.attr("handlers").attr("copy")();
  for (py::handle h : handlers) {
    if (!rt::isinstance(h, file_handler)) continue;
    logger.attr("removeHandler")(h);
    h.attr("close")();
  }
  if (opened) logger.attr("addHandler")(opened);
  return logger;
}

}  // namespace

ORDANE_MODULE(log, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("백테스트 로거 유틸리티");
  mb.set_all({"get_logger"});
  mb.import_as("sys");
  py::object logging = mb.import_as("logging");
  mb.set("_StderrHandler", make_stderr_handler_class(mb, logging));
  mb.set("_FileHandler", make_file_handler_class(mb, logging));
  mb.def({.name = "get_logger",
          .params = {rt::optional("logname", "Optional[str]", py::none(), Rule::OptStr),
                     rt::optional("logpath", "Optional[str]", py::none(), Rule::OptStr),
                     rt::optional("loglevel", "Optional[int]", py::none(), Rule::OptInt)},
          .returns = "logging.Logger",
          .doc = kGetLoggerDoc,
          .body = get_logger});
}
