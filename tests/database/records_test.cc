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

// Leaves ID and CreatedAt unset so that Insert fills them in; a test that needs a fixed creation
// time sets it on the returned record.
Transaction transaction(uint64_t user, std::string description, Time date) {
  Transaction t;
  t.UserID = user;
  t.Amount = 12.5;
  t.Description = std::move(description);
  t.Type = "expense";
  t.Date = date;
  return t;
}

// Keeps the order of the list, so one ElementsAre checks both which rows came back and in what
// sequence.
std::vector<std::string> descriptions(const std::vector<Transaction>& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.Description);
  return out;
}

// Midnight at offset 0, which is stored as "2025-03-14 00:00:00+00:00".
const Time kDay = Time::FromCivil({2025, 3, 14}, 0);

User makeUser(std::string email) {
  User u;
  u.Name = "Anna";
  u.Email = std::move(email);
  u.PasswordHash = "$2a$10$h";
  return u;
}

// Does not set IsActive. The update test relies on its default being true, because it flips the
// flag and then expects false.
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

// The owner is fixed to user 1, and Color and Icon keep their defaults. A test that needs another
// owner overwrites UserID before inserting.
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
  // Taken before the insert to give a lower bound for CreatedAt, as the exact clock time cannot be
  // known.
  Time before = Time::Now();
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, user); }).has_value());
  EXPECT_EQ(user.ID, 1u);
  EXPECT_GE(user.CreatedAt, before);
  EXPECT_TRUE(user.CreatedAt.IsLocal());
  // Insert writes the time back into the caller's record, and that value must format to the same
  // text as the column holds.
  EXPECT_EQ(QueryText(*db, "SELECT created_at FROM users"), FormatStored(user.CreatedAt));

  // A time the caller set is kept.
  Transaction t = transaction(user.ID, "Brot", kDay);
  // Hour 18 at an offset of 3600 seconds is stored as 18:00:00+01:00: the local hour and its
  // offset are kept, with no conversion to UTC.
  t.CreatedAt = Time::FromCivil({2024, 12, 24, 18}, 3600);
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, t); }).has_value());
  // Ids count per table, so the first transaction gets 1 although a user already has that id.
  EXPECT_EQ(t.ID, 1u);
  EXPECT_EQ(QueryText(*db, "SELECT created_at || ' ' || date FROM transactions"),
            "2024-12-24 18:00:00+01:00 2025-03-14 00:00:00+00:00");
}

TEST_F(RecordsTest, RecurrenceRuleRoundTripsEveryColumn) {
  // No user 3 or category 4 is inserted here, so the insert has to succeed without the rows these
  // ids name.
  RecurrenceRule rule = makeRule(3, "Streaming");
  rule.Amount = 9.99;
  rule.CategoryID = 4;
  rule.Interval = "monthly";
  rule.IntervalCount = 2;
  rule.StartDate = Time::FromCivil({2025, 1, 31}, 0);
  rule.EndDate = Time::FromCivil({2026, 1, 31, 12}, 7200);
  rule.DayOfMonth = 31;
  // Differs from the default, so a flag that is not written or not read back shows up below.
  rule.IsActive = false;
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, rule); }).has_value());
  // quote() turns NULL into the word NULL. Without it a single NULL operand would make the whole
  // concatenation NULL. The 0 in the expected text is is_active.
  EXPECT_EQ(QueryText(*db,
                      "SELECT quote(bank_account_id) || quote(day_of_week) || is_active || "
                      "quote(last_generated) FROM recurrence_rules"),
            "NULLNULL0NULL");

  auto read = db->Read([&](ReadTxn& tx) {
    return First<RecurrenceRule>(tx, "id = ? AND user_id = ?", {rule.ID, uint64_t{3}});
  });
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->ID, rule.ID);
  EXPECT_EQ(read->UserID, 3u);
  // 9.99 has no exact binary form, so plain equality demands that the very same double comes back.
  EXPECT_EQ(read->Amount, 9.99);
  EXPECT_EQ(read->Description, "Streaming");
  EXPECT_EQ(read->CategoryID, std::optional<uint64_t>(4));
  EXPECT_EQ(read->BankAccountID, std::nullopt);
  EXPECT_EQ(read->Interval, "monthly");
  EXPECT_EQ(read->IntervalCount, 2);
  EXPECT_EQ(read->StartDate, rule.StartDate);
  // Stops the test here if the value is empty, because the next line dereferences it.
  ASSERT_TRUE(read->EndDate.has_value());
  EXPECT_EQ(read->EndDate->OffsetSeconds(), 7200);
  EXPECT_EQ(read->DayOfWeek, std::nullopt);
  EXPECT_EQ(read->DayOfMonth, std::optional<int64_t>(31));
  EXPECT_FALSE(read->IsActive);
  EXPECT_EQ(read->LastGenerated, std::nullopt);
  // Compares the stored text of both times, so only what the column can hold has to match.
  EXPECT_EQ(FormatStored(read->CreatedAt), FormatStored(rule.CreatedAt));
}

