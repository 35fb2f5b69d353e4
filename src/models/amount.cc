// Written by hand: the accepted forms (German and English decimals, grouping
// points, the euro sign and typographic blanks) are the system's own; no
// locale-aware reader takes both forms or refuses the ambiguous ones.
#include "models/amount.h"

#include <cmath>

#include <fmt/format.h>

namespace talerwerk {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Moves past one blank (space, tab, U+00A0, U+202F) and says whether it did.
bool skipBlank(std::string_view& s) {
  for (std::string_view blank : {" ", "\t", "\u00A0", "\u202F"}) {
    if (s.starts_with(blank)) {
      s.remove_prefix(blank.size());
      return true;
    }
  }
  return false;
}

void skipBlanks(std::string_view& s) {
  while (skipBlank(s)) {
  }
}

// The run of digits at the front of s, removed from s.
std::string_view takeDigits(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && isDigit(s[n])) ++n;
  const std::string_view digits = s.substr(0, n);
  s.remove_prefix(n);
  return digits;
}

// Whole euros and cents of the number at the front of s (no sign), with s
// moved past it; nothing when the front is no number of either form. The
// euros are kept as text so that a long run of digits cannot overflow.
struct Number {
  std::string euros;
  int64_t cents = 0;
};

std::optional<int64_t> centsOf(std::string_view decimals) {
  if (decimals.empty() || decimals.size() > 2) return std::nullopt;
  int64_t cents = (decimals[0] - '0') * 10;
  if (decimals.size() == 2) cents += decimals[1] - '0';
  return cents;
}

std::optional<Number> takeNumber(std::string_view& s) {
  Number n;
  const std::string_view lead = takeDigits(s);
  if (lead.empty()) return std::nullopt;
  n.euros = lead;
  // Grouping points: each followed by exactly three digits and then no
  // further digit. A point with one or two digits is the English decimal
  // point, which only ungrouped digits may carry.
  bool grouped = false;
  while (s.size() >= 4 && s[0] == '.' && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) &&
         (s.size() == 4 || !isDigit(s[4]))) {
    n.euros.append(s.substr(1, 3));
    s.remove_prefix(4);
    grouped = true;
  }
  if (grouped && (lead.size() > 3 || lead[0] == '0')) return std::nullopt;
  if (!s.empty() && (s[0] == ',' || (s[0] == '.' && !grouped))) {
    s.remove_prefix(1);
    auto cents = centsOf(takeDigits(s));
    if (!cents) return std::nullopt;
    n.cents = *cents;
  }
  return n;
}

}  // namespace

std::optional<int64_t> ReadAmountCents(std::string_view text) {
  std::string_view s = text;
  skipBlanks(s);
  bool negative = false;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
  } else if (s.starts_with('-')) {
    negative = true;
    s.remove_prefix(1);
  } else if (s.starts_with("\u2212")) {
    negative = true;
    s.remove_prefix(std::string_view("\u2212").size());
  }
  auto number = takeNumber(s);
  if (!number) return std::nullopt;
  skipBlanks(s);
  if (s.starts_with("€")) s.remove_prefix(std::string_view("€").size());
  skipBlanks(s);
  if (!s.empty()) return std::nullopt;

  // Leading zeros aside, more than ten digits of euros is beyond the limit.
  std::string_view euros = number->euros;
  while (euros.size() > 1 && euros[0] == '0') euros.remove_prefix(1);
  if (euros.size() > 10) return std::nullopt;
  int64_t cents = 0;
  for (char c : euros) cents = cents * 10 + (c - '0');
  cents = cents * 100 + number->cents;
  if (cents > kMaxAmountCents) return std::nullopt;
  return negative ? -cents : cents;
}

std::optional<double> ReadAmount(std::string_view text) {
  const auto cents = ReadAmountCents(text);
  if (!cents) return std::nullopt;
  // Both operands are exact, so the quotient is the correctly rounded decimal.
  return static_cast<double>(*cents) / 100.0;
}

std::string WriteAmountForEdit(double amount) {
  // A value that rounds to zero is written without a sign, as FormatMoney does.
  std::string text = fmt::format("{:.2f}", amount);
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
    text.erase(0, 1);
  }
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = ',';
  return text;
}

}  // namespace talerwerk
