// The JSON of every record kind, pinned letter by letter: the data export and
// the dashboard document are read by other programs.

#include "views/record_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace talerwerk::views {
namespace {

// The offset is in seconds, so 3600 makes every date below read 09:26:53+01:00. The civil time is
// local to that offset, not UTC.
const Time kAt = Time::FromCivil({2026, 3, 14, 9, 26, 53}, 3600);

// Runs one record function on a fresh writer and takes the finished text, so each result is a
// complete document of its own.
std::string written(const std::function<void(JsonWriter&)>& write) {
  JsonWriter json;
  write(json);
  return json.Take();
}

TEST(RecordJson, EveryKindAsTheExportWritesIt) {
  // The password hash is filled in on purpose to be missed: the expected text has no key for it,
  // so the comparison fails as soon as UserJson writes it.
  User user{.ID = 1,
            .Name = "Anna",
            .Email = "a@x",
            .PasswordHash = "$2a$10$secret",
            .CreatedAt = kAt,
            .UpdatedAt = kAt};
  // Colour and icon are not set here, yet the expected text holds "#6B7280" and "💰": they are the
  // defaults of a new Category. The record knows its owner only by UserID, so "user" is written as
  // a blank user with id 0 and the year 1 times next to "user_id":1.
  Category category{
      .ID = 2, .UserID = 1, .Name = "Essen", .Description = "", .CreatedAt = kAt, .UpdatedAt = kAt};
  // Used twice below. On its own it is written with a current balance of 20.25 passed in beside
  // the stored 12.5; inside the transaction there is no such value and the current_balance key is
  // left out.
  BankAccount account{.ID = 3,
                      .UserID = 1,
                      .Name = "Giro",
                      .Bank = "Bank",
                      .IBAN = "DE02",
                      .Balance = 12.5,
                      .AccountType = "checking",
                      .CreatedAt = kAt,
                      .UpdatedAt = kAt};
  // The total of 1e3 has to come out as the plain number 1000, without exponent or decimals.
  Depot depot{.ID = 4,
              .UserID = 1,
              .Name = "D",
              .Broker = "B",
              .DepotNumber = "7",
              .TotalValue = 1e3,
              .CreatedAt = kAt,
              .UpdatedAt = kAt};
  // Fields left alone here show their defaults in the expected text: interval_count is 1 and
  // is_active is true, while bank_account_id, end_date and day_of_week are null. Null keys are
  // written, not dropped, so a reader always finds them.
  RecurrenceRule rule;
  rule.ID = 5;
  rule.UserID = 1;
  rule.Amount = 9.99;
  rule.Description = "Abo";
  // The same ID as the category above, which the view below supplies as the nested object.
  rule.CategoryID = 2;
  rule.Type = "expense";
  rule.Interval = "monthly";
  rule.StartDate = kAt;
  rule.DayOfMonth = 14;
  rule.LastGenerated = kAt;
  rule.CreatedAt = rule.UpdatedAt = kAt;
  Transaction transaction;
  transaction.ID = 6;
  transaction.UserID = 1;
  transaction.BankAccountID = 3;
  // A negative expense is written with the sign it is stored with; no kind's sign is worked in
  // here, unlike in the money texts.
  transaction.Amount = -0.5;
  // The quotes check that text from a record is escaped on its way into the document.
  transaction.Description = "Brot \"frisch\"";
  transaction.Type = "expense";
  transaction.Date = kAt;
  transaction.IsRecurring = true;
  transaction.RecurrenceRuleID = 5;
  transaction.CreatedAt = transaction.UpdatedAt = kAt;
  // A transfer is flatter than the other owned records: it has no nested user, and its two
  // accounts appear by ID alone. The empty description is written as "" and not as null.
  Transfer transfer{.ID = 7,
                    .UserID = 1,
                    .FromAccountID = 3,
                    .ToAccountID = 8,
                    .Amount = 50,
                    .Date = kAt,
                    .Description = "",
                    .CreatedAt = kAt,
                    .UpdatedAt = kAt};

  // Each pair holds the text produced and the text wanted. The whole list is built before the
  // first comparison. Key order counts as well, since the strings are compared as they are and not
  // parsed.
  for (
      const auto& [got, want] : std::initializer_list<std::pair<std::string, std::string>>{
          {written([&](JsonWriter& j) { UserJson(j, user); }),
           R"({"id":1,"name":"Anna","email":"a@x","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) { CategoryJson(j, category); }),
           R"({"id":2,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"name":"Essen","description":"","color":"#6B7280","icon":"💰","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) { BankAccountJson(j, account, 20.25); }),
           R"({"id":3,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"name":"Giro","bank":"Bank","iban":"DE02","balance":12.5,"current_balance":20.25,"account_type":"checking","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) { DepotJson(j, depot); }),
           R"({"id":4,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"name":"D","broker":"B","depot_number":"7","total_value":1000,"created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) {
             // The last member of the view is empty, so there is no nested bank account and just a
             // null bank_account_id, while the category is written out in full after its ID.
             RecurrenceRuleJson(j, RecurrenceRuleView{rule, category, {}});
           }),
           R"({"id":5,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"amount":9.99,"description":"Abo","category_id":2,"category":{"id":2,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"name":"Essen","description":"","color":"#6B7280","icon":"💰","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"},"type":"expense","bank_account_id":null,"interval":"monthly","interval_count":1,"start_date":"2026-03-14T09:26:53+01:00","end_date":null,"day_of_week":null,"day_of_month":14,"is_active":true,"last_generated":"2026-03-14T09:26:53+01:00","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) {
             // The reverse of the rule above: no category, so category_id is null and no category
             // key follows, but the bank account is nested, with its own blank user inside.
             TransactionJson(j, TransactionView{transaction, {}, account});
           }),
           R"({"id":6,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"bank_account_id":3,"bank_account":{"id":3,"user_id":1,"user":{"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"},"name":"Giro","bank":"Bank","iban":"DE02","balance":12.5,"account_type":"checking","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"},"category_id":null,"amount":-0.5,"description":"Brot \"frisch\"","type":"expense","date":"2026-03-14T09:26:53+01:00","is_recurring":true,"recurrence_rule_id":5,"created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
          {written([&](JsonWriter& j) { TransferJson(j, transfer); }),
           R"({"id":7,"user_id":1,"from_account_id":3,"to_account_id":8,"amount":50,"date":"2026-03-14T09:26:53+01:00","description":"","created_at":"2026-03-14T09:26:53+01:00","updated_at":"2026-03-14T09:26:53+01:00"})"},
      }) {
    // EXPECT lets the loop go on, so a change that touches several kinds shows each of them in one
    // run.
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace talerwerk::views
