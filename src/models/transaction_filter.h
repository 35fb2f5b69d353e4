#pragma once
// What the transactions list is narrowed to: the search words, a day range,
// a category, an account, a kind and amount bounds, and the page. Plain data:
// reading it from a query lives in handlers/, running it in database/.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/time.h"

namespace talerwerk {

// A reference filter: any row, rows without a reference, or one row's id.
struct ReferenceFilter {
  enum class Kind { Any, None, Id };
  Kind kind = Kind::Any;
  uint64_t id = 0;
  friend bool operator==(const ReferenceFilter&, const ReferenceFilter&) = default;
};

enum class KindFilter { Any, Income, Expense, Transfer };

struct CalendarDay {
  int64_t year = 0;
  int month = 0;
  int day = 0;
  friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

struct TransactionFilter {
  // `q` as typed (kept for the form), and its words folded by FoldForSearch.
  std::string q;
  std::vector<std::string> words;
  std::optional<CalendarDay> from, to;
  ReferenceFilter category, account;
  KindFilter kind = KindFilter::Any;
  std::optional<double> min, max;
  // The texts of min and max as typed, for the form.
  std::string min_text, max_text;
  int64_t page = 1;

  bool operator==(const TransactionFilter&) const = default;
};

inline constexpr int64_t kRowsPerPage = 50;

// Case folded the one way every engine can repeat: A–Z and Ä, Ö, Ü to their
// lower-case letters, every other byte as it is.
std::string FoldForSearch(std::string_view text);

// "2025-03-05".
std::string FormatDay(const CalendarDay& day);
// The instant the local day (the server's zone) begins, as Unix seconds.
int64_t LocalDayStart(const CalendarDay& day);
// The day after `day`.
CalendarDay NextDay(const CalendarDay& day);

// "q=…&from=…" of the filter's present values, in a fixed order, each
// percent-encoded; `page` only when asked for and above 1. Empty without any.
// For the page links, the export link and the way back after a change.
std::string FilterQuery(const TransactionFilter& filter, bool with_page);

// `base` followed by `extra` ("success=…"), joined with "&" when both exist.
std::string JoinQuery(std::string base, std::string_view extra);

}  // namespace talerwerk
