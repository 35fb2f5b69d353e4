#pragma once
// Amounts of money as a user types them into a form, and the form an edit
// dialog shows them in: the one reader and the one writer for every amount
// field (transactions, rules, balances, depot values, transfers, budgets).
// Pages show figures with views::FormatMoney; JSON keeps plain numbers.
//
// Accepted, in this order:
//   optional blanks (space, tab, U+00A0, U+202F)
//   an optional sign: "+", "-" or "−" (U+2212)
//   the number, in one of two forms:
//     German:  digits, or 1-3 digits (not starting with "0") then groups
//              ".ddd"; then optionally "," and one or two decimals
//              ("12,5", "1.234,56", "1.000" = 1000, "0,99")
//     English: digits, "." and one or two decimals ("12.5", "12.50"); a
//              point followed by exactly three digits is a grouping point
//   optional blanks, an optional "€", optional blanks.
// Refused: exponents, "Inf"/"NaN", three or more decimals ("12,345",
// "12.3456"), a grouped number starting with "0" ("0.125"), ".5", "12,",
// and a magnitude above kMaxAmountCents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk {

// 1.000.000.000 €: the largest magnitude an amount field takes.
inline constexpr int64_t kMaxAmountCents = int64_t{100'000'000'000};

// The amount in cents with its sign, or nothing when the text is not an
// amount by the grammar above.
std::optional<int64_t> ReadAmountCents(std::string_view text);

// ReadAmountCents in euros: the double nearest to the typed decimal, as the
// REAL columns store it ("12,50" gives exactly what "12.50" in SQL gives).
std::optional<double> ReadAmount(std::string_view text);

// A stored amount as an edit dialog's field shows it, which ReadAmount reads
// back to the same figure: German decimals without grouping, rounded as
// "%.2f" rounds ("1234,56", "-5,00", "0,00").
std::string WriteAmountForEdit(double amount);

}  // namespace talerwerk
