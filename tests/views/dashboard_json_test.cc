// The JSON document of /api/dashboard-data, to the character.
#include "views/dashboard_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace talerwerk::views {
namespace {

// Offset in seconds east of UTC; 3600 is written as "+01:00" in the JSON.
constexpr int32_t kCet = 3600;

// The fields are the local time at the given offset, not UTC. The nanoseconds come last, after the
// offset, so that most calls can leave them out.
Time at(int64_t y, int mo, int d, int h, int mi, int s, int32_t offset, int32_t ns = 0) {
  return Time::FromCivil({y, mo, d, h, mi, s, ns}, offset);
}

// How a user that was never loaded is written: id 0, empty strings and the first second of year 1
// in UTC. It turns up inside each transaction, bank account and category below, whatever their
// user_id says.
constexpr char kEmptyUser[] =
    R"({"id":0,"name":"","email":"","created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})";

TEST(DashboardJson, FiguresListsAndValueForms) {
  // The values are picked for their written form. 1e21 and 1e-7 need an exponent, with a plus sign
  // but without padding zeros, while -0.000001 is still written out in full. Whole numbers carry
  // no ".0", and infinity becomes null.
  DashboardData d;
  d.UserName = "Anna <B> & Co";
  d.AssetOverview.TotalBankBalance = 1234.56;
  d.AssetOverview.TotalDepotValue = 1e21;
  d.AssetOverview.TotalAssets = std::numeric_limits<double>::infinity();  // not a number JSON has
  d.AssetOverview.BankAccounts.push_back({3, "Giro", "Sparkasse", "checking", 1234.56, 1300.5});
  // In order: month, income, expenses, net change, balance. Positional initialisers like these
  // depend on the order of the members in the struct.
  d.MonthlyStats.push_back({"2025-03", 12.5, 1e-7, -0.000001, -12.5});
  d.WeeklyStats.push_back(
      {"KW 11", 0, 0, 0, at(2025, 3, 10, 0, 0, 0, kCet), at(2025, 3, 16, 23, 59, 59, kCet)});
  d.TransactionTrend.push_back({at(2025, 3, 14, 0, 0, 0, kCet), 0, 1234.5, -1234.5});

  // Adjacent raw strings join without anything between them, so the line breaks here are not part
  // of the expected text.
  EXPECT_EQ(
      DashboardJson(d),
      R"({"user_name":"Anna \u003cB\u003e \u0026 Co",)"
      R"("asset_overview":{"total_bank_balance":1234.56,"total_depot_value":1e+21,)"
      R"("total_assets":null,"bank_accounts":[{"id":3,"name":"Giro","bank":"Sparkasse",)"
      R"("account_type":"checking","balance":1234.56,"current_balance":1300.5}],"depots":[]},)"
      R"("monthly_stats":[{"month":"2025-03","income":12.5,"expenses":1e-7,)"
      R"("net_change":-0.000001,"balance":-12.5}],)"
      R"("weekly_stats":[{"week":"KW 11","income":0,"expenses":0,"net_change":0,)"
      R"("start_date":"2025-03-10T00:00:00+01:00","end_date":"2025-03-16T23:59:59+01:00"}],)"
      R"("category_stats":null,)"
      R"("transaction_trend":[{"date":"2025-03-14T00:00:00+01:00","income":0,)"
      R"("expense":1234.5,"balance":-1234.5}],)"
      R"("recent_transactions":[]})");
}

// Lists with nothing in them are written as [], except category_stats, which is null.
TEST(DashboardJson, EmptyRecordHasNullCategoriesAndEmptyArrays) {
  EXPECT_EQ(DashboardJson(DashboardData{}),
            R"({"user_name":"","asset_overview":{"total_bank_balance":0,"total_depot_value":0,)"
            R"("total_assets":0,"bank_accounts":[],"depots":[]},"monthly_stats":[],)"
            R"("weekly_stats":[],"category_stats":null,"transaction_trend":[],)"
            R"("recent_transactions":[]})");
}

