// How a data module declares its functions as rows of named fields: a function
// of one stock (its private request builders and the public function that
// looks up the stock's market and calls them), and the functions of one
// sector-index series (a builder, one function per market, the market switch).
#pragma once

#include "columns.hpp"

#include <span>
#include <string>
#include <vector>

namespace ordane::data {

// What a request builder returns.
enum class Reply : unsigned char {
  Frame,     // call_api's frame
  Squeezed,  // the frame squeezed: a one-row reply as a series
};

// A private request builder `<name>(url, symbol, <params>)`: one call_api
// request to the service path `url`, with the payload that `payload` forms.
struct StockRequest {
  std::string name;                    // empty: "_" + the function's name
  const char* endpoint;                // under the stock's market ("/stock/m001/" + endpoint)
  std::vector<rt::Param> params = {};  // after url and symbol
  std::span<const Row> rows;
  const char* sort_key = nullptr;      // null: call_api is given none
  // A body over the builder's arguments that returns the payload dictionary.
  // Empty: {"jcode": symbol}.
  rt::Body payload = {};
  Reply reply = Reply::Frame;
  // A body over the builder's arguments and `frame`, call_api's frame, whose
  // result the builder returns: for replies reshaped before they are handed
  // out. Empty: the frame, as `reply` says.
  rt::Body reshape = {};
  std::string doc;
};

// A public function of one stock, `<name>(symbol, <params>)`, and the request
// builders it calls.
//
// A new function is its column rows and one such row, for example:
//
//   {.name = "quote_stock",
//    .returns = "pd.Series",
//    .doc = {.title = ..., .params = ..., .returns = ..., .examples = {...}},
//    .requests = {{.endpoint = "hoga_info", .rows = quote_rows, .reply = Reply::Squeezed, .doc = ...}}}
//
// gives `_quote_stock(url, symbol)`, which asks for {"jcode": symbol}, and
// `quote_stock(symbol)`, which calls it with the stock's market's hoga_info path.
struct StockFunction {
  std::string name;
  std::vector<rt::Param> params = {};    // after symbol
  std::string returns = "pd.DataFrame";  // the builders' return annotation too
  FunctionDoc doc;                       // empty paths and rows: the one builder's
  std::vector<StockRequest> requests;    // the builders, defined in this order before the function
  // Empty: the stock's market is looked up, then the one builder is called
  // with that market's service path, the symbol and the other arguments, by
  // position. Otherwise the function's own body.
  rt::Body body = {};
};

// Defines the request builder `request.name` (which must be set) on its own:
// for builders whose path is not a stock's, such as a sector index's.
void def_request_builder(rt::ModuleBuilder& mb, const StockRequest& request, const std::string& returns,
                         std::initializer_list<py::handle> shared);

// Defines the builders, then the function. `shared`: the module's ColumnInfo
// entries, handed out by identity (see ColumnTable).
void def_stock_function(rt::ModuleBuilder& mb, const StockFunction& function,
                        std::initializer_list<py::handle> shared);

// How a market's index function hands the arguments after symbol to the builder.
enum class PassOn : unsigned char {
  Position,  // _daily_index(path, symbol, start_date, end_date)
  Keyword,   // _intra_index(path, symbol, interval=interval)
};

// The documentation of an index series: the market switch's text, and each
// market's, whose title starts with the market's name and which has no market
// parameter. The service paths and the column list come from the request.
struct IndexDoc {
  std::string title;
  std::string notes;         // may be empty
  std::string market_param;  // the ":param" line of market (the switch's text only)
  std::string symbol_param;
  std::string params;        // the ":param" lines of the parameters after symbol
  std::string returns;
  std::string codes;
  // One example call per entry: the arguments after the symbol "1" ("" for none).
  std::vector<std::string> examples;
};

// The functions of one sector-index series, defined in this order:
//   _<stem>_index(url, symbol, <params>)              the one request
//   <stem>_kospi_index(symbol, <params>), <stem>_kosdaq_index(...)
//                                                     the builder with the market's path
//   <stem>_index(market, symbol, <params>)            the market's function, by position
// Each calls the one listed above it by its module-level name, read at call time.
struct IndexFunction {
  std::string stem;
  const char* endpoint;  // under the market's index path ("/stock/m002/" + endpoint)
  // The parameters after symbol, made anew for each function: every function
  // holds its own default objects, as functions written one by one do.
  std::vector<rt::Param> (*params)() = nullptr;
  PassOn pass_on = PassOn::Position;
  std::span<const Row> rows;
  const char* sort_key = nullptr;
  rt::Body payload = {};  // as StockRequest's
  rt::Body reshape = {};  // as StockRequest's
  std::string builder_doc;
  IndexDoc doc;
};

// Defines the builder, the function of each market and the market switch.
// `shared` as for def_stock_function.
void def_index_function(rt::ModuleBuilder& mb, const IndexFunction& function,
                        std::initializer_list<py::handle> shared);

// The leading text parameter of a data function: `name`, exactly a str.
rt::Param text_param(const char* name);

}  // namespace ordane::data