TEST_F(RecordsTest, OtherRecordsRoundTrip) {
  Category category = makeCategory("Lebensmittel");
  // The outer spaces are there to show that text is not trimmed on the way in or out.
  category.Description = " mit Leerzeichen ";
  BankAccount account = makeAccount("Giro");
  account.IBAN = "DE89 3704";
  account.Balance = -12.25;
  Depot depot;
  depot.UserID = 1;
  depot.Name = "ETF";
  depot.Broker = "Broker";
  depot.TotalValue = 1234.5;
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, category); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, account); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, depot); }).has_value());

  auto c = db->Read([&](ReadTxn& tx) { return First<Category>(tx, "user_id = ?", {uint64_t{1}}); });
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Description, " mit Leerzeichen ");
  // The test never sets Color or Icon, so these are the defaults of a new category.
  EXPECT_EQ(c->Color, "#6B7280");
  EXPECT_EQ(c->Icon, "💰");
  auto a =
      db->Read([&](ReadTxn& tx) { return First<BankAccount>(tx, "user_id = ?", {uint64_t{1}}); });
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->IBAN, "DE89 3704");
  EXPECT_EQ(a->Balance, -12.25);
  EXPECT_EQ(a->AccountType, "checking");
  auto d = db->Read([&](ReadTxn& tx) { return First<Depot>(tx, "user_id = ?", {uint64_t{1}}); });
  ASSERT_TRUE(d.has_value());
  // A depot number that was never set reads back as an empty text.
  EXPECT_EQ(d->DepotNumber, "");
  EXPECT_EQ(d->TotalValue, 1234.5);
}

TEST_F(RecordsTest, InsertFailsOnConstraints) {
  User first = makeUser("a@example.org");
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, first); }).has_value());
  User again = first;
  // The insert above gave first an id, and the copy took it over. Resetting it to 0 makes the copy
  // a new record, so the refusal must come from another repeated column.
  again.ID = 0;
  auto dup = db->Write([&](WriteTxn& tx) { return Insert(tx, again); });
  ASSERT_FALSE(dup.has_value());
  // Callers tell a missing row from other failures by IsNotFound, so a constraint error must not
  // look like one.
  EXPECT_FALSE(dup.error().IsNotFound());
  // A failed insert leaves the id at 0, so the record does not appear to be stored.
  EXPECT_EQ(again.ID, 0u);

  // NaN reaches SQLite as NULL, which the NOT NULL amount refuses.
  Transaction t = transaction(1, "NaN", kDay);
  t.Amount = std::nan("");
  EXPECT_FALSE(db->Write([&](WriteTxn& tx) { return Insert(tx, t); }).has_value());
}

TEST_F(RecordsTest, FirstTakesTheLowestIdOrReportsNotFound) {
  // The rows get ids 1, 2 and 3 in this order. Excluding "b" leaves 2 and 3, and First has to pick
  // 2.
  for (const char* d : {"b", "a", "c"}) {
    Transaction t = transaction(1, d, kDay);
    ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, t); }).has_value());
  }
  auto lowest = db->Read([&](ReadTxn& tx) {
    return First<Transaction>(tx, "user_id = ? AND description <> ?", {1, "b"});
  });
  ASSERT_TRUE(lowest.has_value());
  EXPECT_EQ(lowest->ID, 2u);

  // Writes out log lines still pending from earlier steps, so that they do not land in the
  // captured output.
  FlushLog();

  ::testing::internal::CaptureStdout();
  auto none = db->Read([&](ReadTxn& tx) {
    return First<Transaction>(tx, "id = ? AND user_id = ?", {1, 2});
  });
  // Must come before the capture ends, or the line about the failed lookup could still be pending
  // and missing from the text.
  FlushLog();
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().IsNotFound());
  EXPECT_EQ(none.error().message, "record not found");
  EXPECT_THAT(log, HasSubstr("record not found"));
  // Shows how First picks one row: it adds the order by id and the limit to the caller's
  // condition. The statement is logged with its question marks in place.
  EXPECT_THAT(log, HasSubstr("WHERE id = ? AND user_id = ? ORDER BY `id` LIMIT 1"));
}

