/*
 * Pins how strictly texts turn into days, row ids and signed numbers. A text is either taken whole
 * or gives no value: surrounding spaces, a wrong shape or a number out of range are not repaired.
 * Each test walks a table and traces the current text, so that a failure names its input.
 */
#include "handlers/form_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace talerwerk::forms {
namespace {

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
    // A zero offset alone would also fit a local time in a zone at UTC, so both are checked.
    EXPECT_FALSE(day->IsLocal());
  }
  // +024-02-05 and 2024-0a-05 have the right length and dashes, so every other character has to be
  // checked as a digit.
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
  // Only the exact text 0 means no reference; 00 is read as the number 0. 4294967295 is 2^32 - 1.
  // The long row of nines would overflow 64 bits as well and must be refused, not wrapped.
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
  // 031 is decimal, not octal. 18446744073709551616 is 2^64 and would wrap to 0. The smallest
  // value has no positive counterpart in int64_t, so reading the digits into that type first and
  // negating them afterwards would lose it.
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
