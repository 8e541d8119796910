/*
 * Reads service date and time codes by integer arithmetic; each reader returns false instead of a
 * value when the code is outside what it accepts.
 */
#include "codes.hpp"

namespace ordane::data::codes {

namespace {

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool date_ns(int64_t code, int64_t& ns) {
  // Only codes whose decimal text is eight digits: the parser reads those as YYYYMMDD.
  if (code < 19'000'101 || code > 21'991'231) return false;
  const int64_t y = code / 10'000, m = code / 100 % 100, d = code % 100;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  // February gets one more day in a leap year, added as a bool: 20240229 passes, 20230229 is
  // refused, and 19000229 is refused because 1900 is not a leap year.
  if (d > kDays[m - 1] + (m == 2 && leap(y))) return false;
  ns = days::from_civil(y, m, d) * kNsPerDay;
  return true;
}

bool date_text(std::string_view text, int64_t& code) {
  if (text.size() != 8) return false;
  code = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    code = code * 10 + (ch - '0');
  }
  return true;
}

bool time_seconds(int64_t code, int64_t& seconds) {
  if (code < 0) return false;
  // The last two digits are dropped first: 13054512 gives 130545, so 13 h, 05 m, 45 s and 46800 +
  // 300 + 45 = 47145 seconds.
  const int64_t hhmmss = code / 100;
  const int64_t h = hhmmss / 10'000, m = hhmmss / 100 % 100, s = hhmmss % 100;
  if (h > 23 || m > 59 || s > 59) return false;
  seconds = h * 3'600 + m * 60 + s;
  return true;
}

}  // namespace ordane::data::codes