TEST_F(RecordsTest, ListKeepsOrderAndLimit) {
  // The days are out of order so that ids and dates disagree and a result in insertion order would
  // fail. Day 5 belongs to user 2.
  for (int day : {3, 1, 2, 5, 4}) {
    Transaction t = transaction(day == 5 ? 2 : 1, "day " + std::to_string(day),
                                Time::FromCivil({2025, 3, day}, 0));
    ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, t); }).has_value());
  }
  auto latest = db->Read([&](ReadTxn& tx) {
    // Day 5 is the latest but is another user's row, so the list starts at day 4, and the limit of
    // 3 cuts off day 1.
    return List<Transaction>(tx, "user_id = ?", {1}, "ORDER BY date DESC LIMIT 3");
  });
  ASSERT_TRUE(latest.has_value());
  EXPECT_THAT(descriptions(*latest), ElementsAre("day 4", "day 3", "day 2"));

  // An empty condition matches every row of every user, here all five. Code that serves one user
  // needs a condition or the owned variants.
  auto all = db->Read([&](ReadTxn& tx) { return List<Transaction>(tx, "", {}); });
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 5u);

  // No match is a success with an empty list, unlike First, which reports NotFound.
  auto none = db->Read([&](ReadTxn& tx) { return List<Transaction>(tx, "user_id = ?", {99}); });
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // A statement the database rejects is a real failure and stays distinct from both an empty list
  // and NotFound.
  auto broken =
      db->Read([&](ReadTxn& tx) { return List<Transaction>(tx, "no_such_column = ?", {1}); });
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().IsNotFound());
}

TEST_F(RecordsTest, UpdateWritesEveryColumnAndTheClock) {
  RecurrenceRule rule = makeRule(1, "Abo");
  // Both times start in 2020, so the test can see that Update moves UpdatedAt to the clock and
  // leaves CreatedAt alone.
  rule.UpdatedAt = rule.CreatedAt = Time::FromCivil({2020, 1, 1}, 3600);
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, rule); }).has_value());

  rule.IsActive = !rule.IsActive;
  rule.DayOfWeek = 3;
  Time before = Time::Now();
  auto changed = db->Write([&](WriteTxn& tx) { return Update(tx, rule); });
  ASSERT_TRUE(changed.has_value());
  EXPECT_EQ(*changed, 1);
  // Update also sets the new time in the caller's record, not just in the row.
  EXPECT_GE(rule.UpdatedAt, before);

  auto read = db->Read([&](ReadTxn& tx) { return First<RecurrenceRule>(tx, "id = ?", {rule.ID}); });
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->IsActive);
  EXPECT_EQ(read->DayOfWeek, std::optional<int64_t>(3));
  EXPECT_EQ(FormatStored(read->CreatedAt), "2020-01-01 00:00:00+01:00");
  EXPECT_EQ(FormatStored(read->UpdatedAt), FormatStored(rule.UpdatedAt));

  RecurrenceRule ghost = rule;
  // No row has this id. Update answers with a count of 0 rather than an error, and the -1 passed
  // to value_or would reveal a real failure.
  ghost.ID = 999;
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return Update(tx, ghost); }).value_or(-1), 0);
}

TEST_F(RecordsTest, DeleteAnswersTheCountAndIdsStayUsed) {
  Transaction mine = transaction(1, "mine", kDay), other = transaction(2, "other", kDay);
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, mine); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, other); }).has_value());

  // The row exists but belongs to user 2, so both parts of the condition together match nothing
  // and the count is 0.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
                return Delete<Transaction>(tx, "id = ? AND user_id = ?", {other.ID, 1});
              }).value_or(-1),
            0);
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
                return Delete<Transaction>(tx, "id = ? AND user_id = ?", {mine.ID, 1});
              }).value_or(-1),
            1);
  // Deleting the same row again is no error; it just counts 0.
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
                return Delete<Transaction>(tx, "id = ? AND user_id = ?", {mine.ID, 1});
              }).value_or(-1),
            0);

  Transaction next = transaction(1, "next", kDay);
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, next); }).has_value());
  // Ids 1 and 2 were handed out and 1 is free again, yet the new row gets 3: the gap is not
  // filled.
  EXPECT_EQ(next.ID, 3u);
}

