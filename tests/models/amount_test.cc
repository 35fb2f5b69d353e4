/*
 * Checks the reading of typed euro amounts and the writing of amounts back into an edit field. One
 * table drives both readers, the one in whole cents and the one in euros, and demands that they
 * accept and refuse the same texts. The later tests compare doubles exactly, first against the
 * standard library's parse of the same number, then through a write and a read.
 */
#include "models/amount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace talerwerk {
namespace {

struct AmountCase {
  const char* text;
  std::optional<int64_t> cents;  // nullopt: refused
};

TEST(ReadAmount, ReadsTheGermanAndEnglishFormsAndRefusesTheRest) {
  // Near misses mark the rules. "1.234" is grouped and gives 123400 cents, while "1.23" is a
  // decimal and gives 123. Leading zeros pass in "007,50" but not before a group, as in "01.000".
  // One billion euros is accepted and one cent more is refused.
  const AmountCase cases[] = {
      // German decimals and grouping.
      {"12,50", 1250},
      {"12,5", 1250},
      {"0,99", 99},
      {"1.000", 100000},
      {"1.234,56", 123456},
      {"123.456,78", 12345678},
      {"1.000.000.000", 100000000000},
      {"1234,56", 123456},
      {"007,50", 750},
      // English decimals; a point before exactly three digits groups.
      {"12.5", 1250},
      {"12.50", 1250},
      {"1.234", 123400},
      {"1.23", 123},
      {"12", 1200},
      // Signs, blanks and the euro sign.
      {"-5", -500},
      {"+5", 500},
      {"\u22125,00", -500},
      {"  12,50", 1250},
      {"12,50 €", 1250},
      {"12,50€", 1250},
      {"\u00A01.234,56\u202F€ ", 123456},
      {"\t-0,01", -1},
      {"-0", 0},
      // Refused.
      {"", std::nullopt},
      {" ", std::nullopt},
      {"€", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"1e300", std::nullopt},
      {"Inf", std::nullopt},
      {"NaN", std::nullopt},
      {"12,345", std::nullopt},
      {"12.3456", std::nullopt},
      {"0.125", std::nullopt},
      {"1234.567", std::nullopt},
      {"01.000", std::nullopt},
      {".5", std::nullopt},
      {",5", std::nullopt},
      {"12,", std::nullopt},
      {"12.", std::nullopt},
      {"1.234.56", std::nullopt},
      {"1,234.56", std::nullopt},
      {"1.2345", std::nullopt},
      {"1..000", std::nullopt},
      {"1.000.", std::nullopt},
      {"€12", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"12 50", std::nullopt},
      {"12,50 € €", std::nullopt},
      {"0x10", std::nullopt},
      {"1.000.000.000,01", std::nullopt},
      {"-1.000.000.001", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"00000000000000000012", 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadAmountCents(c.text), c.cents);
    const auto euros = ReadAmount(c.text);
    // Must stop the test on a mismatch, because c.cents is dereferenced below whenever euros holds
    // a value.
    ASSERT_EQ(euros.has_value(), c.cents.has_value());
    if (euros) {
      EXPECT_EQ(*euros, static_cast<double>(*c.cents) / 100.0);
    }
  }
}

TEST(ReadAmount, GivesTheDoubleThatTheEnglishDecimalGives) {
  for (const char* text : {"0,1", "0,07", "1.234,56", "999.999.999,99", "19,99"}) {
    SCOPED_TRACE(text);
    std::string english(text);
    // The grouping points have to go before the comma becomes a point, or the decimal point would
    // be erased too: "1.234,56" becomes "1234,56", then "1234.56".
    std::erase(english, '.');
    std::ranges::replace(english, ',', '.');
    EXPECT_EQ(ReadAmount(text), std::stod(english));
  }
}

TEST(WriteAmountForEdit, WritesUngroupedGermanDecimalsThatReadBack) {
  // -0.001 rounds to zero and must lose its minus sign. 0.125 is an exact tie in binary and goes
  // to the even digit, "0,12".
  const std::pair<double, const char*> cases[] = {
      {1234.56, "1234,56"},   {12.5, "12,50"},     {0, "0,00"},
      {-5, "-5,00"},          {-0.001, "0,00"},    {0.125, "0,12"},
      {1e9, "1000000000,00"}, {0.1 + 0.2, "0,30"},
  };
  for (const auto& [amount, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(WriteAmountForEdit(amount), text);
  }
  // Every cent figure survives the round trip through the dialog.
  for (int64_t cents = -100000; cents <= 100000; cents += 7) {
    // The step of 7 shares no factor with 100, so the walk meets every two-digit cent ending
    // between -1000 and 1000 euros.
    const double amount = static_cast<double>(cents) / 100.0;
    ASSERT_EQ(ReadAmount(WriteAmountForEdit(amount)), amount) << cents;
  }
}

}  // namespace
}  // namespace talerwerk
