/*
 * Registers the Python-facing stock and index series functions on a module builder, and checks
 * their parameter wiring while the module is set up. For a stock function, def_stock_function
 * defines one private request builder per StockRequest, taking url, symbol and the request's own
 * parameters. Each builder builds the payload, makes the request through a column table and then
 * reshapes or squeezes the reply. When no body is given, the public function looks up the stock's
 * market and calls its builder by global name, passing the service path first. For an index
 * function, def_index_function defines the builder `_stem_index`, one function per kMarkets entry
 * that supplies that market's path, and a `stem_index` switch that calls the per-market function
 * by name. Parameter positions are resolved at definition time, and a mismatch throws
 * std::logic_error before any call runs.
 */
#include "functions.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

namespace ordane::data {

namespace {

// The position of each name a body reads among the parameters, and `after`
// (when given) one past the last.
std::vector<size_t> positions(const rt::Body& body, const std::vector<rt::Param>& params, const std::string& function,
                              std::string_view after = {}) {
  // Each name is looked up by linear search, so an entry is that name's index in params. A name
  // missing from params is allowed only if it equals `after`, and then it gets params.size().
  // Example: with params url, symbol, start_date, end_date, a reshape body reading symbol and
  // frame gets {1, 4}, and 4 is the slot reshape_frame appends.
  std::vector<size_t> out;
  for (std::string_view name : body.names()) {
    size_t i = 0;
    while (i < params.size() && params[i].name != name) ++i;
    // An empty `after` disables the exception, so payload bodies must read only real parameters.
    if (i == params.size() && (after.empty() || name != after)) {
      throw std::logic_error(function + ": a body reads a parameter it lacks");
    }
    out.push_back(i);
  }
  return out;
}

rt::Body jcode_payload() {
  // This is the fallback payload when a StockRequest gives none: it holds only the symbol under
  // jcode, with no dates.
  return [](rt::Call&, rt::Arg<"symbol"> symbol) {
    py::dict payload;
    payload["jcode"] = symbol;
    return payload;
  };
}

// Runs a builder's reshape body over its arguments and, after them, the frame.
py::object reshape_frame(rt::Call& c, const rt::Body& reshape, const std::vector<size_t>& index, py::object frame) {
  // The call's arguments are copied in order and the frame is appended last, so index position
  // c.size() is the frame, matching positions(..., "frame").
  std::vector<py::object> values;
  // Reserving c.size() + 1 up front means the two loops fill the vector without growing it again.
  values.reserve(c.size() + 1);
  for (size_t i = 0; i < c.size(); ++i) values.push_back(c[i]);
  values.push_back(std::move(frame));
  py::dict globals = c.globals();
  // The new Call shares the original globals, so a reshape body can still look up module names.
  rt::Call with_frame(globals.ptr(), &values);
  return reshape(with_frame, index.data());
}

// The builder's body: the payload first, then the one request, then the reply's shaping.
rt::Body builder_body(const StockRequest& builder, const std::vector<rt::Param>& params,
                      std::initializer_list<py::handle> shared) {
  // The payload positions are taken against the full builder parameter list, which starts with url
  // and symbol, so a payload reading `symbol` gets index 1.
  rt::Body payload = builder.payload ? builder.payload : jcode_payload();
  auto index = positions(payload, params, builder.name);
  auto reshape_index = positions(builder.reshape, params, builder.name, "frame");
  // A reshape works on the full frame, so it is allowed only with Reply::Frame. Combining it with
  // Reply::Squeezed fails here, at module setup.
  if (builder.reshape && builder.reply != Reply::Frame) throw std::logic_error(builder.name + ": reshaped and squeezed");
  // One ColumnTable is built per builder and held by shared_ptr in the lambda, so it is reused by
  // every call instead of being rebuilt each time.
  auto table = std::make_shared<const ColumnTable>(builder.rows, shared);
  return [payload = std::move(payload), index = std::move(index), reshape = builder.reshape,
          reshape_index = std::move(reshape_index), table, sort_key = builder.sort_key,
          reply = builder.reply](rt::Call& c) -> py::object {
    py::object fields = payload(c, index.data());
    // c[0] is the url because def_request_builder always puts url as the first parameter.
    py::object result = request(c, c[0], fields, *table, sort_key);  // c[0]: url
    if (reshape) return reshape_frame(c, reshape, reshape_index, std::move(result));
    // For Reply::Squeezed the pandas squeeze is applied, so for example a one-column frame comes
    // back as a Series.
    return reply == Reply::Squeezed ? py::object(result.attr("squeeze")()) : result;
  };
}

std::string builder_name(const StockFunction& function, const StockRequest& builder) {
  // Example: a function named daily_stock whose request has an empty name gets the builder
  // `_daily_stock`.
  return builder.name.empty() ? "_" + function.name : builder.name;
}

// The public function's default body: the builder (read now), the service path
// of the stock's market, then the call with every argument as given.
rt::Body dispatch_body(std::string builder, const char* endpoint) {
  // Both get_stock_market and the builder are found in the module globals on every call, so they
  // must be defined by the time the function is first called. Example: daily_stock("005930", s, e)
  // calls _daily_stock(path, "005930", s, e), where path comes from stock_path for the market
  // returned for "005930".
  return [builder = std::move(builder), endpoint](rt::Call& c) -> py::object {
    py::object market = c.global("get_stock_market")(c[0]);  // c[0]: symbol
    py::object call = c.global(builder.c_str());
    py::tuple args(c.size() + 1);
    args[0] = stock_path(market, endpoint);
    for (size_t i = 0; i < c.size(); ++i) args[i + 1] = c[i];
    return call(*args);
  };
}

// ---- index series ----------------------------------------------------------

std::string index_builder_name(const IndexFunction& function) { return "_" + function.stem + "_index"; }

// daily_kospi_index, intra_kosdaq_index, ...
std::string market_function_name(const IndexFunction& function, const Market& market) {
  // Example: stem "daily" with a market key "kospi" gives daily_kospi_index.
  return function.stem + "_" + market.key + "_index";
}

std::vector<rt::Param> index_params(const IndexFunction& function, std::initializer_list<const char*> texts) {
  // The text parameters come first, then a fresh list from function.params if it is set. For
  // example, {"market", "symbol"} with date parameters gives market, symbol, start_date, end_date.
  std::vector<rt::Param> params;
  for (const char* name : texts) params.push_back(text_param(name));
  if (function.params != nullptr) {
    for (rt::Param& param : function.params()) params.push_back(std::move(param));
  }
  return params;
}

// `df = od.<function>(<leading>"1", <arguments>)` for each example.
std::vector<std::string> index_examples(const IndexDoc& doc, const std::string& function, const std::string& leading) {
  std::vector<std::string> out;
  for (const std::string& arguments : doc.examples) {
    // An example with empty arguments adds no comma. With the leading market text, a switch
    // example becomes df = od.daily_index("<kKospi>", "1", "2023-01-01", "2023-01-31").
    out.push_back("df = od." + function + "(" + leading + "\"1\"" + (arguments.empty() ? "" : ", " + arguments) + ")");
  }
  return out;
}

// A market's function: the builder (read now) called with the market's path,
// the symbol, then the other arguments as `pass_on` says. c[0]: symbol.
rt::Body market_body(const IndexFunction& function, const Market& market, const std::vector<rt::Param>& params) {
  // Under PassOn::Keyword, every parameter after symbol (index 0) is passed by name. So with
  // symbol, start_date and end_date, positional is 1 and the two dates go into kwargs.
  std::vector<py::object> keywords;  // empty: every argument by position
  if (function.pass_on == PassOn::Keyword) {
    for (size_t i = 1; i < params.size(); ++i) keywords.push_back(py::str(params[i].name));
  }
  // market is captured by reference to its kMarkets element, and the builder name is captured as a
  // string so the builder is looked up at call time.
  return [&market, builder = index_builder_name(function), endpoint = function.endpoint,
          keywords = std::move(keywords)](rt::Call& c) -> py::object {
    py::object call = c.global(builder.c_str());
    const size_t positional = c.size() - keywords.size();
    py::tuple args(positional + 1);
    // The first builder argument is the path of this market's index service for the function's
    // endpoint, followed by the caller's arguments.
    args[0] = service_path(market, Segment::Index, endpoint);
    for (size_t i = 0; i < positional; ++i) args[i + 1] = c[i];
    if (keywords.empty()) return call(*args);
    py::dict kwargs;
    for (size_t i = 0; i < keywords.size(); ++i) kwargs[keywords[i]] = c[positional + i];
    return call(*args, **kwargs);
  };
}

// The market switch: the market is tested first, then its function (read now)
// gets the symbol and the other arguments by position. c[0]: market.
rt::Body switch_body(const IndexFunction& function) {
  // The position in this list must match the position in kMarkets, because the lookup below
  // indexes it by the found pointer minus kMarkets.
  std::vector<std::string> functions;  // per market, in kMarkets order
  for (const Market& market : kMarkets) functions.push_back(market_function_name(function, market));
  return [functions = std::move(functions)](rt::Call& c) -> py::object {
    const Market* found = find_market(c[0]);
    // A market text that find_market does not match is passed to raise_market_error, so the index
    // arithmetic is reached only with a found entry.
    if (found == nullptr) raise_market_error(c[0]);
    py::object call = c.global(functions[static_cast<size_t>(found - kMarkets)].c_str());
    // The market argument is dropped, so the per-market function receives symbol and the rest by
    // position.
    py::tuple args(c.size() - 1);
    for (size_t i = 1; i < c.size(); ++i) args[i - 1] = c[i];
    return call(*args);
  };
}

}  // namespace

// Every text parameter is required, typed str, and checked with rt::Rule::ExactStr.
rt::Param text_param(const char* name) { return rt::required(name, "str", rt::Rule::ExactStr); }

void def_request_builder(rt::ModuleBuilder& mb, const StockRequest& builder, const std::string& returns,
                         std::initializer_list<py::handle> shared) {
  // Builder parameters are always url, then symbol, then the request's own parameters;
  // builder_body and dispatch_body rely on this order.
  std::vector<rt::Param> params = {text_param("url"), text_param("symbol")};
  params.insert(params.end(), builder.params.begin(), builder.params.end());
  rt::Body body = builder_body(builder, params, shared);
  mb.def({.name = builder.name, .params = std::move(params), .returns = returns, .doc = builder.doc,
          .body = std::move(body)});
}

void def_stock_function(rt::ModuleBuilder& mb, const StockFunction& function,
                        std::initializer_list<py::handle> shared) {
  // Each builder is taken by value so its name can be filled in without changing the caller's
  // StockFunction.
  for (StockRequest builder : function.requests) {
    builder.name = builder_name(function, builder);
    def_request_builder(mb, builder, function.returns, shared);
  }

  FunctionDoc doc = function.doc;
  rt::Body body = function.body;
  // Paths, rows and the default body are filled in only when there is exactly one request. With
  // several requests, the function must bring its own body or setup fails below.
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
  // The public function takes symbol, then its own parameters, which is exactly the builder's list
  // minus url.
  std::vector<rt::Param> params = {text_param("symbol")};
  params.insert(params.end(), function.params.begin(), function.params.end());
  mb.def({.name = function.name, .params = std::move(params), .returns = function.returns,
          .doc = function_doc(doc), .body = std::move(body)});
}

void def_index_function(rt::ModuleBuilder& mb, const IndexFunction& function,
                        std::initializer_list<py::handle> shared) {
  const IndexDoc& doc = function.doc;
  // The index builder gets only function.params, and def_request_builder prepends url and symbol.
  // This leaves each market function's parameters equal to the builder's list without url.
  def_request_builder(mb,
                      {.name = index_builder_name(function),
                       .endpoint = function.endpoint,
                       .params = index_params(function, {}),
                       .rows = function.rows,
                       .sort_key = function.sort_key,
                       .payload = function.payload,
                       .reshape = function.reshape,
                       .doc = function.builder_doc},
                      "pd.DataFrame", shared);

  // One public function is defined per kMarkets entry. Its title is prefixed with the market's
  // name, and its paths doc is the market's index prefix joined to the endpoint.
  for (const Market& market : kMarkets) {
    const std::string name = market_function_name(function, market);
    std::vector<rt::Param> params = index_params(function, {"symbol"});
    rt::Body body = market_body(function, market, params);
    mb.def({.name = name,
            .params = std::move(params),
            .returns = "pd.DataFrame",
            .doc = function_doc({.title = std::string(market.name) + " " + doc.title,
                                 .paths = std::string(market.index) + function.endpoint,
                                 .notes = doc.notes,
                                 .params = doc.symbol_param + doc.params,
                                 .returns = doc.returns,
                                 .rows = function.rows,
                                 .codes = doc.codes,
                                 .examples = index_examples(doc, name, "")}),
            .body = std::move(body)});
  }

  // The switch is named stem plus "_index", for example daily_index. It takes market and symbol
  // first, and its doc combines the market, symbol and other parameter texts.
  const std::string name = function.stem + "_index";
  mb.def({.name = name,
          .params = index_params(function, {"market", "symbol"}),
          .returns = "pd.DataFrame",
          .doc = function_doc({.title = doc.title,
                               .paths = paths_doc(Segment::Index, function.endpoint),
                               .notes = doc.notes,
                               .params = doc.market_param + doc.symbol_param + doc.params,
                               .returns = doc.returns,
                               .rows = function.rows,
                               .codes = doc.codes,
                               .examples = index_examples(doc, name, std::string("\"") + kKospi + "\", ")}),
          .body = switch_body(function)});
}

}  // namespace ordane::data