TEST_F(RecordsTest, ReferencedRecordsLoadByIdOrStayEmpty) {
  Category food = makeCategory("Essen"), rent = makeCategory("Miete");
  BankAccount giro = makeAccount("Giro");
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, food); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, rent); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, giro); }).has_value());

  // Each view holds a row and two optional records, which start empty and are filled by the
  // loaders below.
  std::vector<TransactionView> list{{transaction(1, "a", kDay), {}, {}},
                                    {transaction(1, "b", kDay), {}, {}},
                                    {transaction(1, "c", kDay), {}, {}},
                                    {transaction(1, "d", kDay), {}, {}}};
  list[0].row.CategoryID = food.ID;
  list[0].row.BankAccountID = giro.ID;
  list[1].row.CategoryID = rent.ID;
  // Shares its category with the first entry, and both must receive the record.
  list[2].row.CategoryID = food.ID;
  list[3].row.CategoryID = 4711;  // a row that does not exist
  list[3].row.BankAccountID = 4711;
  // Each loader follows one kind of reference and fills one field for the whole list, so
  // categories and accounts take a call each. The 1 is the user whose records may be loaded.
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) { return LoadCategories(tx, 1, list); }).has_value());
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) { return LoadBankAccounts(tx, 1, list); }).has_value());
  ASSERT_TRUE(list[0].category && list[1].category && list[2].category);
  EXPECT_EQ(list[0].category->Name, "Essen");
  EXPECT_EQ(list[1].category->Name, "Miete");
  EXPECT_EQ(list[2].category->ID, food.ID);
  // A reference to a row that does not exist leaves the field empty, and the load as a whole still
  // succeeds.
  EXPECT_FALSE(list[3].category.has_value());
  ASSERT_TRUE(list[0].account.has_value());
  EXPECT_EQ(list[0].account->Name, "Giro");
  // This entry has no account id at all, which ends the same way as an id without a row.
  EXPECT_FALSE(list[1].account.has_value());
  EXPECT_FALSE(list[3].account.has_value());

  // The same loader accepts rule views as well. Only the first has a category id, so the second
  // must stay empty.
  std::vector<RecurrenceRuleView> rules(2);
  rules[0].row.CategoryID = rent.ID;
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) { return LoadCategories(tx, 1, rules); }).has_value());
  ASSERT_TRUE(rules[0].category.has_value());
  EXPECT_EQ(rules[0].category->Name, "Miete");
  EXPECT_FALSE(rules[1].category.has_value());

  // With nothing to look up, the loader must still report success.
  std::vector<TransactionView> empty;
  EXPECT_TRUE(db->Read([&](ReadTxn& tx) { return LoadCategories(tx, 1, empty); }).has_value());

  // Another user's row is never loaded, even when a reference names it.
  Category foreign = makeCategory("Fremd");
  foreign.UserID = 2;
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return Insert(tx, foreign); }).has_value());
  std::vector<TransactionView> pointing{{transaction(1, "x", kDay), {}, {}}};
  // The category exists under this id but belongs to user 2, while the load runs for user 1.
  pointing[0].row.CategoryID = foreign.ID;
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) { return LoadCategories(tx, 1, pointing); }).has_value());
  EXPECT_FALSE(pointing[0].category.has_value());
}

