// The shared record operations on a migrated database.

#include "database/records.h"
#include "database/records_by_condition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "log/log.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using RecordsTest = MigratedDatabase;

Transaction transaction(uint64_t user, std::string description, Time date) {
  Transaction t;
  t.UserID = user;
  t.Amount = 12.5;
  t.Description = std::move(description);
  t.Type = "expense";
  t.Date = date;
  return t;
}

std::vector<std::string> descriptions(const std::vector<Transaction>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.Description);
  return out;
}

const Time kDay = Time::FromCivil({2025, 3, 14}, 0);

User makeUser(std::string email) {
  User u;
  u.Name = "Anna";
  u.Email = std::move(email);
  u.PasswordHash = "$2a$10$h";
  return u;
}

RecurrenceRule makeRule(uint64_t user, std::string description) {
  RecurrenceRule r;
  r.UserID = user;
  r.Amount = 5;
  r.Description = std::move(description);
  r.Type = "expense";
  r.Interval = "weekly";
  r.StartDate = kDay;
  return r;
}

Category makeCategory(std::string name) {
  Category c;
  c.UserID = 1;
  c.Name = std::move(name);
  return c;
}

BankAccount makeAccount(std::string name) {
  BankAccount a;
  a.UserID = 1;
  a.Name = std::move(name);
  a.Bank = "Sparkasse";
  a.AccountType = "checking";
  return a;
}

TEST_F(RecordsTest, InsertAssignsIdsAndClockTimes) {
  User user = makeUser("anna@example.org");
  Time before = Time::Now();
  ASSERT_TRUE(Insert(*db, user).has_value());
  EXPECT_EQ(user.ID, 1u);
  EXPECT_GE(user.CreatedAt, before);
  EXPECT_TRUE(user.CreatedAt.IsLocal());
  EXPECT_EQ(QueryText(*db, "SELECT created_at FROM users"), FormatStored(user.CreatedAt));

  // A time the caller set is kept.
  Transaction t = transaction(user.ID, "Brot", kDay);
  t.CreatedAt = Time::FromCivil({2024, 12, 24, 18}, 3600);
  ASSERT_TRUE(Insert(*db, t).has_value());
  EXPECT_EQ(t.ID, 1u);
  EXPECT_EQ(QueryText(*db, "SELECT created_at || ' ' || date FROM transactions"),
            "2024-12-24 18:00:00+01:00 2025-03-14 00:00:00+00:00");
}

TEST_F(RecordsTest, RecurrenceRuleRoundTripsEveryColumn) {
  RecurrenceRule rule = makeRule(3, "Streaming");
  rule.Amount = 9.99;
  rule.CategoryID = 4;
  rule.Interval = "monthly";
  rule.IntervalCount = 2;
  rule.StartDate = Time::FromCivil({2025, 1, 31}, 0);
  rule.EndDate = Time::FromCivil({2026, 1, 31, 12}, 7200);
  rule.DayOfMonth = 31;
  rule.IsActive = false;
  ASSERT_TRUE(Insert(*db, rule).has_value());
  EXPECT_EQ(QueryText(*db,
                      "SELECT quote(bank_account_id) || quote(day_of_week) || is_active || "
                      "quote(last_generated) FROM recurrence_rules"),
            "NULLNULL0NULL");

  auto read = First<RecurrenceRule>(*db, "id = ? AND user_id = ?", {rule.ID, uint64_t{3}});
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->ID, rule.ID);
  EXPECT_EQ(read->UserID, 3u);
  EXPECT_EQ(read->Amount, 9.99);
  EXPECT_EQ(read->Description, "Streaming");
  EXPECT_EQ(read->CategoryID, std::optional<uint64_t>(4));
  EXPECT_EQ(read->BankAccountID, std::nullopt);
  EXPECT_EQ(read->Interval, "monthly");
  EXPECT_EQ(read->IntervalCount, 2);
  EXPECT_EQ(read->StartDate, rule.StartDate);
  ASSERT_TRUE(read->EndDate.has_value());
  EXPECT_EQ(read->EndDate->OffsetSeconds(), 7200);
  EXPECT_EQ(read->DayOfWeek, std::nullopt);
  EXPECT_EQ(read->DayOfMonth, std::optional<int64_t>(31));
  EXPECT_FALSE(read->IsActive);
  EXPECT_EQ(read->LastGenerated, std::nullopt);
  EXPECT_EQ(FormatStored(read->CreatedAt), FormatStored(rule.CreatedAt));
  EXPECT_FALSE(read->Category.has_value());
}