TEST(DashboardJson, TransactionsCarryLoadedRelationsOnlyAndEmptyUsers) {
  // 123456000 nanoseconds are written as ".123456": trailing zeros of the fraction are dropped. In
  // the same way 500000000 gives ".5", and no fraction is written at all for zero.
  const Time created = at(2025, 3, 14, 9, 26, 53, kCet, 123456000);
  Transaction full;
  BankAccount account;
  Category category;
  full.ID = 7;
  full.UserID = 2;
  full.BankAccountID = 4;
  account.ID = 4;
  account.UserID = 2;
  account.Name = "Giro";
  account.Bank = "B";
  account.AccountType = "checking";
  account.CreatedAt = account.UpdatedAt = created;
  full.CategoryID = 5;
  category.ID = 5;
  category.UserID = 2;
  category.Name = "Essen";
  category.CreatedAt = category.UpdatedAt = at(2025, 1, 2, 3, 4, 5, 0);
  full.Amount = 20;
  full.Description = "Brot\xff";  // a stored invalid byte
  full.Type = "expense";
  // An offset of 0 is written as "Z", not as "+00:00".
  full.Date = at(2025, 3, 14, 0, 0, 0, 0);
  full.CreatedAt = full.UpdatedAt = created;

  // Has no bank account id and no loaded relations. A missing id is written as null, but the keys
  // "bank_account" and "category" are then left out altogether.
  Transaction bare;
  bare.ID = 8;
  bare.UserID = 2;
  bare.CategoryID = 99;  // an id whose category was not found: the id alone
  bare.Amount = 0.1;
  bare.Type = "income";
  bare.Date = at(2025, 3, 1, 0, 0, 0, -5 * 3600);
  bare.IsRecurring = true;
  bare.RecurrenceRuleID = 9;
  bare.CreatedAt = bare.UpdatedAt = at(2025, 3, 1, 12, 0, 0, kCet, 500000000);

  DashboardData d;
  d.CategoryStats.push_back({0, "Ohne Kategorie", 10, 1, 100});
  // Each entry is a transaction followed by its category and its bank account; {} means that the
  // relation was not loaded.
  d.RecentTransactions = {{full, category, account}, {bare, {}, {}}};
  const std::string json = DashboardJson(d);

  // The category's colour and icon, and the empty iban, are expected although the test sets none
  // of them.
  const std::string expected_recent =
      std::string(R"("recent_transactions":[{"id":7,"user_id":2,"user":)") + kEmptyUser +
      R"(,"bank_account_id":4,"bank_account":{"id":4,"user_id":2,"user":)" + kEmptyUser +
      R"(,"name":"Giro","bank":"B","iban":"","balance":0,"account_type":"checking",)"
      R"("created_at":"2025-03-14T09:26:53.123456+01:00","updated_at":"2025-03-14T09:26:53.123456+01:00"},)"
      R"("category_id":5,"category":{"id":5,"user_id":2,"user":)" +
      kEmptyUser +
      R"(,"name":"Essen","description":"","color":"#6B7280","icon":"💰",)"
      R"("created_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:05Z"},)"
      R"("amount":20,"description":"Brot\ufffd","type":"expense","date":"2025-03-14T00:00:00Z",)"
      R"("is_recurring":false,"recurrence_rule_id":null,)"
      R"("created_at":"2025-03-14T09:26:53.123456+01:00","updated_at":"2025-03-14T09:26:53.123456+01:00"},)"
      R"({"id":8,"user_id":2,"user":)" +
      kEmptyUser +
      R"(,"bank_account_id":null,"category_id":99,"amount":0.1,"description":"","type":"income",)"
      R"("date":"2025-03-01T00:00:00-05:00","is_recurring":true,"recurrence_rule_id":9,)"
      R"("created_at":"2025-03-01T12:00:00.5+01:00","updated_at":"2025-03-01T12:00:00.5+01:00"}]})";
  // recent_transactions is the last member, so its text must end the document, closing brace
  // included. The part before it is covered by the exact comparisons above, apart from the
  // category list checked next.
  EXPECT_TRUE(json.ends_with(expected_recent)) << json;
  EXPECT_NE(json.find(R"("category_stats":[{"category_id":0,"category_name":"Ohne Kategorie",)"
                      R"("total_amount":10,"count":1,"percentage":100}],)"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace talerwerk::views
