// ordane.types: the date-input annotation and the backtest's warning categories.
#include "ordane_rt/runtime.hpp"

namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

struct WarningDef {
  const char* name;
  const char* doc;
};

// Only ever passed as a category to warnings.warn, so UserWarning is enough:
// the caller's filters can still select each one by class.
constexpr WarningDef kWarnings[] = {
    {"OrdaneInvalidSymbol", "유효한 종목코드 목록에 없는 종목코드 경고"},
    {"OrdaneNotAllowShort", "공매도 금지: 보유수량보다 큰 매도 주문 거부 경고"},
    {"OrdaneNotAllowLoan", "융자 금지: 현금이 부족한 매매 거부 경고"},
    {"OrdaneUpperLimit", "상한가 일자의 매수 주문 거부 경고"},
    {"OrdaneLowerLimit", "하한가 일자의 매도 주문 거부 경고"},
};

py::object make_warning(const WarningDef& w) {
  // A dotted name gives the class its module (ordane.types) and plain name.
  const std::string qualified = std::string("ordane.types.") + w.name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), w.doc, PyExc_UserWarning, nullptr);
  if (cls == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(cls);
}

}  // namespace

ORDANE_MODULE(types, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("패키지 공용 타입: 날짜 입력 타입 DATE_IN과 백테스트 경고 분류");
  mb.set_all({"DATE_IN", "OrdaneInvalidSymbol", "OrdaneNotAllowShort", "OrdaneNotAllowLoan", "OrdaneUpperLimit",
              "OrdaneLowerLimit"});
  py::object dt = mb.import_as("datetime", "dt");
  mb.from_import("typing", {"Optional", "Union"});

  // Optional[Union[str, dt.date, dt.datetime]]
  py::dict ns = mb.globals();
  py::object members = py::make_tuple(rt::str_type(), dt.attr("date"),
                                      dt.attr("datetime"));
  py::object date_in = ns["Optional"][ns["Union"][members]];
  mb.set("DATE_IN", date_in);

  for (const WarningDef& w : kWarnings) mb.set(w.name, make_warning(w));
}
