// Column-information lists of the data modules, declared as C++ tables and
// turned into the Python list of (service column, output column, type) tuples
// once, at module start-up.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <initializer_list>
#include <string>

namespace ordane::data {

namespace py = pybind11;
namespace rt = ordane::rt;

// The five type words of the column tables.
enum class ColType : unsigned char { String, Int64, Float64, DateTime, Time };

struct Column {
  const char* service;  // "" when the reply has no such field
  const char* output;
  ColType type;
};

// The Python value that stands for a type word in a ColumnInfo triple: the text
// "string", numpy's int64 and float64, datetime.datetime and datetime.time.
py::object column_type(ColType type);

// One ColumnInfo triple.
py::tuple column_entry(const Column& column);

// A column-information list. Entries listed in `shared` (already-built triples,
// such as a module's one SYMBOL entry) are reused by identity wherever a row
// names the same service column, output column and type.
py::list column_info(std::initializer_list<Column> columns, std::initializer_list<py::handle> shared = {});

// The market strings.
inline constexpr const char* kKospi = "유가증권";
inline constexpr const char* kKosdaq = "코스닥";

// Raises the ValueError for a market that is neither market string:
// market="<value>" : market 인수는 "유가증권" 또는 "코스닥"이어야 합니다.
// The value is joined as a text object (its str()), so any text, lone
// surrogates and NUL characters included, reaches the message unchanged.
[[noreturn]] void raise_market_error(py::handle market);

}  // namespace ordane::data
