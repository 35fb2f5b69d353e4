/*
 * Turns a recurrence rule into short German phrases: its interval from a table of units, its next
 * date from the rule's own date calculation. Both date functions check for a paused rule first, so
 * a paused rule that has also run out reads "Pausiert".
 */
#include "views/recurrence_text.h"

#include <fmt/format.h>

#include "models/occurrences.h"

namespace talerwerk::views {
namespace {

struct IntervalUnit {
  std::string_view interval;
  std::string_view every_one;  // count 1, with the article of the unit's gender
  std::string_view singular;
  std::string_view plural;
};

constexpr IntervalUnit kUnits[] = {
    {"daily", "Jeden Tag", "Tag", "Tage"},
    {"weekly", "Jede Woche", "Woche", "Wochen"},
    {"monthly", "Jeden Monat", "Monat", "Monate"},
    {"yearly", "Jedes Jahr", "Jahr", "Jahre"},
};

}  // namespace

std::string getIntervalText(std::string_view interval, int64_t count) {
  for (const IntervalUnit& u : kUnits) {
    if (u.interval != interval) continue;
    const std::string_view unit = count > 1 ? u.plural : u.singular;
    // A count of 1 takes the fixed phrase because the article changes with the noun: "Jede Woche",
    // but "Jeden Monat".
    if (count == 1) return std::string(u.every_one);
    return fmt::format("Alle {} {}", count, unit);
  }
  return std::string(interval);
}

std::string getNextExecutionDate(const RecurrenceRule& rule) {
  if (!rule.IsActive) return "Pausiert";
  const Time& from = rule.LastGenerated ? *rule.LastGenerated : rule.StartDate;
  const std::optional<Time> next = rule.GetNextOccurrence(from);
  return next ? FormatDayMonthYear(*next) : "Beendet";
}

std::string getNextBookingDate(const RecurrenceRule& rule) {
  if (!rule.IsActive) return "Pausiert";
  // The optional is passed on as it is, with no fallback to StartDate as in getNextExecutionDate.
  const std::optional<Time> next = Occurrences(rule).FirstAfter(rule.LastGenerated);
  return next ? FormatDayMonthYear(*next) : "Beendet";
}

}  // namespace talerwerk::views
