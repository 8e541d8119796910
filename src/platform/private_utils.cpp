// ordane._utils: date input conversion, the valid stock codes and chart styling.
#include "ordane_rt/runtime.hpp"

#include <string>
#include <string_view>

namespace rt = ordane::rt;
namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A default period is 365 days, so it never exceeds the services' one-year limit.
constexpr int kDefaultPeriodDays = 365;

const char* const kDate2dtDoc = R"(
    날짜 입력값을 datetime.date로 변환

    :param DATE_IN date: "YYYYMMDD" 또는 "YYYY-MM-DD" 문자열, datetime.date, datetime.datetime, pd.Timestamp 또는 None (None이면 오늘)
    :return dt.date: 변환된 날짜
    )";

const char* const kDate2dtStartendDoc = R"(
    시작일과 종료일을 datetime.date로 변환

    :param DATE_IN start_date: 시작일 (None이면 종료일 365일 전)
    :param DATE_IN end_date: 종료일 (None이면 오늘)
    :return Tuple[dt.date, dt.date]: (시작일, 종료일)
    )";

const char* const kGetStockSymbolsDoc = R"(
    유가증권, 코스닥 전체 종목의 종목코드 집합

    :return Set[str]: 종목코드(SYMBOL) 집합
    )";

const char* const kModifyFigConfigDoc = R"(
    plotly 차트에 패키지 공통 스타일(템플릿, 글꼴, 여백, 범례)을 적용

    :param go.Figure fig: plotly 차트
    :return go.Figure: 스타일이 적용된 같은 차트
    )";

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool read_digits(std::string_view s, size_t pos, size_t n, int& out) {
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The value's repr, cut short so that a huge argument cannot flood the message.
std::string short_repr(py::handle value) {
  py::object text = py::repr(value);
  if (py::len(text) > 100) text = text[py::slice(0, 100, 1)];
  return text.cast<std::string>();
}

[[noreturn]] void bad_text(py::handle text) {
  rt::raise(PyExc_ValueError,
            "날짜 형식 오류: " + short_repr(text) + " (YYYYMMDD 또는 YYYY-MM-DD 형식의 날짜여야 함)");
}

// "YYYYMMDD" or "YYYY-MM-DD", and a real calendar day.
py::object parse_date_text(py::handle date_type, py::handle text) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
  if ((length != 8 && length != 10) || !PyUnicode_IS_ASCII(text.ptr())) bad_text(text);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (utf8 == nullptr) rt::throw_pending();
  const std::string_view s(utf8, static_cast<size_t>(size));

  int year = 0, month = 0, day = 0;
  bool ok;
  if (s.size() == 8) {
    ok = read_digits(s, 0, 4, year) && read_digits(s, 4, 2, month) && read_digits(s, 6, 2, day);
  } else {
    ok = s[4] == '-' && s[7] == '-' && read_digits(s, 0, 4, year) && read_digits(s, 5, 2, month) &&
         read_digits(s, 8, 2, day);
  }
  if (!ok || year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) bad_text(text);
  return date_type(year, month, day);
}

py::object date2dt(rt::Call& c, rt::Arg<"date"> value) {
  py::object date_type = c.global("dt").attr("date");
  if (value.is_none()) return date_type.attr("today")();
  // By the type's own flag: the parser reads the text's storage directly.
  if (PyUnicode_Check(value.ptr())) return parse_date_text(date_type, value);

  if (rt::isinstance(value, date_type)) {
    // Date-times (pandas timestamps included) become their calendar day; the
    // result is always a plain date so that it compares equal to other dates.
    if (Py_TYPE(value.ptr()) == reinterpret_cast<PyTypeObject*>(date_type.ptr())) return value;
    py::object year = value.attr("year");
    py::object month = value.attr("month");
    py::object day = value.attr("day");
    // A missing timestamp (NaT) is a date-time without a calendar day.
    if (!PyLong_Check(year.ptr()) || !PyLong_Check(month.ptr()) || !PyLong_Check(day.ptr())) {
      rt::raise(PyExc_ValueError, "날짜 값 없음: " + short_repr(value));
    }
    return date_type(year, month, day);
  }
  rt::raise(PyExc_TypeError,
            std::string("날짜 인수는 str, datetime.date, datetime.datetime, pd.Timestamp 또는 None 이어야 함 (입력 타입: ") +
                Py_TYPE(value.ptr())->tp_name + ")");
}

