/*
 * Converts between Unix seconds and the fixed-width HTTP date text, always in UTC and with its own
 * English names. Parsing checks the separators first, then the fields at their fixed positions,
 * and gives nullopt for a mismatch.
 */
#include "http/http_date.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace talerwerk::http {
namespace {

// The order matters: formatting indexes both tables with `tm_wday` (0 is Sunday) and `tm_mon` (0
// is January), and parsing uses the position as the month.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Exactly `width` decimal digits.
std::optional<int> digits(std::string_view text, std::size_t width) {
  if (text.size() != width) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + width, value);
  if (ec != std::errc{} || end != text.data() + width) return std::nullopt;
  return value;
}

}  // namespace

// Fills a local struct, so threads do not share a buffer. 0 becomes "Thu, 01 Jan 1970 00:00:00
// GMT".
std::string FormatHttpDate(std::time_t unix_seconds) {
  std::tm tm{};
  gmtime_r(&unix_seconds, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions, 29 characters.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  // Stays at 12 when no name matches, which is rejected below; the comparison is case-sensitive.
  std::size_t month = 0;
  while (month < kMonths.size() && kMonths[month] != text.substr(8, 3)) ++month;
  const auto day = digits(text.substr(5, 2), 2);
  const auto year = digits(text.substr(12, 4), 4);
  const auto hour = digits(text.substr(17, 2), 2);
  const auto minute = digits(text.substr(20, 2), 2);
  const auto second = digits(text.substr(23, 2), 2);
  if (month == kMonths.size() || !day || !year || !hour || !minute || !second) return std::nullopt;
  // Second 60 is let through for leap seconds; `timegm` carries it into the next minute.
  if (*day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = *year - 1900;
  tm.tm_mon = static_cast<int>(month);
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // Reads the fields as UTC, where `mktime` would apply the local time zone. It also normalises
  // days past a month's end: 31 April becomes 1 May.
  return timegm(&tm);
}

}  // namespace talerwerk::http
