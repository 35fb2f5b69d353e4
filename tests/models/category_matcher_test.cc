#include "models/category_matcher.h"

#include <gtest/gtest.h>

namespace talerwerk {
namespace {

Time at(int day) { return Time::FromLocalCivil({.year = 2026, .month = 1, .day = day}); }

TEST(CategoryMatcher, FoldsOnlyAsciiLettersAndUpperUmlauts) {
  EXPECT_EQ(FoldSearchCase("REWE Äpfel ÖL Übung ß É"), "rewe äpfel öl übung ß É");
  // A lone lead byte at the end is left as it is.
  EXPECT_EQ(FoldSearchCase("A\xC3"), "a\xC3");
}

TEST(CategoryMatcher, LongestPatternThenOldestRuleWins) {
  // ids: 1 "rewe" (food), 2 "rewe markt" (household, newer), 3 "REWE MARKT"
  // (travel, older than 2), 4 "tank" only on account 7, 5 "ÜBER" (umlaut).
  const CategoryMatcher m({
      {.RuleID = 1, .CategoryID = 10, .Pattern = "rewe", .CreatedAt = at(1)},
      {.RuleID = 2, .CategoryID = 20, .Pattern = "rewe markt", .CreatedAt = at(5)},
      {.RuleID = 3, .CategoryID = 30, .Pattern = "REWE MARKT", .CreatedAt = at(3)},
      {.RuleID = 4, .CategoryID = 40, .BankAccountID = 7, .Pattern = "tank", .CreatedAt = at(1)},
      {.RuleID = 5, .CategoryID = 50, .Pattern = "ÜBER", .CreatedAt = at(1)},
      // Same length and time as rule 6: the lower id is older.
      {.RuleID = 7, .CategoryID = 70, .Pattern = "abcd", .CreatedAt = at(2)},
      {.RuleID = 6, .CategoryID = 60, .Pattern = "bcde", .CreatedAt = at(2)},
  });
  struct Case {
    std::string_view description;
    std::optional<uint64_t> account;
    std::optional<uint64_t> category;
  };
  const Case cases[] = {
      {"Rewe sagt danke", std::nullopt, 10},
      {"Kartenzahlung REWE Markt Berlin", 3, 30},  // the older of the two long ones
      {"Tankstelle Aral", 7, 40},
      {"Tankstelle Aral", 8, std::nullopt},            // the rule names another account
      {"Tankstelle Aral", std::nullopt, std::nullopt},  // and none here
      {"Überweisung", std::nullopt, 50},                // Ü and ü fold together
      {"abcde", std::nullopt, 60},
      {"Lidl", std::nullopt, std::nullopt},
      {"re we", std::nullopt, std::nullopt},  // one piece, not words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m.Match(c.description, c.account), c.category) << c.description;
  }
}

TEST(CategoryMatcher, PatternsAreMeasuredInCharacters) {
  // "Öko" has three characters in four bytes; "Okoz" has four in four.
  const CategoryMatcher m({
      {.RuleID = 1, .CategoryID = 1, .Pattern = "öko", .CreatedAt = at(1)},
      {.RuleID = 2, .CategoryID = 2, .Pattern = "okoz", .CreatedAt = at(2)},
  });
  EXPECT_EQ(m.Match("öko okoz", std::nullopt), 2u);
}

TEST(CategoryLearning, NormalisedDescriptions) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"REWE Markt 1234, Berlin", "rewe markt berlin"},
      {"  Rewe\u00A0 markt\t99 BERLIN. ", "rewe markt berlin"},
      {"Drogerie Müller \u2013 Kartenzahlung", "drogerie müller kartenzahlung"},
      {"12.03.2026 / 4711", ""},
      {"Café", "café"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizedDescription(c.in), c.out) << c.in;
}

TEST(CategoryLearning, MoreThanHalfAndAtLeastTwo) {
  CategoryLearning learning;
  learning.Add("Netflix 01/26", 1);
  EXPECT_EQ(learning.Suggest("NETFLIX"), std::nullopt);  // one is not enough
  learning.Add("Netflix 02/26", 1);
  EXPECT_EQ(learning.Suggest("netflix 03/26"), 1u);
  learning.Add("netflix", 2);
  learning.Add("netflix", 2);
  EXPECT_EQ(learning.Suggest("netflix"), std::nullopt);  // two of four is not more than half
  learning.Add("Netflix.", 2);
  EXPECT_EQ(learning.Suggest("netflix"), 2u);
  learning.Add("4711", 3);
  learning.Add("0815", 3);
  EXPECT_EQ(learning.Suggest("1234"), std::nullopt);  // no letters, nothing learnt
}

}  // namespace
}  // namespace talerwerk
