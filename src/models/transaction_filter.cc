/*
 * Writes a transaction filter back as a query string and supplies the folding and day arithmetic
 * that go with it. FilterQuery passes each present value to param, which sets the separators and
 * percent-encodes through appendEncoded. Days go in through FormatDay, references through
 * referenceText. The functions keep no state, so equal filters give equal text.
 */
#include "models/transaction_filter.h"

#include <fmt/format.h>

#include <array>

namespace talerwerk {
namespace {

// Reads bytes as unsigned, so each one outside ASCII formats as two hex digits: "ä" (C3 A4)
// becomes "%C3%A4", a space "%20".
void appendEncoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
}

void param(std::string& out, std::string_view name, std::string_view value) {
  if (!out.empty()) out += '&';
  out += name;
  out += '=';
  appendEncoded(out, value);
}

std::string referenceText(const ReferenceFilter& r) {
  return r.kind == ReferenceFilter::Kind::None ? "none" : fmt::format("{}", r.id);
}

}  // namespace

std::string FoldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Ä Ö Ü are C3 84, C3 96, C3 9C; their small letters C3 A4, C3 B6, C3 BC.
    if (c == '\xC3' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\x84' || next == '\x96' || next == '\x9C') {
        out += c;
        out += static_cast<char>(next + 0x20);
        ++i;
        continue;
      }
    }
    // Each step writes as many bytes as it reads, so the result has the length of the input and
    // the reservation above is exact.
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  }
  return out;
}

std::string FormatDay(const CalendarDay& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

int64_t LocalDayStart(const CalendarDay& day) {
  return Time::FromLocalCivil({.year = day.year, .month = day.month, .day = day.day}).UnixSeconds();
}

CalendarDay NextDay(const CalendarDay& day) {
  // 2025-12-31 fails both tests and becomes 2026-01-01; 2025-04-30 fails only the first and
  // becomes 2025-05-01.
  if (day.day < DaysInMonth(day.year, day.month)) return {day.year, day.month, day.day + 1};
  if (day.month < 12) return {day.year, day.month + 1, 1};
  return {day.year + 1, 1, 1};
}

std::string FilterQuery(const TransactionFilter& f, bool with_page) {
  std::string out;
  // Tests the words, not q: a typed text that yielded no words is left out of the query.
  if (!f.words.empty()) param(out, "q", f.q);
  if (f.from) param(out, "from", FormatDay(*f.from));
  if (f.to) param(out, "to", FormatDay(*f.to));
  if (f.category.kind != ReferenceFilter::Kind::Any) {
    param(out, "category", referenceText(f.category));
  }
  if (f.account.kind != ReferenceFilter::Kind::Any) param(out, "account", referenceText(f.account));
  // Indexed by the value of KindFilter, so the order must follow that enum; the empty first entry
  // stands for Any, which the next line skips.
  constexpr std::array<std::string_view, 4> kKinds{"", "income", "expense", "transfer"};
  if (f.kind != KindFilter::Any) param(out, "type", kKinds[static_cast<size_t>(f.kind)]);
  if (f.min) param(out, "min", f.min_text);
  if (f.max) param(out, "max", f.max_text);
  if (with_page && f.page > 1) param(out, "page", fmt::format("{}", f.page));
  return out;
}

std::string JoinQuery(std::string base, std::string_view extra) {
  if (!base.empty() && !extra.empty()) base += '&';
  base += extra;
  return base;
}

}  // namespace talerwerk