py::object date2dt_startend(rt::Call& c, rt::Arg<"start_date"> start_date, rt::Arg<"end_date"> end_date) {
  py::object date2dt = c.global("_date2dt");
  py::object start;
  if (!start_date.is_none()) start = date2dt(start_date);
  py::object end = date2dt(end_date);
  if (!start) start = end - c.global("dt").attr("timedelta")("days"_a = kDefaultPeriodDays);
  return py::make_tuple(start, end);
}

py::object get_stock_symbols(rt::Call&) {
  // Imported on use: the directory module needs the data service, this module does not.
  py::object symbol_stock = rt::import("ordane.data.stock.symbol").attr("symbol_stock");
  py::object codes = symbol_stock()["SYMBOL"].attr("dropna")().attr("tolist")();
  // A new set on every call: the directory frame is shared, the caller's set is its own.
  PyObject* set = PySet_New(codes.ptr());
  if (set == nullptr) rt::throw_pending();
  return py::reinterpret_steal<py::object>(set);
}

py::object modify_fig_config(rt::Call&, rt::Arg<"fig"> fig) {
  if (!py::hasattr(fig, "update_layout")) {
    rt::raise(PyExc_TypeError,
              std::string("fig 인수는 plotly Figure 이어야 함 (입력 타입: ") + Py_TYPE(fig.ptr())->tp_name + ")");
  }
  // Fonts that carry Hangul first, so Korean labels never fall back to boxes.
  fig.attr("update_layout")(
      "template"_a = "plotly_white",
      "font"_a = py::dict("family"_a = "Malgun Gothic, AppleGothic, NanumGothic, Noto Sans KR, sans-serif",
                          "size"_a = 12),
      "margin"_a = py::dict("l"_a = 60, "r"_a = 30, "t"_a = 70, "b"_a = 40),
      "legend"_a = py::dict("bgcolor"_a = "rgba(255, 255, 255, 0.6)", "font"_a = py::dict("size"_a = 11)));
  return fig;
}

}  // namespace

ORDANE_MODULE(_utils, m) {
  rt::ModuleBuilder mb(m);
  mb.set_doc("패키지 내부 유틸리티: 날짜 변환, 유효 종목코드, 차트 스타일");
  mb.set_all({"DATE_IN", "_date2dt", "_date2dt_startend", "_get_stock_symbols", "_modify_fig_config"});
  mb.import_as("datetime", "dt");
  mb.from_import("ordane.types", {"DATE_IN"});
  mb.def({.name = "_date2dt",
          .params = {rt::required("date", "DATE_IN")},
          .returns = "dt.date",
          .doc = kDate2dtDoc,
          .body = date2dt});
  mb.def({.name = "_date2dt_startend",
          .params = {rt::required("start_date", "DATE_IN"), rt::required("end_date", "DATE_IN")},
          .returns = "Tuple[dt.date, dt.date]",
          .doc = kDate2dtStartendDoc,
          .body = date2dt_startend});
  mb.def({.name = "_get_stock_symbols",
          .params = {},
          .returns = "Set[str]",
          .doc = kGetStockSymbolsDoc,
          .body = get_stock_symbols,
          .kind = rt::Kind::NoArgs});
  mb.def({.name = "_modify_fig_config",
          .params = {rt::required("fig", "go.Figure")},
          .returns = "go.Figure",
          .doc = kModifyFigConfigDoc,
          .body = modify_fig_config});
}