TEST_F(RecordsTest, OtherRecordsRoundTrip) {
  Category category = makeCategory("Lebensmittel");
  category.Description = " mit Leerzeichen ";
  BankAccount account = makeAccount("Giro");
  account.IBAN = "DE89 3704";
  account.Balance = -12.25;
  Depot depot;
  depot.UserID = 1;
  depot.Name = "ETF";
  depot.Broker = "Broker";
  depot.TotalValue = 1234.5;
  ASSERT_TRUE(Insert(*db, category).has_value());
  ASSERT_TRUE(Insert(*db, account).has_value());
  ASSERT_TRUE(Insert(*db, depot).has_value());

  auto c = First<Category>(*db, "user_id = ?", {uint64_t{1}});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Description, " mit Leerzeichen ");
  EXPECT_EQ(c->Color, "#6B7280");
  EXPECT_EQ(c->Icon, "💰");
  auto a = First<BankAccount>(*db, "user_id = ?", {uint64_t{1}});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->IBAN, "DE89 3704");
  EXPECT_EQ(a->Balance, -12.25);
  EXPECT_EQ(a->AccountType, "checking");
  auto d = First<Depot>(*db, "user_id = ?", {uint64_t{1}});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->DepotNumber, "");
  EXPECT_EQ(d->TotalValue, 1234.5);
}

TEST_F(RecordsTest, InsertFailsOnConstraints) {
  User first = makeUser("a@example.org");
  ASSERT_TRUE(Insert(*db, first).has_value());
  User again = first;
  again.ID = 0;
  auto dup = Insert(*db, again);
  ASSERT_FALSE(dup.has_value());
  EXPECT_FALSE(dup.error().not_found);
  EXPECT_EQ(again.ID, 0u);

  // NaN reaches SQLite as NULL, which the NOT NULL amount refuses.
  Transaction t = transaction(1, "NaN", kDay);
  t.Amount = std::nan("");
  EXPECT_FALSE(Insert(*db, t).has_value());
}

TEST_F(RecordsTest, FirstTakesTheLowestIdOrReportsNotFound) {
  for (const char* d : {"b", "a", "c"}) {
    Transaction t = transaction(1, d, kDay);
    ASSERT_TRUE(Insert(*db, t).has_value());
  }
  auto lowest = First<Transaction>(*db, "user_id = ? AND description <> ?", {1, "b"});
  ASSERT_TRUE(lowest.has_value());
  EXPECT_EQ(lowest->ID, 2u);

  FlushLog();

  ::testing::internal::CaptureStdout();
  auto none = First<Transaction>(*db, "id = ? AND user_id = ?", {1, 2});
  FlushLog();
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().not_found);
  EXPECT_EQ(none.error().message, "record not found");
  EXPECT_THAT(log, HasSubstr("record not found"));
  EXPECT_THAT(log, HasSubstr("WHERE id = ? AND user_id = ? ORDER BY `id` LIMIT 1"));
}

TEST_F(RecordsTest, ListKeepsOrderAndLimit) {
  for (int day : {3, 1, 2, 5, 4}) {
    Transaction t = transaction(day == 5 ? 2 : 1, "day " + std::to_string(day),
                                Time::FromCivil({2025, 3, day}, 0));
    ASSERT_TRUE(Insert(*db, t).has_value());
  }
  auto latest = List<Transaction>(*db, "user_id = ?", {1}, "ORDER BY date DESC LIMIT 3");
  ASSERT_TRUE(latest.has_value());
  EXPECT_THAT(descriptions(*latest), ElementsAre("day 4", "day 3", "day 2"));

  auto all = List<Transaction>(*db, "", {});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 5u);

  auto none = List<Transaction>(*db, "user_id = ?", {99});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto broken = List<Transaction>(*db, "no_such_column = ?", {1});
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().not_found);
}

