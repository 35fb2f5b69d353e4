/*
 * Pins how amounts are written in German form: a dot between groups of three, a comma before two
 * decimals, and the euro sign after a space. FormatMoney shows the sign of the amount itself,
 * while FormatSignedMoney starts from the sign of a kind and combines it with the stored one. Both
 * are checked at rounding, zero and infinity.
 */
#include "views/money.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

TEST(Money, GermanFormWithTheSignInFront) {
  struct Case {
    double amount;
    const char* text;
  };
  // Rounding works on the stored binary value. 0.125 and 0.375 are exact ties and go to the even
  // digit, giving 0,12 and 0,38, while 2.675 is stored slightly below the tie and drops to 2,67.
  // The sign is decided after rounding.
  const Case cases[] = {
      {0, "0,00 €"},
      {-0.0, "0,00 €"},
      {-0.004, "0,00 €"},  // rounds to zero: no sign
      {-0.005, "-0,01 €"},
      {0.125, "0,12 €"},  // rounded as "%.2f" rounds the binary value
      {0.375, "0,38 €"},
      {2.675, "2,67 €"},
      {999.995, "1.000,00 €"},  // the carry makes a new group
      {1234.56, "1.234,56 €"},
      {-12.5, "-12,50 €"},
      {100, "100,00 €"},
      {1000, "1.000,00 €"},
      {-999999.99, "-999.999,99 €"},
      {1e7, "10.000.000,00 €"},
      {1e20, "100.000.000.000.000.000.000,00 €"},
      {-1.5e15, "-1.500.000.000.000.000,00 €"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMoney(c.amount), c.text) << c.amount;
}

TEST(Money, TheKindsSignCombinesWithTheStoredOne) {
  struct Case {
    Sign sign;
    double amount;
    const char* text;
  };
  // A negative amount flips the given sign, so Minus with -20 reads as plus. What rounds to zero
  // does not flip it: Plus with -0.001 stays "+0,00 €".
  const Case cases[] = {
      {Sign::Plus, 1234.56, "+1.234,56 €"},
      {Sign::Minus, 12.5, "-12,50 €"},
      {Sign::Minus, -20, "+20,00 €"},  // an expense stored negative
      {Sign::Plus, -5, "-5,00 €"},     // an income stored negative
      {Sign::Plus, 0, "+0,00 €"},      // zero keeps the kind's sign
      {Sign::Minus, 0, "-0,00 €"},
      {Sign::Minus, -0.0, "-0,00 €"},
      {Sign::Plus, -0.001, "+0,00 €"},
      {Sign::Minus, 0.125, "-0,12 €"},
      {Sign::Minus, -1e20, "+100.000.000.000.000.000.000,00 €"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSignedMoney(c.sign, c.amount), c.text) << c.amount;
  }
}

TEST(Money, NonFiniteValuesStayReadable) {
  // Infinity has no digits to group or round, so the word stands in their place and the sign and
  // currency stay.
  EXPECT_EQ(FormatMoney(std::numeric_limits<double>::infinity()), "inf €");
  EXPECT_EQ(FormatMoney(-std::numeric_limits<double>::infinity()), "-inf €");
  EXPECT_EQ(FormatSignedMoney(Sign::Minus, std::numeric_limits<double>::infinity()), "-inf €");
}

}  // namespace
}  // namespace talerwerk::views
