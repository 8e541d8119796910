#include "functions.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace ordane::data {

namespace {

// The position of each name a body reads among the parameters.
std::vector<size_t> positions(const rt::Body& body, const std::vector<rt::Param>& params, const std::string& function) {
  std::vector<size_t> out;
  for (std::string_view name : body.names()) {
    size_t i = 0;
    while (i < params.size() && params[i].name != name) ++i;
    if (i == params.size()) throw std::logic_error(function + ": the payload reads a parameter it lacks");
    out.push_back(i);
  }
  return out;
}

rt::Body jcode_payload() {
  return [](rt::Call&, rt::Arg<"symbol"> symbol) {
    py::dict payload;
    payload["jcode"] = symbol;
    return payload;
  };
}

// The builder's body: the payload first, then the one request.
rt::Body builder_body(const StockRequest& builder, const std::vector<rt::Param>& params,
                      std::initializer_list<py::handle> shared) {
  rt::Body payload = builder.payload ? builder.payload : jcode_payload();
  auto index = positions(payload, params, builder.name);
  auto table = std::make_shared<const ColumnTable>(builder.rows, shared);
  return [payload = std::move(payload), index = std::move(index), table, sort_key = builder.sort_key,
          reply = builder.reply](rt::Call& c) -> py::object {
    py::object fields = payload(c, index.data());
    py::object result = request(c, c[0], fields, *table, sort_key);  // c[0]: url
    return reply == Reply::Squeezed ? py::object(result.attr("squeeze")()) : result;
  };
}

std::string builder_name(const StockFunction& function, const StockRequest& builder) {
  return builder.name.empty() ? "_" + function.name : builder.name;
}

// The public function's default body: the builder (read now), the service path
// of the stock's market, then the call with every argument as given.
rt::Body dispatch_body(std::string builder, const char* endpoint) {
  return [builder = std::move(builder), endpoint](rt::Call& c) -> py::object {
    py::object market = c.global("get_stock_market")(c[0]);  // c[0]: symbol
    py::object call = c.global(builder.c_str());
    py::tuple args(c.size() + 1);
    args[0] = stock_path(market, endpoint);
    for (size_t i = 0; i < c.size(); ++i) args[i + 1] = c[i];
    return call(*args);
  };
}

}  // namespace

rt::Param text_param(const char* name) { return rt::required(name, "str", rt::Rule::ExactStr); }

void def_request_builder(rt::ModuleBuilder& mb, const StockRequest& builder, const std::string& returns,
                         std::initializer_list<py::handle> shared) {
  std::vector<rt::Param> params = {text_param("url"), text_param("symbol")};
  params.insert(params.end(), builder.params.begin(), builder.params.end());
  rt::Body body = builder_body(builder, params, shared);
  mb.def({.name = builder.name, .params = std::move(params), .returns = returns, .doc = builder.doc,
          .body = std::move(body)});
}

void def_stock_function(rt::ModuleBuilder& mb, const StockFunction& function,
                        std::initializer_list<py::handle> shared) {
  for (StockRequest builder : function.requests) {
    builder.name = builder_name(function, builder);
    def_request_builder(mb, builder, function.returns, shared);
  }

  FunctionDoc doc = function.doc;
  rt::Body body = function.body;
  if (function.requests.size() == 1) {
    const StockRequest& builder = function.requests.front();
    if (doc.paths.empty()) doc.paths = paths_doc(Segment::Stock, builder.endpoint);
    if (doc.rows.empty()) doc.rows = builder.rows;
    if (!body) {
      // The arguments pass on by position: the builder must take the same ones after url.
      bool same = builder.params.size() == function.params.size();
      for (size_t i = 0; same && i < builder.params.size(); ++i) same = builder.params[i].name == function.params[i].name;
      if (!same) throw std::logic_error(function.name + ": its builder takes other parameters");
      body = dispatch_body(builder_name(function, builder), builder.endpoint);
    }
  }
  if (!body) throw std::logic_error(function.name + ": several builders and no body");
  std::vector<rt::Param> params = {text_param("symbol")};
  params.insert(params.end(), function.params.begin(), function.params.end());
  mb.def({.name = function.name, .params = std::move(params), .returns = function.returns,
          .doc = function_doc(doc), .body = std::move(body)});
}

}  // namespace ordane::data
