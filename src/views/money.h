#pragma once
// The one German money form of every page: 1.234,56 € with the sign in front.
// JSON documents keep plain numbers; only pages use these.

#include <string>

namespace talerwerk::views {

// The sign a page puts before a figure by its kind (income +, expense -).
enum class Sign { Plus, Minus };

// "1.234,56 €", "-12,50 €". Rounded as "%.2f" rounds (0.125 gives 0,12); a
// value that rounds to zero has no sign, so -0 and -0.001 show "0,00 €".
std::string FormatMoney(double amount);

// The kind's sign combined with the stored sign as in arithmetic, never two
// signs: Minus with 20 gives "-20,00 €", Minus with -20 gives "+20,00 €". A
// figure that rounds to zero keeps the kind's own sign ("-0,00 €" for an
// expense column), as the page showed it before.
std::string FormatSignedMoney(Sign sign, double amount);

}  // namespace talerwerk::views
