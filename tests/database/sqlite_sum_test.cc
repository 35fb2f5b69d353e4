// SqliteSum against the linked SQLite's own SUM(), value sequence by value
// sequence, and the compensated form by known answers.
#include "database/sqlite/sqlite_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <variant>

#include "temp_database.h"

namespace talerwerk::db {
namespace {

using Input = std::variant<int64_t, double>;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::optional<double> mirrored(const std::vector<Input>& values, bool compensated) {
  SqliteSum sum(compensated);
  for (const Input& v : values) {
    if (const auto* i = std::get_if<int64_t>(&v)) {
      sum.AddInteger(*i);
    } else {
      sum.AddReal(std::get<double>(v));
    }
  }
  return sum.Coalesced();
}

// Bitwise, so that 0.0 and -0.0 or two different NaNs would not pass as equal.
std::string bits(std::optional<double> v) {
  if (!v) return "error";
  return std::to_string(std::bit_cast<uint64_t>(*v)) + " (" + std::to_string(*v) + ")";
}

class SqliteSumAgainstSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::Open(dir.File("sum.db"));
    ASSERT_TRUE(opened.has_value());
    db = *opened;
    // No declared type: integers stay integers, reals stay reals.
    db::MustExec(*db, "CREATE TABLE v (x)");
  }

  std::optional<double> bySqlite(const std::vector<Input>& values) {
    db::MustExec(*db, "DELETE FROM v");
    for (const Input& v : values) {
      std::visit([&](auto x) { db::MustExec(*db, "INSERT INTO v VALUES (?)", {x}); }, v);
    }
    std::optional<double> out;
    auto r = QueryOnce(*db, "SELECT COALESCE(SUM(x), 0) FROM v", {},
                       [&](const db::Row& row) { out = row.Real(0); });
    if (!r) return std::nullopt;
    return out;
  }

  db::TempDir dir;
  std::shared_ptr<db::Database> db;
};

TEST_F(SqliteSumAgainstSqlite, GivesTheLinkedLibrarysResultBitForBit) {
  const std::vector<std::vector<Input>> cases = {
      {},
      {int64_t{5}, int64_t{7}},
      {1e16, 1.0, 1.0},
      {0.1, 0.2, 0.3, 0.1, 0.2, 0.3, 0.1, 0.2, 0.3, 0.1},
      {12.5, -12.5, 1e-300},
      {-0.0},
      {kMax, int64_t{1}},               // integer overflow: the statement fails
      {kMax, int64_t{1}, int64_t{-1}},  // still an overflow on the way
      {int64_t{-1}, kMax, int64_t{1}},  // never leaves the range
      {1.5, kMax, int64_t{1}},          // a real first: never an overflow
      {kMax, int64_t{1}, 0.5},          // overflow, then a real
      {int64_t{9007199254740993}, int64_t{1}, 0.5},
      {int64_t{3}, 0.5, int64_t{9007199254740993}},
      {kInf, -kInf},  // NaN, stored as NULL, so COALESCE gives 0
      {1e308, 1e308},
      {kInf, 1.0},
  };
  const bool compensated = LinkedSumIsCompensated();
  for (const auto& values : cases) {
    SCOPED_TRACE(values.size());
    EXPECT_EQ(bits(mirrored(values, compensated)), bits(bySqlite(values)));
  }
}

// A sum kept as its state text at any point and taken up again adds the
// rest exactly as if it had never stopped, in both ways of summing; a text
// of the other way, or of no known form, is refused.
TEST(SqliteSumState, GoesOnBitForBitFromItsText) {
  const std::vector<std::vector<Input>> cases = {
      {1e16, 1.0, 1.0, 0.1, -0.0},
      {kMax, int64_t{1}, int64_t{-1}, 0.5},
      {int64_t{9007199254740993}, int64_t{1}, 0.5, int64_t{-7}},
      {kInf, -kInf, 2.0},
      {0.1, 0.2, 0.3, 0.1, 0.2, 0.3},
  };
  const auto add = [](SqliteSum& sum, const Input& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) {
      sum.AddInteger(*i);
    } else {
      sum.AddReal(std::get<double>(v));
    }
  };
  for (const bool compensated : {false, true}) {
    for (const auto& values : cases) {
      SqliteSum whole(compensated);
      for (const Input& v : values) add(whole, v);
      for (size_t cut = 0; cut <= values.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << compensated << " " << values.size() << " " << cut);
        SqliteSum first(compensated);
        for (size_t i = 0; i < cut; ++i) add(first, values[i]);
        auto resumed = SqliteSum::FromStateText(first.StateText(), compensated);
        ASSERT_TRUE(resumed.has_value()) << first.StateText();
        for (size_t i = cut; i < values.size(); ++i) add(*resumed, values[i]);
        EXPECT_EQ(resumed->StateText(), whole.StateText());
        EXPECT_EQ(bits(resumed->Coalesced()), bits(whole.Coalesced()));
        EXPECT_FALSE(SqliteSum::FromStateText(first.StateText(), !compensated));
      }
    }
  }
  for (const char* text : {"", "k", "k10 1 2 3", "k10 1 2 3 4 5", "k20 0 0 0 0", "k10 0 0 x 0",
                           "k10 0 0 0 0 ", "k10  0 0 0 0"}) {
    EXPECT_FALSE(SqliteSum::FromStateText(text, true)) << text;
  }
  EXPECT_TRUE(SqliteSum::FromStateText("k10 0 0 0 0", true));
}

TEST(SqliteSumCompensated, KnownAnswers) {
  EXPECT_EQ(mirrored({1e16, 1.0, 1.0}, true), 1.0000000000000002e16);
  EXPECT_EQ(mirrored({1e16, 1.0, 1.0}, false), 1e16);
  EXPECT_EQ(mirrored({0.2, 1e100, -1e100}, true), 0.2);
  EXPECT_EQ(mirrored({kMax, int64_t{1}}, true), std::nullopt);
  EXPECT_EQ(mirrored({kMax, int64_t{1}, 0.5}, true), 9223372036854775808.0);
  EXPECT_EQ(mirrored({int64_t{5}, int64_t{7}}, true), 12.0);
  EXPECT_EQ(mirrored({kInf, -kInf}, true), 0.0);
}

}  // namespace
}  // namespace talerwerk::db
