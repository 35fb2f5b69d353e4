/*
 * Turns the text of bank amounts and dates into numbers and days, and answers nullopt for text
 * that fits no accepted form. The parsers trim blanks, cut the text at its marks and let strict
 * helpers check each run of digits before it is converted. Amounts end in decimalValue; dates end
 * in UtcDay, whose answer is returned as it is.
 */
#include "import/bank_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace talerwerk::import {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The value of "integer.fraction" (both digit runs, the fraction may be
// empty); nullopt beyond the double range.
std::optional<double> decimalValue(std::string_view integer, std::string_view fraction) {
  std::string text(integer);
  if (!fraction.empty()) {
    text += '.';
    text += fraction;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reads a point as the decimal mark in every locale. It must use up the whole text,
  // and a value too large for a double comes back as an error code.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Digits grouped by `mark`: the first group one to three digits, every later
// one exactly three; the digits without the marks land in `digits`.
bool groupedDigits(std::string_view text, char mark, std::string& digits) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t next = text.find(mark, start);
    const std::string_view group =
        text.substr(start, next == std::string_view::npos ? text.npos : next - start);
    // An empty group fails here, so "1..234" and "1.234." are refused. `digits` may then hold the
    // groups read so far, and the caller must not use them.
    if (!allDigits(group)) return false;
    if (first ? group.size() > 3 : group.size() != 3) return false;
    digits += group;
    if (next == std::string_view::npos) return true;
    start = next + 1;
    first = false;
  }
}

// The callers allow at most four digits, which keeps `value` far from overflowing an int.
std::optional<int> number(std::string_view text, std::size_t min_digits, std::size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits || !allDigits(text)) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::optional<Time> isoDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = number(text.substr(0, 4), 4, 4), month = number(text.substr(5, 2), 2, 2),
             day = number(text.substr(8, 2), 2, 2);
  if (!year || !month || !day) return std::nullopt;
  return UtcDay(*year, *month, *day);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<double> ParseBankAmount(std::string_view text) {
  text = TrimBlanks(text);
  // A currency after the number, with or without a blank before it.
  for (std::string_view unit : {"\u20AC", "EUR"}) {
    if (text.ends_with(unit)) {
      text = TrimBlanks(text.substr(0, text.size() - unit.size()));
      break;
    }
  }
  constexpr std::string_view kMinusSign = "\u2212";  // what typesetting tools write
  double sign = 1;
  if (text.starts_with(kMinusSign)) {
    sign = -1;
    text.remove_prefix(kMinusSign.size());
  } else if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  const std::size_t last_point = text.rfind('.'), last_comma = text.rfind(',');
  char decimal = 0;
  if (last_point != text.npos && last_comma != text.npos) {
    decimal = last_point > last_comma ? '.' : ',';
  } else if (last_point != text.npos) {
    decimal = text.find('.') == last_point ? '.' : 0;
  } else if (last_comma != text.npos) {
    decimal = text.find(',') == last_comma ? ',' : 0;
  }
  // With "1.234.567,89" the last comma (9) lies after the last point (5), so the comma is decimal
  // and the point groups. Without a decimal mark, the mark that is repeated groups; in plain
  // digits neither occurs and the choice has no effect.
  const char group = decimal == '.'   ? ','
                     : decimal == ',' ? '.'
                                      : (last_point != text.npos ? '.' : ',');

  std::string_view integer = text, fraction;
  if (decimal != 0) {
    const std::size_t at = text.rfind(decimal);
    integer = text.substr(0, at);
    fraction = text.substr(at + 1);
    if (!allDigits(fraction)) return std::nullopt;
  }
  std::string digits;
  // "1234,56" fails as a group of four digits but passes as plain digits. "1.23,45" fails both
  // tests: its second group is too short and the point is no digit.
  if (!groupedDigits(integer, group, digits)) {
    // Ungrouped digits may be any number long.
    if (!allDigits(integer)) return std::nullopt;
    digits = integer;
  }
  const auto value = decimalValue(digits, fraction);
  if (!value) return std::nullopt;
  return sign * *value;
}

std::optional<double> ParseXmlDecimal(std::string_view text) {
  text = TrimBlanks(text);
  const std::size_t point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  const std::string_view fraction =
      point == text.npos ? std::string_view{} : text.substr(point + 1);
  // Digits are needed on both sides of a point, so ".5" and "3." are refused, as is a sign.
  if (!allDigits(integer) || (point != text.npos && !allDigits(fraction))) return std::nullopt;
  return decimalValue(integer, fraction);
}

std::optional<Time> ParseBankDate(std::string_view text) {
  text = TrimBlanks(text);
  if (text.find('-') != text.npos) return isoDay(text);
  const std::size_t first = text.find('.');
  const std::size_t second = first == text.npos ? text.npos : text.find('.', first + 1);
  if (second == text.npos) return std::nullopt;
  const auto day = number(text.substr(0, first), 1, 2);
  const auto month = number(text.substr(first + 1, second - first - 1), 1, 2);
  // For "01.12..2025" the points found are at 2 and 5, which leaves ".2025"; dropping its first
  // character gives the year.
  std::string_view year_text = text.substr(second + 1);
  // "01.12. 2025" and "01.12..2025": a four-digit year after a blank or a point.
  if (year_text.size() == 5 && (year_text[0] == ' ' || year_text[0] == '.'))
    year_text.remove_prefix(1);
  const auto year = number(year_text, 2, 4);
  // number() lets two to four digits through, so a year of three is turned away here.
  if (!day || !month || !year || year_text.size() == 3) return std::nullopt;
  int64_t full_year = *year;
  if (year_text.size() == 2) full_year += *year <= 68 ? 2000 : 1900;
  return UtcDay(full_year, *month, *day);
}

std::optional<Time> ParseXmlDay(std::string_view text) {
  text = TrimBlanks(text);
  // This must come before substr(10), which throws when the text is shorter than that.
  if (text.size() < 10) return std::nullopt;
  const std::string_view rest = text.substr(10);
  // Only the first character of a zone or time is looked at, and the zone does not shift the day:
  // "2025-12-01T23:30:00-05:00" gives 2025-12-01.
  if (!rest.empty() && rest != "Z" && rest[0] != '+' && rest[0] != '-' && rest[0] != 'T')
    return std::nullopt;
  return isoDay(text.substr(0, 10));
}

}  // namespace talerwerk::import