TEST_F(RecordsTest, UpdateWritesEveryColumnAndTheClock) {
  RecurrenceRule rule = makeRule(1, "Abo");
  rule.UpdatedAt = rule.CreatedAt = Time::FromCivil({2020, 1, 1}, 3600);
  ASSERT_TRUE(Insert(*db, rule).has_value());

  rule.IsActive = !rule.IsActive;
  rule.DayOfWeek = 3;
  Time before = Time::Now();
  auto changed = Update(*db, rule);
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, 1);
  EXPECT_GE(rule.UpdatedAt, before);

  auto read = First<RecurrenceRule>(*db, "id = ?", {rule.ID});
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->IsActive);
  EXPECT_EQ(read->DayOfWeek, std::optional<int64_t>(3));
  EXPECT_EQ(FormatStored(read->CreatedAt), "2020-01-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(read->UpdatedAt), FormatStored(rule.UpdatedAt));

  RecurrenceRule ghost = rule;
  ghost.ID = 999;
  EXPECT_EQ(Update(*db, ghost).value_or(-1), 0);
}

TEST_F(RecordsTest, DeleteAnswersTheCountAndIdsStayUsed) {
  Transaction mine = transaction(1, "mine", kDay), other = transaction(2, "other", kDay);
  ASSERT_TRUE(Insert(*db, mine).has_value());
  ASSERT_TRUE(Insert(*db, other).has_value());

  EXPECT_EQ(Delete<Transaction>(*db, "id = ? AND user_id = ?", {other.ID, 1}).value_or(-1), 0);
  EXPECT_EQ(Delete<Transaction>(*db, "id = ? AND user_id = ?", {mine.ID, 1}).value_or(-1), 1);
  EXPECT_EQ(Delete<Transaction>(*db, "id = ? AND user_id = ?", {mine.ID, 1}).value_or(-1), 0);

  Transaction next = transaction(1, "next", kDay);
  ASSERT_TRUE(Insert(*db, next).has_value());
  EXPECT_EQ(next.ID, 3u);
}

TEST_F(RecordsTest, ReferencedRecordsLoadByIdOrStayEmpty) {
  Category food = makeCategory("Essen"), rent = makeCategory("Miete");
  BankAccount giro = makeAccount("Giro");
  ASSERT_TRUE(Insert(*db, food).has_value());
  ASSERT_TRUE(Insert(*db, rent).has_value());
  ASSERT_TRUE(Insert(*db, giro).has_value());

  std::vector<Transaction> list{transaction(1, "a", kDay), transaction(1, "b", kDay),
                                transaction(1, "c", kDay), transaction(1, "d", kDay)};
  list[0].CategoryID = food.ID;
  list[0].BankAccountID = giro.ID;
  list[1].CategoryID = rent.ID;
  list[2].CategoryID = food.ID;
  list[3].CategoryID = 4711;  // a row that does not exist
  list[3].BankAccountID = 4711;
  ASSERT_TRUE(LoadCategories(*db, 1, list).has_value());
  ASSERT_TRUE(LoadBankAccounts(*db, 1, list).has_value());
  ASSERT_TRUE(list[0].Category && list[1].Category && list[2].Category);
  EXPECT_EQ(list[0].Category->Name, "Essen");
  EXPECT_EQ(list[1].Category->Name, "Miete");
  EXPECT_EQ(list[2].Category->ID, food.ID);
  EXPECT_FALSE(list[3].Category.has_value());
  ASSERT_TRUE(list[0].BankAccount.has_value());
  EXPECT_EQ(list[0].BankAccount->Name, "Giro");
  EXPECT_FALSE(list[1].BankAccount.has_value());
  EXPECT_FALSE(list[3].BankAccount.has_value());

  std::vector<RecurrenceRule> rules(2);
  rules[0].CategoryID = rent.ID;
  ASSERT_TRUE(LoadCategories(*db, 1, rules).has_value());
  ASSERT_TRUE(rules[0].Category.has_value());
  EXPECT_EQ(rules[0].Category->Name, "Miete");
  EXPECT_FALSE(rules[1].Category.has_value());

  std::vector<Transaction> empty;
  EXPECT_TRUE(LoadCategories(*db, 1, empty).has_value());

  // Another user's row is never loaded, even when a reference names it.
  Category foreign = makeCategory("Fremd");
  foreign.UserID = 2;
  ASSERT_TRUE(Insert(*db, foreign).has_value());
  std::vector<Transaction> pointing{transaction(1, "x", kDay)};
  pointing[0].CategoryID = foreign.ID;
  ASSERT_TRUE(LoadCategories(*db, 1, pointing).has_value());
  EXPECT_FALSE(pointing[0].Category.has_value());
}

