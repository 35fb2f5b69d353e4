// SqliteSum against the linked SQLite's own SUM(), value sequence by value
// sequence, and the compensated form by known answers.
#include "database/sqlite_sum.h"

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
    auto r = db->Query("SELECT COALESCE(SUM(x), 0) FROM v", {},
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

// The dashboard lets SQLite sum the rows before its windows and goes on from
// there: a sum resumed from TOTAL, SUM and COUNT of the first k values, then
// given the rest, must end where SQLite's one SUM over all of them ends.
TEST_F(SqliteSumAgainstSqlite, ResumedFromTheFirstValuesEndsAsOneSum) {
  if (LinkedSumIsCompensated()) GTEST_SKIP() << "the compensated sum cannot be resumed";
  const std::vector<std::vector<Input>> cases = {
      {0.5, int64_t{2}, int64_t{3}},  // a real before, integers after: no longer exact
      {int64_t{2}, int64_t{3}, int64_t{4}}, {int64_t{9007199254740993}, int64_t{1}, int64_t{1}},
      {kMax - 1, int64_t{1}, int64_t{1}},  // the overflow comes after the resumed part
      {0.1, 0.2, 0.3, int64_t{7}},          {kInf, int64_t{1}, -kInf},
  };
  for (const auto& values : cases) {
    const std::optional<double> whole = bySqlite(values);
    for (size_t k = 0; k <= values.size(); ++k) {
      SCOPED_TRACE(testing::Message() << values.size() << " values, resumed after " << k);
      std::optional<SqliteSum> sum;
      auto read = db->Query(
          "SELECT TOTAL(x), SUM(x), typeof(SUM(x)), COUNT(x) FROM v WHERE rowid <= ?",
          {static_cast<int64_t>(k)}, [&](const db::Row& row) {
            const bool exact = row.TextView(2) != "real";
            sum = SqliteSum::PlainResumed(
                row.Real(0), exact ? std::optional(row.Int(1)) : std::nullopt, row.Int(3));
          });
      // SUM fails once the first k overflow; the dashboard then reads every row.
      if (!read) {
        EXPECT_FALSE(whole.has_value());
        continue;
      }
      ASSERT_TRUE(sum.has_value());
      for (size_t i = k; i < values.size(); ++i) {
        if (const auto* n = std::get_if<int64_t>(&values[i])) {
          sum->AddInteger(*n);
        } else {
          sum->AddReal(std::get<double>(values[i]));
        }
      }
      EXPECT_EQ(bits(sum->Coalesced()), bits(whole));
    }
  }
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
