/*
 * Checks the reading and the writing of account numbers: CheckedIban turns typed text into the
 * compact upper-case form or gives nothing, and GroupedIban turns a number into blocks of four for
 * display. The compact form that the first one returns is what the second one expects, though
 * blanks already present do no harm.
 */
#include "models/iban.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talerwerk {
namespace {

TEST(CheckedIban, PassesValidNumbersWithoutBlanksAndRefusesTheRest) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"DE89370400440532013000", "DE89370400440532013000"},
      {"DE89 3704 0044 0532 0130 00", "DE89370400440532013000"},
      {"de89 3704\u00A00044 0532 0130 00", "DE89370400440532013000"},
      {"GB82WEST12345698765432", "GB82WEST12345698765432"},
      {"NO9386011117947", "NO9386011117947"},
      {"MT84MALT011000012345MTLCAST001S", "MT84MALT011000012345MTLCAST001S"},
      {"DE88370400440532013000", std::nullopt},  // one check digit off
      {"DE89370400440532013001", std::nullopt},  // one account digit off
      {"not-an-iban", std::nullopt},
      {"8989370400440532013000", std::nullopt},
      {"DEXX370400440532013000", std::nullopt},
      {"DE89-3704-0044-0532-0130-00", std::nullopt},
      {"DE8937040044", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CheckedIban(text), want);
  }
}

// Grouping counts from the left, so the last block may be shorter, as in 947. A blank already in
// the input is taken out before counting; otherwise the third case would get its groups shifted or
// doubled blanks. Empty input gives empty output.
TEST(GroupedIban, WritesGroupsOfFour) {
  EXPECT_EQ(GroupedIban("DE89370400440532013000"), "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(GroupedIban("NO9386011117947"), "NO93 8601 1117 947");
  EXPECT_EQ(GroupedIban("DE89 370400440532013000"), "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(GroupedIban(""), "");
}

}  // namespace
}  // namespace talerwerk