// Every owned operation sees only the given user's rows: another user's id
// behaves exactly like a missing one, and nothing of theirs changes.
TEST_F(RecordsTest, OwnedOperationsNeverReachAnotherUsersRows) {
  Transaction mine = transaction(1, "mine", kDay), theirs = transaction(2, "theirs", kDay);
  ASSERT_TRUE(InsertOwned(*db, 1, mine).has_value());
  ASSERT_TRUE(InsertOwned(*db, 2, theirs).has_value());
  EXPECT_EQ(theirs.UserID, 2u);

  EXPECT_THAT(descriptions(ListOwned<Transaction>(*db, 1).value()), ElementsAre("mine"));
  EXPECT_EQ(CountOwned<Transaction>(*db, 1).value_or(-1), 1);
  EXPECT_EQ(CountOwned<Transaction>(*db, 2, "description = ?", {"mine"}).value_or(-1), 0);
  // A caller's OR cannot widen the match beyond the user's rows.
  EXPECT_THAT(descriptions(ListOwnedWhere<Transaction>(*db, 1, "1 OR 1", {}).value()),
              ElementsAre("mine"));

  EXPECT_EQ(FindOwned<Transaction>(*db, 1, mine.ID).value().Description, "mine");
  auto foreign = FindOwned<Transaction>(*db, 1, theirs.ID);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_TRUE(foreign.error().not_found);

  Transaction hijack = theirs;
  hijack.Description = "changed";
  EXPECT_EQ(UpdateOwned(*db, 1, hijack).value_or(-1), 0);
  EXPECT_EQ(DeleteOwned<Transaction>(*db, 1, theirs.ID).value_or(-1), 0);
  EXPECT_EQ(FindOwned<Transaction>(*db, 2, theirs.ID).value().Description, "theirs");

  mine.Description = "fixed";
  EXPECT_EQ(UpdateOwned(*db, 1, mine).value_or(-1), 1);
  EXPECT_EQ(FindOwned<Transaction>(*db, 1, mine.ID).value().Description, "fixed");
  EXPECT_EQ(DeleteAllOwned<Transaction>(*db, 1).value_or(-1), 1);
  EXPECT_EQ(CountOwned<Transaction>(*db, 2).value_or(-1), 1);
}

// A failing step inside InTransaction leaves nothing of the steps before it.
TEST_F(RecordsTest, TransactionHappensWholeOrNotAtAll) {
  auto failed = db->InTransaction([&](Connection& conn) -> Result<void> {
    Transaction t = transaction(1, "half", kDay);
    if (auto r = InsertOwned(conn, 1, t); !r) return r;
    return std::unexpected(Error{"broken half-way"});
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "broken half-way");
  EXPECT_EQ(CountOwned<Transaction>(*db, 1).value_or(-1), 0);

  auto done = db->InTransaction([&](Connection& conn) -> Result<void> {
    Transaction t = transaction(1, "whole", kDay);
    return InsertOwned(conn, 1, t);
  });
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(CountOwned<Transaction>(*db, 1).value_or(-1), 1);
}

}  // namespace
}  // namespace talerwerk::db
