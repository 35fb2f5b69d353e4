#pragma once
// How the form handlers read numbers, days and ids out of form fields and
// path parameters. Pure functions: no request, no database.

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/time.h"

namespace talerwerk::forms {

// Amounts are read by ReadAmount (models/amount.h).

// A day written exactly as YYYY-MM-DD that exists in the calendar, as that
// day at 00:00:00 UTC (offset +00:00).
std::optional<Time> ParseDay(std::string_view text);

// A reference to another row (category_id, bank_account_id): used only when
// non-empty, not "0", decimal digits only and at most 4294967295.
std::optional<uint64_t> ParseReferenceId(std::string_view text);

// A small whole number (interval_count, day_of_month, day_of_week): an
// optional "+" or "-" and decimal digits, within the signed 64-bit range.
std::optional<int64_t> ParseSmallInt(std::string_view text);

// The ":id" of a path: decimal digits only, at most 4294967295.
std::optional<uint64_t> ParsePathId(std::string_view text);

}  // namespace talerwerk::forms
