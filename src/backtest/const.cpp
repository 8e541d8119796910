// ordane.analysis.stock.backtest.const: cost defaults and the two frame schemas
// of the backtest, with one empty frame of each.
#include "ordane_rt/runtime.hpp"

namespace rt = ordane::rt;
namespace py = pybind11;

namespace {

enum class Declared { Date, Text, Int, Float, Bool };

struct Field {
  const char* name;
  Declared type;
};

// In column order. The result frame: one row per processed trading day.
constexpr Field kResultFields[] = {
    {"DATE", Declared::Date},          {"SYMBOL", Declared::Text},        {"PRICE", Declared::Int},
    {"ORDER", Declared::Int},          {"QTY", Declared::Int},            {"TRADE_PRICE", Declared::Int},
    {"POSITION", Declared::Int},       {"AVG_PRICE", Declared::Float},    {"FEE", Declared::Int},
    {"TRADE_TAX", Declared::Int},      {"SLIPPAGE", Declared::Int},       {"CASHFLOW", Declared::Int},
    {"CASH", Declared::Int},           {"HIST_VALUE", Declared::Int},     {"STOCK_VALUE", Declared::Int},
    {"TOTAL_VALUE", Declared::Int},    {"REAL_PROFIT", Declared::Int},    {"UNREAL_PROFIT", Declared::Int},
    {"PROFIT", Declared::Int},         {"HIGHWATERMARK", Declared::Int},  {"DRAWDOWN", Declared::Int},
};

// The position frame: one row per open buy lot.
constexpr Field kPositionFields[] = {
    {"DATE", Declared::Date}, {"SYMBOL", Declared::Text}, {"QTY", Declared::Int},       {"TRADE_PRICE", Declared::Int},
    {"HIST_VALUE", Declared::Int}, {"FEE", Declared::Int}, {"NOT_DELETE", Declared::Bool},
};

// Type objects, not texts: numpy's datetime64[ns] dtype, str, np.int64, np.float64, bool.
py::object declared_type(py::handle np, Declared type) {
  switch (type) {
    case Declared::Date: return np.attr("dtype")("datetime64[ns]");
    case Declared::Text: return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    case Declared::Int: return np.attr("int64");
    case Declared::Float: return np.attr("float64");
    case Declared::Bool: return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
  }
  return py::none();
}

template <size_t N>
py::list schema(py::handle np, const Field (&fields)[N]) {
  py::list out;
  for (const Field& f : fields) out.append(py::make_tuple(py::str(f.name), declared_type(np, f.type)));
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
  py::list result_info = schema(np, kResultFields);
  py::list position_info = schema(np, kPositionFields);
  mb.set("DF_RESULT_INFO", result_info);
  mb.set("DF_POSITION_INFO", position_info);
  mb.set("EMPTY_DF_RESULT", empty_frame(np, pd, result_info));
  mb.set("EMPTY_DF_POSITION", empty_frame(np, pd, position_info));
}
