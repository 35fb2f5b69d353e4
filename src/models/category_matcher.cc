/*
 * Finds a category for a transaction's text in two independent ways. CategoryMatcher sorts and
 * folds its rules once when built, so Match folds just the description and returns the first rule
 * that fits. CategoryLearning counts votes per normalised text: Add fills the counts, and Suggest
 * sees only what was added before it. Both sides of a comparison pass through the same fold, so
 * plain byte comparison is enough.
 */
#include "models/category_matcher.h"

#include <algorithm>

#include "models/text.h"

namespace talerwerk {
namespace {

// Ä, Ö and Ü are C3 84, C3 96 and C3 9C; their small letters lie 0x20 above.
bool isFoldableUmlaut(unsigned char second) {
  return second == 0x84 || second == 0x96 || second == 0x9C;
}

// Code points counted, so that a pattern with umlauts is as long as it reads.
size_t codePoints(std::string_view text) {
  // Continuation bytes (10xxxxxx) are left out: "Büro" has five bytes and counts 4.
  return static_cast<size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Punctuation beyond ASCII that bank texts carry: dashes, quotes, the middle dot.
constexpr std::string_view kWidePunctuation[] = {
    "\u2013", "\u2014", "\u201E", "\u201C", "\u201D", "\u2018",
    "\u2019", "\u201A", "\u00B7", "\u2026", "\u00AB", "\u00BB",
};
constexpr std::string_view kWideBlanks[] = {"\u00A0", "\u202F"};

}  // namespace

std::string FoldSearchCase(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    auto& c = out[i];
    if (c >= 'A' && c <= 'Z') {
      c = AsciiLower(c);
    } else if (static_cast<unsigned char>(c) == 0xC3 && i + 1 < out.size() &&
               isFoldableUmlaut(static_cast<unsigned char>(out[i + 1]))) {
      // Only the second byte changes, C3 84 to C3 A4, so the text keeps its length; the extra step
      // then skips that byte.
      out[i + 1] = static_cast<char>(static_cast<unsigned char>(out[i + 1]) + 0x20);
      ++i;
    }
  }
  return out;
}

std::string NormalizedDescription(std::string_view text) {
  const std::string folded = FoldSearchCase(text);
  std::string out;
  out.reserve(folded.size());
  bool pending_blank = false;
  // A blank is only noted here and written before the next kept character, so none leads or
  // trails, and a dropped number leaves no double: "Markt 12 Berlin" gives "markt berlin".
  auto blank = [&] { pending_blank = !out.empty(); };
  std::string_view rest = folded;
  while (!rest.empty()) {
    const auto c = static_cast<unsigned char>(rest.front());
    if (c < 0x80) {
      rest.remove_prefix(1);
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        blank();
      } else if ((c >= '0' && c <= '9') || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                 (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E) || c < 0x20 || c == 0x7F) {
        // Digits, punctuation and control bytes: dropped.
      } else {
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += static_cast<char>(c);
      }
      continue;
    }
    auto starts = [&](std::string_view s) { return rest.starts_with(s); };
    if (std::ranges::any_of(kWideBlanks, starts)) {
      rest.remove_prefix(2);
      blank();
      continue;
    }
    if (auto p = std::ranges::find_if(kWidePunctuation, starts); p != std::end(kWidePunctuation)) {
      rest.remove_prefix(p->size());
      continue;
    }
    // At least one byte is taken, so a length of 0 cannot stall the loop.
    const size_t n = std::max<size_t>(1, Utf8SequenceLength(rest));
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(rest.substr(0, n));
    rest.remove_prefix(std::min(n, rest.size()));
  }
  return out;
}

CategoryMatcher::CategoryMatcher(std::vector<RulePattern> rules) {
  // Match stops at its first hit, so this order decides the winner: "rewe markt" (10) is tried
  // before "rewe" (4).
  std::ranges::stable_sort(rules, [](const RulePattern& a, const RulePattern& b) {
    const size_t la = codePoints(a.Pattern), lb = codePoints(b.Pattern);
    if (la != lb) return la > lb;
    if (a.CreatedAt != b.CreatedAt) return a.CreatedAt < b.CreatedAt;
    return a.RuleID < b.RuleID;
  });
  rules_.reserve(rules.size());
  for (RulePattern& r : rules) {
    if (r.Pattern.empty()) continue;  // never stored so; would match everything
    rules_.push_back({FoldSearchCase(r.Pattern), r.CategoryID, r.BankAccountID});
  }
}

std::optional<uint64_t> CategoryMatcher::Match(std::string_view description,
                                               std::optional<uint64_t> bank_account_id) const {
  if (rules_.empty()) return std::nullopt;
  const std::string folded = FoldSearchCase(description);
  for (const Folded& r : rules_) {
    // A rule bound to an account also skips a transaction without one, since an empty optional
    // equals no set value.
    if (r.bank_account_id && r.bank_account_id != bank_account_id) continue;
    if (folded.find(r.pattern) != std::string::npos) return r.category_id;
  }
  return std::nullopt;
}

void CategoryLearning::Add(std::string_view description, uint64_t category_id) {
  std::string key = NormalizedDescription(description);
  if (key.empty()) return;  // a text of digits and signs alone says nothing
  Votes& v = votes_[std::move(key)];
  ++v.total;
  ++v.by_category[category_id];
}

std::optional<uint64_t> CategoryLearning::Suggest(std::string_view description) const {
  // Add never stores an empty key, so a text that normalises to nothing finds no votes.
  const auto it = votes_.find(NormalizedDescription(description));
  if (it == votes_.end()) return std::nullopt;
  for (const auto& [category, count] : it->second.by_category) {
    // Only one category can hold a strict majority, so the map's unspecified order does not
    // matter. Two of three votes pass (4 > 3), two of four do not (4 > 4).
    if (count >= 2 && 2 * count > it->second.total) return category;
  }
  return std::nullopt;
}

}  // namespace talerwerk
