// Service date and time codes read by arithmetic, for the two places that
// shape replies natively: the reply parser and the date rules of
// format_columns. Each reader accepts only the codes the pandas rules read to
// the same value, and reports anything else so the caller can take the
// pandas way instead.
#pragma once

#include "ordane_rt/days.hpp"

#include <cstdint>
#include <string_view>

namespace ordane::data::codes {

using days::kNsPerDay;
using days::kNsPerSecond;
using days::kSecondsPerDay;

// YYYYMMDD (as an integer) to nanoseconds since 1970-01-01, midnight. False
// for anything but a calendar date of the years 1900 to 2199.
bool date_ns(int64_t yyyymmdd, int64_t& ns);

// Exactly eight ASCII digits to their YYYYMMDD integer.
bool date_text(std::string_view text, int64_t& yyyymmdd);

// The time of day of an intraday time code (HHMMSS and two more digits), in
// seconds. False unless HHMMSS is a time of day.
bool time_seconds(int64_t code, int64_t& seconds);

// 1900-01-01, the day the time-only DATETIME rule puts its times on.
inline constexpr int64_t kNs19000101 = days::from_civil(1900, 1, 1) * kNsPerDay;

}  // namespace ordane::data::codes
