#include "models/occurrences.h"

#include <algorithm>

namespace talerwerk {
namespace {

__extension__ using Wide = __int128;

// Past this instant (about 73 billion years) a date counts as beyond the
// calendar: the time type holds instants only up to 2^62 seconds, and dates
// held at that limit would no longer grow with their index.
constexpr int64_t kFarSeconds = int64_t{1} << 61;
constexpr int64_t kSecondsPerDay = 86'400;

int64_t saturatedProduct(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? INT64_MAX : out;
}

Wide floorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

Occurrences::Occurrences(const RecurrenceRule& rule) : end_(rule.EndDate) {
  const int64_t n = rule.IntervalCount;
  if (n < 1) return;
  // A copy of the start in its own fixed offset: every date keeps it, also
  // across a change of daylight saving time.
  const CivilTime start = rule.StartDate.Civil();
  const Time start_fixed = Time::FromCivil(start, rule.StartDate.OffsetSeconds());
  base_ = start_fixed;
  if (rule.Interval == "daily") {
    kind_ = Kind::Days;
    step_ = n;
  } else if (rule.Interval == "weekly") {
    kind_ = Kind::Days;
    step_ = saturatedProduct(n, 7);
    if (rule.DayOfWeek && *rule.DayOfWeek >= 0 && *rule.DayOfWeek <= 6) {
      const int64_t ahead = (*rule.DayOfWeek - start_fixed.Weekday() + 7) % 7;
      base_ = start_fixed.AddDate(0, 0, ahead);
    }
  } else if (rule.Interval == "monthly" || rule.Interval == "yearly") {
    kind_ = Kind::Months;
    const bool monthly = rule.Interval == "monthly";
    step_ = monthly ? n : saturatedProduct(n, 12);
    day_of_month_ = start.day;
    if (monthly && rule.DayOfMonth && *rule.DayOfMonth >= 1 && *rule.DayOfMonth <= 31) {
      day_of_month_ = static_cast<int>(*rule.DayOfMonth);
    }
    // A wanted day before the start day falls in the start month before the
    // start: the sequence begins one step later.
    const std::optional<Time> in_start_month = position(0);
    first_ = in_start_month && *in_start_month < start_fixed ? 1 : 0;
  }
}

std::optional<Time> Occurrences::position(int64_t steps) const {
  if (kind_ == Kind::Days) return base_.AddDate(0, 0, steps);
  CivilTime c = base_.Civil();
  const Wide month_index = Wide{c.month} - 1 + steps;
  const Wide year = Wide{c.year} + floorDiv(month_index, 12);
  // Far beyond kFarSeconds in years already; keeps the year within int64.
  if (year > Wide{1} << 40) return std::nullopt;
  c.year = static_cast<int64_t>(year);
  c.month = static_cast<int>(month_index - floorDiv(month_index, 12) * 12) + 1;
  c.day = std::min(day_of_month_, DaysInMonth(c.year, c.month));
  return Time::FromCivil(c, base_.OffsetSeconds());
}

std::optional<Time> Occurrences::At(int64_t k) const {
  if (kind_ == Kind::None || k < 0) return std::nullopt;
  int64_t steps = 0;
  if (__builtin_add_overflow(k, first_, &steps) || __builtin_mul_overflow(steps, step_, &steps)) {
    return std::nullopt;
  }
  const std::optional<Time> date = position(steps);
  if (!date || date->UnixSeconds() >= kFarSeconds) return std::nullopt;
  if (end_ && *date > *end_) return std::nullopt;
  return date;
}

int64_t Occurrences::FirstIndexAfter(const Time& t) const {
  if (kind_ == Kind::None) return 0;
  // Estimate the index from the distance, then walk to the exact one. The
  // walk is short because the estimate is off by one or two at most; past
  // the end date the end date itself is the distance that counts.
  const Time bound = end_ && *end_ < t ? *end_ : t;
  Wide estimate = 0;
  if (kind_ == Kind::Days) {
    estimate = (Wide{bound.UnixSeconds()} - base_.UnixSeconds()) / (Wide{kSecondsPerDay} * step_);
  } else {
    const CivilTime from = base_.Civil();
    const CivilTime to = Time::FromUnix(bound.UnixSeconds(), 0, base_.OffsetSeconds()).Civil();
    estimate = ((Wide{to.year} - from.year) * 12 + (to.month - from.month)) / step_ - first_;
  }
  int64_t k = static_cast<int64_t>(std::clamp<Wide>(estimate - 1, 0, INT64_MAX / 2));
  for (; k > 0; --k) {
    const std::optional<Time> before = At(k - 1);
    if (before && *before <= t) break;
  }
  for (;; ++k) {
    const std::optional<Time> date = At(k);
    if (!date || *date > t) return k;
  }
}

std::vector<Time> Occurrences::Between(const std::optional<Time>& after, const Time& until,
                                       size_t limit) const {
  std::vector<Time> dates;
  for (int64_t k = after ? FirstIndexAfter(*after) : 0; dates.size() < limit; ++k) {
    const std::optional<Time> date = At(k);
    if (!date || *date > until) break;
    dates.push_back(*date);
  }
  return dates;
}

std::optional<Time> Occurrences::FirstAfter(const std::optional<Time>& after) const {
  return At(after ? FirstIndexAfter(*after) : 0);
}

std::optional<Time> Occurrences::LastNotAfter(const Time& t) const {
  const int64_t k = FirstIndexAfter(t);
  if (k == 0) return std::nullopt;
  return At(k - 1);
}

}  // namespace talerwerk
