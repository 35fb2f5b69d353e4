#include "handlers/form_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace talerwerk::forms {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct FloatCase {
  const char* text;
  std::optional<double> want;  // nullopt: the text must be refused
};

TEST(ParseFloat, AcceptsTheNumberGrammarAndRefusesEverythingElse) {
  const FloatCase cases[] = {
      // Decimal forms.
      {"-20", -20.0},
      {"0", 0.0},
      {"1e3", 1000.0},
      {"12.50", 12.5},
      {"+7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-0.25E-2", -0.0025},
      {"1E+2", 100.0},
      {"007", 7.0},
      {"0.1", 0.1},
      {"1e-400", 0.0},  // too small: rounds to zero, not an error
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Hexadecimal floats need the binary exponent.
      {"0x1.8p3", 12.0},
      {"0x1p3", 8.0},
      {"-0X1P-1", -0.5},
      {"0x.8p1", 1.0},
      {"0xA.p0", 10.0},
      {"0x1", std::nullopt},
      {"0x1e2", std::nullopt},
      {"0x", std::nullopt},
      {"0xp1", std::nullopt},
      {"1p2", std::nullopt},
      // The words, any case; a sign only on the infinities.
      {"Inf", kInf},
      {"-inf", -kInf},
      {"+INFINITY", kInf},
      {"infinity", kInf},
      {"infin", std::nullopt},
      {"infinityy", std::nullopt},
      {"+nan", std::nullopt},
      {"-NaN", std::nullopt},
      {"nan(1)", std::nullopt},
      // Never a number.
      {"", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {"12,50", std::nullopt},
      {"1,000.00", std::nullopt},
      {"1_000", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"\t5", std::nullopt},
      {"€12", std::nullopt},
      {"12€", std::nullopt},
      {"$5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
      {"abc", std::nullopt},
      {"1e400", std::nullopt},  // beyond the double range
      {"-1e400", std::nullopt},
      {"0x1p1024", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseFloat(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(ParseFloat, NanIsANumberInAnyCase) {
  for (const char* text : {"nan", "NaN", "NAN"}) {
    SCOPED_TRACE(text);
    auto got = ParseFloat(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::isnan(*got));
  }
}

TEST(ParseAmount, RefusesTheInfinitiesButLetsNanThrough) {
  for (const char* text : {"Inf", "-inf", "Infinity", "+INFINITY", "1e400"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseAmount(text).has_value());
  }
  ASSERT_TRUE(ParseAmount("NaN").has_value());
  EXPECT_TRUE(std::isnan(*ParseAmount("NaN")));
  EXPECT_EQ(ParseAmount("-20"), -20.0);
  EXPECT_EQ(ParseAmount("0x1p3"), 8.0);
}

TEST(ParseDay, AcceptsOnlyRealCalendarDaysInTheFixedForm) {
  const std::pair<const char*, const char*> valid[] = {
      {"2024-02-29", "2024-02-29 00:00:00+00:00"}, {"2025-03-14", "2025-03-14 00:00:00+00:00"},
      {"2000-02-29", "2000-02-29 00:00:00+00:00"}, {"2025-12-31", "2025-12-31 00:00:00+00:00"},
      {"2025-01-01", "2025-01-01 00:00:00+00:00"},
  };
  for (const auto& [text, stored] : valid) {
    SCOPED_TRACE(text);
    auto day = ParseDay(text);
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(FormatStored(*day), stored);
    EXPECT_EQ(day->OffsetSeconds(), 0);
    EXPECT_FALSE(day->IsLocal());
  }
  for (const char* text : {"2023-02-29", "1900-02-29", "2025-04-31", "2025-13-01", "2025-00-10",
                           "2025-01-00", "2025-01-32", "2024-2-5", "2024-02-5", "05.02.2024",
                           "24-02-05", "2024/02/05", "2024-02-05 ", " 2024-02-05",
                           "2024-02-05T00:00:00Z", "20240-02-05", "+024-02-05", "2024-0a-05", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDay(text).has_value());
  }
}

TEST(ParseIds, ReferenceAndPathIdsTakeDecimalDigitsUpToTheUnsigned32BitLimit) {
  struct Case {
    const char* text;
    std::optional<uint64_t> reference, path;
  };
  const Case cases[] = {
      {"7", 7, 7},
      {"0", std::nullopt, 0},  // "0" names no row to refer to, but is a path id
      {"00", 0, 0},
      {"0042", 42, 42},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+7", std::nullopt, std::nullopt},
      {"-7", std::nullopt, std::nullopt},
      {" 7", std::nullopt, std::nullopt},
      {"7 ", std::nullopt, std::nullopt},
      {"abc", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseReferenceId(c.text), c.reference);
    EXPECT_EQ(ParsePathId(c.text), c.path);
  }
}

TEST(ParseSmallInt, TakesASignedWholeNumberWithinSixtyFourBits) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1", 1},
      {"+2", 2},
      {"-3", -3},
      {"0", 0},
      {"-0", 0},
      {"031", 31},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1_000", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseSmallInt(text), want);
  }
}

}  // namespace
}  // namespace talerwerk::forms
