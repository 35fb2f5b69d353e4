#pragma once
// Amounts and dates as bank exports write them. Hand-written: the forms mix
// German and English conventions that no locale-bound parser reads together.

#include <optional>
#include <string_view>

#include "models/time.h"

namespace talerwerk::import {

// ASCII blanks (space, tab, CR, LF) removed at both ends.
std::string_view TrimBlanks(std::string_view text);

// An amount in German or English form, blanks around it ignored: an optional
// sign, digits, optional grouping and a decimal part: "1.234,56", "-12,50",
// "1,234.56", "12.5", "+3". With both marks present the later one is the
// decimal mark; a single mark of one kind is the decimal mark, a repeated
// one groups ("1.234.567"). Groups after the first hold three digits. The
// minus may also be U+2212 ("−12,50"); a trailing "€" or "EUR" is passed over.
std::optional<double> ParseBankAmount(std::string_view text);

// A plain decimal as XML writes it ("12.50", "3"): digits with an optional
// fraction after a point, blanks around it ignored, no sign.
std::optional<double> ParseXmlDecimal(std::string_view text);

// A day as DD.MM.YYYY, DD.MM.YY (day and month may have one digit) or
// YYYY-MM-DD, blanks around it ignored, as that day at 00:00:00 UTC; the
// four-digit year may follow "DD.MM." after a blank or a point as well. A
// two-digit year YY is 20YY for 00 to 68 and 19YY for 69 to 99, the POSIX
// rule for two-digit years.
std::optional<Time> ParseBankDate(std::string_view text);

// YYYY-MM-DD at the start of `text` (the day of an xs:date or xs:dateTime),
// when what follows is empty, a zone ("Z", "+01:00") or "T" and a clock time.
std::optional<Time> ParseXmlDay(std::string_view text);

}  // namespace talerwerk::import
