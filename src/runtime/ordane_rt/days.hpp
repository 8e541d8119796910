// Calendar days as the package counts them natively: nanoseconds and days
// since 1970-01-01 (the layout of a datetime64[ns] column), proleptic Gregorian
// calendar. Shared by the reply parser, the date rules and the backtest.
#pragma once

#include <cstdint>
#include <string>

namespace ordane::days {

inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int64_t kNsPerDay = kSecondsPerDay * kNsPerSecond;
// date(1970, 1, 1).toordinal(): days since the epoch plus this are an ordinal of datetime.date.
inline constexpr int64_t kEpochOrdinal = 719'163;

// The day that holds a moment (floor division: moments before 1970 too).
constexpr int64_t floor_day(int64_t ns) { return ns / kNsPerDay - (ns % kNsPerDay < 0 ? 1 : 0); }

// Days since the epoch of a date.
constexpr int64_t from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

struct Civil {
  int64_t year, month, day;
};

// The date of a day counted from the epoch.
constexpr Civil to_civil(int64_t days) {
  const int64_t z = days + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// "%Y-%m-%d" of a day counted from the epoch, as strftime writes it for the
// years 1 to 9999 (four-digit year, two-digit month and day).
inline std::string iso_text(int64_t days) {
  const Civil c = to_civil(days);
  auto digits = [](int64_t value, int width) {
    std::string text(static_cast<size_t>(width), '0');
    for (int k = width - 1; k >= 0 && value > 0; --k, value /= 10) text[static_cast<size_t>(k)] = static_cast<char>('0' + value % 10);
    return text;
  };
  return digits(c.year, 4) + "-" + digits(c.month, 2) + "-" + digits(c.day, 2);
}

}  // namespace ordane::days
