// ordane.analysis.stock.backtest.const: cost defaults and the two frame schemas
// of the backtest (from the column declarations in layout.hpp), with one empty
// frame of each.
#include "layout.hpp"

#include "ordane_rt/runtime.hpp"

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

// Type objects, not texts: numpy's datetime64[ns] dtype, str, np.int64, np.float64, bool.
py::object declared_type(py::handle np, bt::Dtype dtype) {
  switch (dtype) {
    case bt::Dtype::Date: return np.attr("dtype")("datetime64[ns]");
    case bt::Dtype::Text: return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    case bt::Dtype::Int64: return np.attr("int64");
    case bt::Dtype::Float64: return np.attr("float64");
    case bt::Dtype::Bool: return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
    default: break;  // the backtest's frames hold no other kind
  }
  return py::none();
}

template <class R, size_t N>
py::list schema(py::handle np, const bt::Column<R> (&columns)[N]) {
  py::list out;
  for (const bt::Column<R>& c : columns) {
    out.append(py::make_tuple(py::str(c.name.data(), c.name.size()), declared_type(np, c.dtype)));
  }
  return out;
}

// Structured dtype -> zero-length array -> frame: one column per field, in order.
py::object empty_frame(py::handle np, py::handle pd, py::handle info) {
  return pd.attr("DataFrame")(np.attr("zeros")(0, np.attr("dtype")(info)));
}

}  // namespace

ORDANE_MODULE(const, m) {
  rt::ModuleBuilder mb(m);
  py::object np = mb.import_as("numpy", "np");
  py::object pd = mb.import_as("pandas", "pd");
  mb.set("BACKTEST_BROKER_FEE_PERCENT", py::float_(0.0));
  mb.set("BACKTEST_EXCHANGE_FEE_PERCENT", py::float_(0.0));
  mb.set("BACKTEST_TRADE_TAX_PERCENT", py::float_(0.0));
  mb.set("BACKTEST_SLIPPAGE_TICK", py::int_(0));
  py::list result_info = schema(np, bt::kResultColumns);
  py::list position_info = schema(np, bt::kPositionColumns);
  mb.set("DF_RESULT_INFO", result_info);
  mb.set("DF_POSITION_INFO", position_info);
  mb.set("EMPTY_DF_RESULT", empty_frame(np, pd, result_info));
  mb.set("EMPTY_DF_POSITION", empty_frame(np, pd, position_info));
}
