#pragma once
// The dates a recurrence rule books. They are counted from the rule's start
// date (its clock time and zone offset kept on every date) rather than chained
// from one date to the next: chaining drifts (31.01 -> 03.03 -> 03.04) and
// never leaves a weekday it has reached. The schedule alone counts here; a
// paused rule is the caller's business.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/records.h"
#include "models/time.h"

namespace talerwerk {

class Occurrences {
 public:
  explicit Occurrences(const RecurrenceRule& rule);

  // The k-th date (k from 0): nothing past the end date, for a rule that books
  // nothing (interval count below 1, unknown interval word), or beyond any
  // calendar the system can write.
  std::optional<Time> At(int64_t k) const;
  // The index of the first date after t: every date before it is not after t.
  int64_t FirstIndexAfter(const Time& t) const;

  // The dates after `after` (all of them when it is empty) that are not
  // after `until`, oldest first, at most `limit` of them.
  std::vector<Time> Between(const std::optional<Time>& after, const Time& until,
                            size_t limit) const;
  // The first date after `after` (the very first when it is empty).
  std::optional<Time> FirstAfter(const std::optional<Time>& after) const;
  // The last date that is not after t.
  std::optional<Time> LastNotAfter(const Time& t) const;

 private:
  enum class Kind { None, Days, Months };
  // A date index as a calendar position: days or months after base_.
  std::optional<Time> position(int64_t steps) const;

  Kind kind_ = Kind::None;
  int64_t step_ = 0;      // days (daily, weekly) or months (monthly, yearly) per occurrence
  Time base_;             // the first date of the sequence (a day or the month's anchor)
  int day_of_month_ = 0;  // for Months: the wanted day, held at each month's end
  int64_t first_ = 0;     // for Months: 1 when the start month's date lies before the start
  std::optional<Time> end_;
};

}  // namespace talerwerk
