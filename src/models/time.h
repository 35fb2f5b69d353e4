#pragma once
// The one time type of the system: an instant plus the zone offset it carries.
//
// A time made "now" or by calendar arithmetic on a local time lives in the
// server's local zone (TZ honoured, daylight saving included), so its offset
// is recomputed for every new instant. A time read from the database, or
// parsed from a form, carries a fixed offset that stays with it through
// formatting and arithmetic.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk {

// 28 to 31 by the Gregorian calendar; month 1..12.
int DaysInMonth(int64_t year, int month);

struct CivilTime {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t nanosecond = 0;
};

class Time {
 public:
  // The zero time: 1 January of year 1, 00:00:00 UTC.
  Time() = default;

  static Time Now();  // current instant in the server's local zone
  // Unix seconds and nanoseconds, with a fixed offset (seconds east of UTC).
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offset_seconds = 0);
  // A wall-clock time in a fixed offset; fields out of range are normalised
  // (day 32 of January is 1 February, month 13 is January of the next year).
  static Time FromCivil(const CivilTime& civil, int32_t offset_seconds);
  // A wall-clock time in the server's local zone, normalised the same way.
  static Time FromLocalCivil(const CivilTime& civil);

  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanoseconds() const { return nanos_; }
  int32_t OffsetSeconds() const { return offset_; }
  bool IsLocal() const { return local_; }
  bool IsZero() const;

  // Calendar fields and weekday (0 = Sunday) in the time's own offset.
  CivilTime Civil() const;
  int Weekday() const;
  // ISO 8601 week number (1..53) of the time's calendar date.
  int IsoWeek() const;

  // Calendar arithmetic in the time's own zone, keeping the clock time;
  // 31 January + 1 month = 3 March. A local time stays local (its offset is
  // recomputed); a fixed-offset time keeps its offset.
  Time AddDate(int64_t years, int64_t months, int64_t days) const;
  // Exact arithmetic on the instant (same zone).
  Time AddSeconds(int64_t seconds) const;
  Time AddNanoseconds(int64_t nanos) const;
  // The same instant shown in another zone.
  Time InLocal() const;
  Time InUtc() const;

  // Two times are equal when they denote the same instant.
  friend bool operator==(const Time& a, const Time& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  static constexpr int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t seconds_ = kZeroUnixSeconds;
  int32_t nanos_ = 0;   // 0..999'999'999
  int32_t offset_ = 0;  // seconds east of UTC at this instant
  bool local_ = false;  // the zone is the server's local zone
};

// The stored text form: "2025-03-14 09:26:53.123456+01:00"; fraction only
// when there is one (trailing zeros dropped), offset always, never "Z".
std::string FormatStored(const Time& t);
// RFC 3339 as the JSON document writes it: "2025-03-14T09:26:53.123456+01:00",
// "Z" for a zero offset.
std::string FormatRfc3339(const Time& t);
// The same onto the end of `out`.
void AppendRfc3339(std::string& out, const Time& t);
// "05.03.2025", the date in the time's own offset.
std::string FormatDayMonthYear(const Time& t);
// "2025-03-05", the date in the time's own offset.
std::string FormatIsoDate(const Time& t);

// That calendar day at 00:00:00 UTC (offset +00:00), the form in which days
// from forms and bank statements are stored; nullopt when the day does not
// exist (31 April, 29 February of a common year, month 13).
std::optional<Time> UtcDay(int64_t year, int month, int day);

// Reads a stored datetime text by the nine accepted forms (one trailing "Z"
// removed first); a text that matches none gives nullopt.
std::optional<Time> ParseStoredTime(std::string_view text);
// A stored integer: Unix seconds, or milliseconds above 10^12 in magnitude, UTC.
Time TimeFromStoredInteger(int64_t value);

}  // namespace talerwerk
