// Helpers for writing the indicator tables tersely.
#pragma once

#include "engine.hpp"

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

inline const ParamDoc kNoDefault{nullptr, nullptr, false, true};
inline const ParamDoc kNoPeriod{nullptr, nullptr, true, false};

}  // namespace ordane::ta::rows
