// The entry point of one indicator module, as the stub (module.cpp) declares it.
//
// The stub is compiled once per indicator module, so it includes nothing at
// all: not even Python.h, which alone would cost more than the rest of it.  The
// engine, compiled once, does the start-up; the table of the module's category
// (compiled once per category) gives its row.
#pragma once

struct _object;  // PyObject, as Python.h declares it

namespace ordane::ta {

struct Indicator;

// A category table's row at `place` (from 1), made on first request:
// `<category>_row`, defined at the end of each table source.
using TableRow = const Indicator& (*)(int place);

// PyInit's work for the module `name`, whose row is `table`'s at `place`. Each
// module links its own copy of the engine, so it remembers its one row.
_object* init_row_module(const char* name, TableRow table, int place) noexcept;

}  // namespace ordane::ta

#define ORDANE_TA_CONCAT_(a, b) a##b
#define ORDANE_TA_CONCAT(a, b) ORDANE_TA_CONCAT_(a, b)
#define ORDANE_TA_STRINGIFY_(x) #x
#define ORDANE_TA_STRINGIFY(x) ORDANE_TA_STRINGIFY_(x)

// PyInit_<module> for the row at `place` of the table of `category`
// (PyMODINIT_FUNC spelled out: an exported C function returning PyObject*).
#define ORDANE_TA_ENTRY(module, category, place)                                                 \
  namespace ordane::ta {                                                                         \
  const Indicator& ORDANE_TA_CONCAT(category, _row)(int);                                        \
  }                                                                                              \
  extern "C" __attribute__((visibility("default"))) _object* ORDANE_TA_CONCAT(PyInit_, module)() { \
    return ::ordane::ta::init_row_module(ORDANE_TA_STRINGIFY(module),                            \
                                         &::ordane::ta::ORDANE_TA_CONCAT(category, _row), place);   \
  }