// Every owned operation sees only the given user's rows: another user's id
// behaves exactly like a missing one, and nothing of theirs changes.
TEST_F(RecordsTest, OwnedOperationsNeverReachAnotherUsersRows) {
  Transaction mine = transaction(1, "mine", kDay), theirs = transaction(2, "theirs", kDay);
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return InsertOwned(tx, 1, mine); }).has_value());
  ASSERT_TRUE(db->Write([&](WriteTxn& tx) { return InsertOwned(tx, 2, theirs); }).has_value());
  EXPECT_EQ(theirs.UserID, 2u);

  EXPECT_THAT(
      descriptions(db->Read([&](ReadTxn& tx) { return ListOwned<Transaction>(tx, 1); }).value()),
      ElementsAre("mine"));
  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return CountOwned<Transaction>(tx, 1); }).value_or(-1), 1);
  // A row with this description exists, but user 1 owns it, so the count for user 2 is 0.
  EXPECT_EQ(db->Read([&](ReadTxn& tx) {
                return CountOwned<Transaction>(tx, 2, "description = ?", {"mine"});
              }).value_or(-1),
            0);
  // A caller's OR cannot widen the match beyond the user's rows.
  EXPECT_THAT(descriptions(db->Read([&](ReadTxn& tx) {
                               // AND binds tighter than OR, so "user_id = ? AND 1 OR 1" would
                               // match every row. The result holds only if the caller's condition
                               // is kept together as one operand.
                               return ListOwnedWhere<Transaction>(tx, 1, "1 OR 1", {});
                             }).value()),
              ElementsAre("mine"));

  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return FindOwned<Transaction>(tx, 1, mine.ID); })
                .value()
                .Description,
            "mine");
  auto foreign = db->Read([&](ReadTxn& tx) { return FindOwned<Transaction>(tx, 1, theirs.ID); });
  ASSERT_FALSE(foreign.has_value());
  EXPECT_TRUE(foreign.error().IsNotFound());

  // The copy carries the id and owner of user 2's row, but the update runs for user 1. The user
  // passed to the call decides, so no row changes.
  Transaction hijack = theirs;
  hijack.Description = "changed";
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return UpdateOwned(tx, 1, hijack); }).value_or(-1), 0);
  EXPECT_EQ(db->Write([&](WriteTxn& tx) {
                return DeleteOwned<Transaction>(tx, 1, theirs.ID);
              }).value_or(-1),
            0);
  // Reads as the real owner to confirm that the refused update and delete left the row as it was.
  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return FindOwned<Transaction>(tx, 2, theirs.ID); })
                .value()
                .Description,
            "theirs");

  mine.Description = "fixed";
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return UpdateOwned(tx, 1, mine); }).value_or(-1), 1);
  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return FindOwned<Transaction>(tx, 1, mine.ID); })
                .value()
                .Description,
            "fixed");
  // Counts only user 1's single remaining row; the next check shows that user 2's row survives.
  EXPECT_EQ(
      db->Write([&](WriteTxn& tx) { return DeleteAllOwned<Transaction>(tx, 1); }).value_or(-1), 1);
  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return CountOwned<Transaction>(tx, 2); }).value_or(-1), 1);
}

// A failing step inside a Write leaves nothing of the steps before it; a
// failing savepoint inside it leaves nothing of itself and the rest stays.
TEST_F(RecordsTest, WriteHappensWholeOrNotAtAll) {
  auto failed = db->Write([&](WriteTxn& tx) -> Result<void> {
    Transaction t = transaction(1, "half", kDay);
    // The insert succeeds, so the row is already there inside the transaction when the next line
    // returns an error. That returned error is what makes Write undo it.
    if (auto r = InsertOwned(tx, 1, t); !r) return r;
    return std::unexpected(Error{Failure::Refused, "broken half-way"});
  });
  ASSERT_FALSE(failed.has_value());
  // The error from the callback reaches the caller of Write unchanged.
  EXPECT_EQ(failed.error().message, "broken half-way");
  EXPECT_EQ(db->Read([&](ReadTxn& tx) { return CountOwned<Transaction>(tx, 1); }).value_or(-1), 0);

  auto done = db->Write([&](WriteTxn& tx) -> Result<void> {
    Transaction t = transaction(1, "whole", kDay);
    if (auto r = InsertOwned(tx, 1, t); !r) return r;
    // The savepoint hands its error back as a value, so the outer callback decides whether to go
    // on. Returning that error from here would undo "whole" too.
    auto part = tx.Savepoint([&](WriteTxn& inner) -> Result<void> {
      Transaction u = transaction(1, "undone", kDay);
      if (auto r = InsertOwned(inner, 1, u); !r) return r;
      return std::unexpected(NotFound());
    });
    // EXPECT is needed here: a failing ASSERT returns without a value, which does not compile in a
    // callback that returns a Result.
    EXPECT_TRUE(part.error().IsNotFound());
    // Success here commits the outer row although the savepoint failed, so "whole" stays and
    // "undone" is gone.
    return {};
  });
  ASSERT_TRUE(done.has_value());
  auto kept = db->Read([&](ReadTxn& tx) { return ListOwned<Transaction>(tx, 1); });
  ASSERT_TRUE(kept.has_value());
  EXPECT_THAT(descriptions(*kept), ElementsAre("whole"));
}

}  // namespace
}  // namespace talerwerk::db
