#include "columns.hpp"

namespace ordane::data {

py::object column_type(ColType type) {
  switch (type) {
    case ColType::String: return py::str("string");
    case ColType::Int64: return py::module_::import("numpy").attr("int64");
    case ColType::Float64: return py::module_::import("numpy").attr("float64");
    case ColType::DateTime: return py::module_::import("datetime").attr("datetime");
    case ColType::Time: return py::module_::import("datetime").attr("time");
  }
  throw std::logic_error("unknown column type");
}

py::tuple column_entry(const Column& column) {
  return py::make_tuple(py::str(column.service), py::str(column.output), column_type(column.type));
}

py::list column_info(std::initializer_list<Column> columns, std::initializer_list<py::handle> shared) {
  py::list out;
  for (const Column& column : columns) {
    py::tuple entry = column_entry(column);
    for (py::handle s : shared) {
      if (rt::equals(s, entry)) {
        entry = py::reinterpret_borrow<py::tuple>(s);
        break;
      }
    }
    out.append(entry);
  }
  return out;
}

void raise_market_error(py::handle market) {
  static const std::string tail = std::string("\" : market 인수는 \"") + kKospi + "\" 또는 \"" + kKosdaq + "\"이어야 합니다.";
  py::object message = py::str("market=\"").attr("__add__")(py::str(market)).attr("__add__")(py::str(tail));
  rt::raise_with_arg(PyExc_ValueError, message);
}

}  // namespace ordane::data
