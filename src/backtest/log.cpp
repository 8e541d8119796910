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
    백테스트 로거 생성 (같은 이름으로 다시 호출해도 핸들러는 중복 추가되지 않음)

    :param Optional[str] logname: 생성할 로거 이름 (None이면 "ordane.backtest")
    :param Optional[str] logpath: 로그를 기록할 파일 경로 (None이면 파일에 기록하지 않음)
    :param Optional[int] loglevel: 로그 레벨 (None이면 logging.INFO)
    :return logging.Logger: 로거
    )";

// The console handler writes to whatever sys.stderr is at the time of each line:
// a logger outlives the stream that was current when it was made (notebooks,
// redirections, test capture).
py::object stderr_get(rt::Call& c) { return c.global("sys").attr("stderr"); }
py::object stderr_set(rt::Call&) { return py::none(); }

py::object make_stderr_handler_class(rt::ModuleBuilder& mb, py::handle logging) {
  py::object fget = mb.make({.name = "stream", .params = {rt::required("self", "")}, .body = stderr_get});
  py::object fset = mb.make(
      {.name = "stream", .params = {rt::required("self", ""), rt::required("value", "")}, .body = stderr_set});
  py::object builtins = py::module_::import("builtins");
  py::dict ns;
  ns["__module__"] = mb.module().attr("__name__");
  ns["__doc__"] = py::str("sys.stderr에 기록하는 로그 핸들러");
  ns["stream"] = builtins.attr("property")(fget, fset);
  return builtins.attr("type")("_StderrHandler", py::make_tuple(logging.attr("StreamHandler")), ns);
}

bool any_handler(py::handle logger, const std::function<bool(py::handle)>& match) {
  for (py::handle h : logger.attr("handlers")) {
    if (match(h)) return true;
  }
  return false;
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
  if (!any_handler(logger, [&](py::handle h) { return rt::isinstance(h, stderr_handler); })) {
    py::object h = stderr_handler();
    h.attr("setFormatter")(formatter);
    logger.attr("addHandler")(h);
  }
  if (!logpath.is_none()) {
    // FileHandler keeps the absolute path: one handler per logger and file.
    py::object path = c.global("os").attr("path").attr("abspath")(logpath);
    py::object file_handler = logging.attr("FileHandler");
    if (!any_handler(logger, [&](py::handle h) {
          return rt::isinstance(h, file_handler) && rt::equals(h.attr("baseFilename"), path);
        })) {
      // Log lines are Korean: never the locale's encoding.
      py::object h = file_handler(logpath, "encoding"_a = "utf-8");
      h.attr("setFormatter")(formatter);
      logger.attr("addHandler")(h);
    }
  }
  return logger;
}

}  // namespace

ORDANE_MODULE(log, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("백테스트 로거 유틸리티");
  mb.set_all({"get_logger"});
  mb.import_as("os");
  mb.import_as("sys");
  py::object logging = mb.import_as("logging");
  mb.set("_StderrHandler", make_stderr_handler_class(mb, logging));
  mb.def({.name = "get_logger",
          .params = {rt::optional("logname", "Optional[str]", py::none(), Rule::OptStr),
                     rt::optional("logpath", "Optional[str]", py::none(), Rule::OptStr),
                     rt::optional("loglevel", "Optional[int]", py::none(), Rule::OptInt)},
          .returns = "logging.Logger",
          .doc = kGetLoggerDoc,
          .body = get_logger});
}
