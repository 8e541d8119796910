// The kinds of value a frame column holds: one vocabulary for every table that
// declares columns (the data functions' column rows and reply reader, the
// backtest's frames). Each table maps a kind to its own Python type object.
#pragma once

namespace ordane::rt {

enum class ColumnKind : unsigned char {
  Text,
  Int64,
  Float64,
  Bool,
  Date,      // a calendar day (a date-time at midnight)
  DateTime,  // a date and a time of day
  Time,      // a time of day
};

}  // namespace ordane::rt
