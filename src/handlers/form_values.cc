// Written by hand: the accepted number grammar is the system's own (the C
// and C++ readers take leading blanks, hex floats without exponent or the
// "nan(...)" form), so the text is checked here and only then converted.
#include "handlers/form_values.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "models/text.h"
#include "models/time.h"

namespace talerwerk::forms {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Checks the digit form: sign, mantissa (decimal or "0x" hexadecimal) with at
// least one digit, and an exponent, which a hexadecimal mantissa must carry.
bool wellFormedNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  if (i + 2 < s.size() && s[i] == '0' && AsciiLower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  auto mantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
  bool digits = false;
  for (; i < s.size() && mantissaDigit(s[i]); ++i) digits = true;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && mantissaDigit(s[i]); ++i) digits = true;
  }
  if (!digits) return false;
  if (i < s.size() && AsciiLower(s[i]) == (hex ? 'p' : 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exponentDigits = false;
    for (; i < s.size() && isDigit(s[i]); ++i) exponentDigits = true;
    if (!exponentDigits) return false;
  } else if (hex) {
    return false;
  }
  return i == s.size();
}

// strtod in the "C" locale, so a process locale never changes the point.
double convertInCLocale(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// Decimal digits only, at most `max`; leading zeros allowed.
std::optional<uint64_t> parseDigits(std::string_view text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;  // checked before it can wrap
    value = value * 10 + digit;
  }
  return value;
}

constexpr uint64_t kMaxId = 4294967295;

}  // namespace

std::optional<double> ParseFloat(std::string_view text) {
  std::string_view unsigned_part = text;
  double sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    unsigned_part.remove_prefix(1);
  }
  if (EqualsIgnoreCase(unsigned_part, "inf") || EqualsIgnoreCase(unsigned_part, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  // The word nan takes no sign.
  if (EqualsIgnoreCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  if (!wellFormedNumber(text)) return std::nullopt;
  const double value = convertInCLocale(std::string(text));
  // An infinite result from digits is an overflow; an underflow keeps the
  // rounded (possibly zero) value, as it is still the nearest double.
  if (std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<double> ParseAmount(std::string_view text) {
  auto value = ParseFloat(text);
  if (!value || std::isinf(*value)) return std::nullopt;
  return value;
}

std::optional<Time> ParseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](size_t from, size_t count) -> std::optional<int> {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (!isDigit(text[i])) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  return UtcDay(*year, *month, *day);
}

std::optional<uint64_t> ParseReferenceId(std::string_view text) {
  if (text == "0") return std::nullopt;
  return parseDigits(text, kMaxId);
}

std::optional<int64_t> ParseSmallInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The magnitude of INT64_MIN is one more than INT64_MAX.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  auto magnitude = parseDigits(text, limit);
  if (!magnitude) return std::nullopt;
  if (negative) return static_cast<int64_t>(0 - *magnitude);
  return static_cast<int64_t>(*magnitude);
}

std::optional<uint64_t> ParsePathId(std::string_view text) {
  return parseDigits(text, kMaxId);
}

}  // namespace talerwerk::forms
