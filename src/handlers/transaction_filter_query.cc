#include "handlers/transaction_filter_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "handlers/form_values.h"
#include "handlers/text_limits.h"
#include "models/amount.h"

namespace talerwerk {
namespace {

// A page number beyond every list still reads as a page (it shows no rows),
// but stays small enough that its offset cannot overflow.
constexpr int64_t kMaxPage = 1'000'000'000;

std::optional<CalendarDay> day(std::string_view text) {
  const auto parsed = forms::ParseDay(text);
  if (!parsed) return std::nullopt;
  const CivilTime c = parsed->Civil();
  return CalendarDay{c.year, c.month, c.day};
}

ReferenceFilter reference(std::string_view text, std::string_view none_word) {
  if (text == none_word) return {ReferenceFilter::Kind::None, 0};
  if (const auto id = forms::ParseReferenceId(text)) return {ReferenceFilter::Kind::Id, *id};
  return {};
}

KindFilter kind(std::string_view text) {
  if (text == "income") return KindFilter::Income;
  if (text == "expense") return KindFilter::Expense;
  if (text == "transfer") return KindFilter::Transfer;
  return KindFilter::Any;
}

// The words of `q` split at blanks (space, tab, CR, LF), folded.
std::vector<std::string> words(std::string_view q) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < q.size()) {
    const size_t start = q.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(q.find_first_of(" \t\r\n", start), q.size());
    out.push_back(FoldForSearch(q.substr(start, end - start)));
    at = end;
  }
  return out;
}

// Decimal digits only; 0 and anything else is no page (the first).
int64_t page(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return 1;
  int64_t value = 0;
  for (char c : text) {
    value = std::min(value * 10 + (c - '0'), kMaxPage);
  }
  return value == 0 ? 1 : value;
}

}  // namespace

TransactionFilter ReadTransactionFilter(const http::Fields& query) {
  TransactionFilter f;
  // An over-long search counts as no search at all.
  if (const std::string_view q = query.Get("q"); q.size() <= forms::kTextLimit) {
    f.words = words(q);
    if (!f.words.empty()) f.q = q;
  }
  f.from = day(query.Get("from"));
  f.to = day(query.Get("to"));
  f.category = reference(query.Get("category"), "none");
  f.account = reference(query.Get("account"), "none");
  f.kind = kind(query.Get("type"));
  // Read as every amount field reads; an unreadable bound is no bound.
  for (auto [name, bound, text] :
       {std::tuple{"min", &f.min, &f.min_text}, std::tuple{"max", &f.max, &f.max_text}}) {
    const auto value = ReadAmount(query.Get(name));
    if (value) {
      *bound = *value;
      *text = query.Get(name);
    }
  }
  f.page = page(query.Get("page"));
  return f;
}

}  // namespace talerwerk
