#pragma once
// How the form handlers read numbers, days and ids out of form fields and
// path parameters. Pure functions: no request, no database.

#include <cstdint>
#include <optional>
#include <string_view>

#include "models/time.h"

namespace talerwerk::forms {

// One floating-point number filling the whole text: an optional sign, decimal
// digits with an optional point and fraction and an optional exponent, or a
// hexadecimal float ("0x1.8p3", exponent required), or the words inf,
// infinity and nan in any letter case (nan without a sign). No blanks,
// commas, currency signs or digit separators. A magnitude beyond the double
// range fails; one too small for a double rounds towards zero.
std::optional<double> ParseFloat(std::string_view text);

// An amount of money: ParseFloat, but an infinite value fails, because one
// infinite row turns every sum over it into infinity or NaN. NaN still
// passes; the NOT NULL column refuses it when it is stored.
std::optional<double> ParseAmount(std::string_view text);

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
