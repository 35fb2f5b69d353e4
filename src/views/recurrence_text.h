#pragma once
// The German texts of a recurrence rule on the transactions page.

#include <cstdint>
#include <string>
#include <string_view>

#include "models/records.h"

namespace talerwerk::views {

// "Jeden Monat", "Alle 2 Wochen"; an unknown interval word comes back unchanged.
std::string getIntervalText(std::string_view interval, int64_t count);
// The next execution day as "28.03.2025" in its own offset, "Pausiert" for a
// paused rule, "Beendet" when there is no next date.
std::string getNextExecutionDate(const RecurrenceRule& rule);
// With booking on: the date the rule's next booking will carry, the first of
// its dates after last_generated (the very first when nothing is booked yet);
// "Pausiert" and "Beendet" as above.
std::string getNextBookingDate(const RecurrenceRule& rule);

}  // namespace talerwerk::views
