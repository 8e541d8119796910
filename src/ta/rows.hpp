// Helpers for writing the indicator tables tersely.
#pragma once

#include "indicator.hpp"

#include <array>
#include <cstddef>
#include <tuple>

namespace ordane::ta::rows {

inline Param df() { return {"df", "pd.DataFrame", required(), Word::None}; }
inline Param columns(std::vector<const char*> names, ParamDoc doc = {}) {
  return {"columns", "list[str]", dlist(std::move(names)), Word::ExactList, doc};
}
inline Param column(ParamDoc doc = {}) { return {"column", "str", dstr("CLOSE"), Word::ExactStr, doc}; }
inline Param integer(const char* name, long long v, const char* desc = nullptr, ParamDoc doc = {}) {
  doc.desc = desc;
  return {name, "int", dint(v), Word::ExactInt, doc};
}
inline Param real(const char* name, double v, const char* desc = nullptr) {
  return {name, "float", dfloat(v), Word::Float, {desc}};
}
inline Param flag(const char* name, bool v, const char* desc) { return {name, "bool", dbool(v), Word::Untested, {desc}}; }
inline Param inplace() { return {"inplace", "bool", dbool(false), Word::Truth}; }
// A required column name / level (the comparison and crossing signals).
inline Param name_of(const char* name, const char* desc) { return {name, "str", required(), Word::ExactStr, {desc}}; }
inline Param level(const char* desc) { return {"value", "float", required(), Word::Float, {desc}}; }
// An output column name.
inline Param out(const char* name, const char* v, const char* desc) { return {name, "str", dstr(v), Word::ExactStr, {desc}}; }

// The examples run on the daily price frame of one stock over 2022, or over the
// first half of 2023 for a few members.
inline Example ex2022(const char* show, const char* output, const char* call = nullptr) {
  return {"005930", "20220101", "20221231", call, show, output};
}
inline Example ex2023h1(const char* show, const char* output, const char* call = nullptr) {
  return {"005930", "20230101", "20230630", call, show, output};
}

// A parameter passed under the library's own name for it.
inline Param passed_as(const char* keyword, Param p) {
  p.keyword = keyword;
  return p;
}
// A parameter passed as a float of its value.
inline Param passed_as_float(Param p) {
  p.pass = Pass::AsFloat;
  return p;
}

// An example that stops after loading the frame, before any call.
inline Example loaded_only() { return {"005930", nullptr, nullptr, nullptr, nullptr, nullptr}; }

inline const ParamDoc kNoDefault{nullptr, nullptr, false, true};
inline const ParamDoc kNoPeriod{nullptr, nullptr, true, false};

// A table is a tuple of row makers, one per module in module order, compiled
// once; each module makes (at its start-up) its own row only. ORDANE_TA_ROWS is
// the number of rows CMake counted in the same source.
template <class Table>
const Indicator& row_of(const Table& table, int place) {
  static_assert(std::tuple_size_v<Table> == ORDANE_TA_ROWS,
                "the rows counted by CMake differ from the table: one row per `Indicator{.function = ...}` line");
  using Maker = Indicator (*)();
  static const std::array<Maker, std::tuple_size_v<Table>> makers =
      std::apply([](auto... maker) { return std::array<Maker, sizeof...(maker)>{+maker...}; }, table);
  static const Indicator row = makers.at(static_cast<size_t>(place - 1))();
  return row;
}

}  // namespace ordane::ta::rows
