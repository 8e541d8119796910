// ordane.analysis.stock.backtest.const: cost defaults and the two frame schemas
// of the backtest (from the column declarations in layout.hpp), with one empty
// frame of each.
#include "layout.hpp"

#include "ordane_rt/runtime.hpp"

namespace bt = ordane::backtest;
namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

// The type a schema row declares for a kind (layout.hpp): a type object, not a text.
py::object declared_type(py::handle np, bt::Dtype dtype) {
  const bt::KindTypes& types = bt::types_of(dtype);
  switch (types.declared) {
    case bt::KindTypes::Declared::NumpyDtype: return np.attr("dtype")(types.numpy_name);
    case bt::KindTypes::Declared::NumpyScalar: return np.attr(types.numpy_name);
    case bt::KindTypes::Declared::Builtin: break;
  }
  return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(types.builtin_type));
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
