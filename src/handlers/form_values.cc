// Written by hand: the accepted forms of days and ids are the system's own
// (the C and C++ readers take leading blanks and signs that these refuse).
#include "handlers/form_values.h"

#include <limits>

#include "models/time.h"

namespace talerwerk::forms {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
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
