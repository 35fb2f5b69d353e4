#include "views/money.h"

#include <cmath>

#include <fmt/format.h>

namespace talerwerk::views {
namespace {

// The digits of |amount| in German form without sign or euro sign, and
// whether they are all zero. fmt's "{:.2f}" rounds exactly as "%.2f" does.
struct Digits {
  std::string text;
  bool zero = true;
};

Digits germanDigits(double amount) {
  const std::string plain = fmt::format("{:.2f}", std::fabs(amount));
  Digits d;
  // Infinity and NaN have no decimals to regroup; they stay as written.
  const size_t point = plain.find('.');
  if (point == std::string::npos) {
    d.text = plain;
    d.zero = false;
    return d;
  }
  for (size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) d.text += '.';
    d.text += plain[i];
  }
  d.text += ',';
  d.text.append(plain, point + 1);
  d.zero = plain.find_first_not_of("0.") == std::string::npos;
  return d;
}

}  // namespace

std::string FormatMoney(double amount) {
  const Digits d = germanDigits(amount);
  const bool negative = std::signbit(amount) && !d.zero;
  return fmt::format("{}{} €", negative ? "-" : "", d.text);
}

std::string FormatSignedMoney(Sign sign, double amount) {
  const Digits d = germanDigits(amount);
  bool minus = sign == Sign::Minus;
  if (!d.zero && std::signbit(amount)) minus = !minus;
  return fmt::format("{}{} €", minus ? "-" : "+", d.text);
}

}  // namespace talerwerk::views
