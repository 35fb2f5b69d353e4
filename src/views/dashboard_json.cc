/*
 * Writes the dashboard's data as one JSON object. DashboardJson owns the writer and sets the order
 * of the top-level keys; each helper adds exactly one value, an object, an array or null. A helper
 * must therefore be called right after a Key, and every Begin needs its End before it returns.
 * Figures are written as they come in, apart from a budget's remainder, which is asked from its
 * object.
 */
#include "views/dashboard_json.h"

#include <optional>

#include "views/json_writer.h"
#include "views/record_json.h"

namespace talerwerk::views {
namespace {

void assetOverview(JsonWriter& json, const AssetOverview& o) {
  json.BeginObject();
  // The three totals are taken from the struct and not summed from the lists below, so they agree
  // only as far as the caller made them agree.
  json.Key("total_bank_balance").Number(o.TotalBankBalance);
  json.Key("total_depot_value").Number(o.TotalDepotValue);
  json.Key("total_assets").Number(o.TotalAssets);
  json.Key("bank_accounts").BeginArray();
  for (const BankAccountSummary& a : o.BankAccounts) {
    json.BeginObject();
    json.Key("id").Uint(a.ID);
    json.Key("name").String(a.Name);
    json.Key("bank").String(a.Bank);
    json.Key("account_type").String(a.AccountType);
    json.Key("balance").Number(a.Balance);
    json.Key("current_balance").Number(a.CurrentBalance);
    json.EndObject();
  }
  json.EndArray();
  json.Key("depots").BeginArray();
  for (const DepotSummary& d : o.Depots) {
    json.BeginObject();
    json.Key("id").Uint(d.ID);
    json.Key("name").String(d.Name);
    json.Key("broker").String(d.Broker);
    json.Key("total_value").Number(d.TotalValue);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

// An empty list gives [], unlike categoryStats, so a reader can loop over it without a null check.
void monthlyStats(JsonWriter& json, const std::vector<MonthlyStats>& months) {
  json.BeginArray();
  for (const MonthlyStats& m : months) {
    json.BeginObject();
    json.Key("month").String(m.Month);
    json.Key("income").Number(m.Income);
    json.Key("expenses").Number(m.Expenses);
    json.Key("net_change").Number(m.NetChange);
    json.Key("balance").Number(m.Balance);
    json.EndObject();
  }
  json.EndArray();
}

void weeklyStats(JsonWriter& json, const std::vector<WeeklyStats>& weeks) {
  json.BeginArray();
  for (const WeeklyStats& w : weeks) {
    json.BeginObject();
    json.Key("week").String(w.Week);
    json.Key("income").Number(w.Income);
    json.Key("expenses").Number(w.Expenses);
    json.Key("net_change").Number(w.NetChange);
    // The bounds of the week go through TimeValue because they are times; the week's own name is
    // plain text.
    json.Key("start_date").TimeValue(w.StartDate);
    json.Key("end_date").TimeValue(w.EndDate);
    json.EndObject();
  }
  json.EndArray();
}

// No categories: null, not [] (the one list written that way).
void categoryStats(JsonWriter& json, const std::vector<CategoryStats>& categories) {
  if (categories.empty()) {
    // The key is already written when this runs, so some value has to follow it; returning without
    // one would break the object.
    json.Null();
    return;
  }
  json.BeginArray();
  for (const CategoryStats& c : categories) {
    json.BeginObject();
    json.Key("category_id").Uint(c.CategoryID);
    json.Key("category_name").String(c.CategoryName);
    json.Key("total_amount").Number(c.TotalAmount);
    json.Key("count").Int(c.Count);
    json.Key("percentage").Number(c.Percentage);
    json.EndObject();
  }
  json.EndArray();
}

void transactionTrend(JsonWriter& json, const std::vector<TransactionTrend>& days) {
  json.BeginArray();
  for (const TransactionTrend& t : days) {
    json.BeginObject();
    json.Key("date").TimeValue(t.Date);
    json.Key("income").Number(t.Income);
    // The key is singular here but "expenses" in the monthly and weekly lists. Readers go by the
    // exact key, so the names can't be evened out on this side alone.
    json.Key("expense").Number(t.Expense);
    json.Key("balance").Number(t.Balance);
    json.EndObject();
  }
  json.EndArray();
}

void budgets(JsonWriter& json, const std::vector<BudgetStatus>& list) {
  json.BeginArray();
  for (const BudgetStatus& b : list) {
    json.BeginObject();
    json.Key("budget").Number(b.Budget);
    json.Key("category_id").Uint(b.CategoryID);
    json.Key("color").String(b.Color);
    json.Key("name").String(b.Name);
    // Keeps its sign, so a reader has to expect a negative number; BudgetLine flips it only for
    // display.
    json.Key("remaining").Number(b.Remaining());
    json.Key("spent").Number(b.Spent);
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace

std::string DashboardJson(const DashboardData& data) {
  JsonWriter json;
  json.BeginObject();
  json.Key("user_name").String(data.UserName);
  // Key returns the writer, so the helper's value lands directly behind its key. The calls below
  // work the same way.
  assetOverview(json.Key("asset_overview"), data.AssetOverview);
  monthlyStats(json.Key("monthly_stats"), data.MonthlyStats);
  weeklyStats(json.Key("weekly_stats"), data.WeeklyStats);
  categoryStats(json.Key("category_stats"), data.CategoryStats);
  transactionTrend(json.Key("transaction_trend"), data.TransactionTrend);
  json.Key("recent_transactions").BeginArray();
  // Each call adds one element to the open array; with no transactions the array stays as [].
  for (const TransactionView& t : data.RecentTransactions) TransactionJson(json, t);
  json.EndArray();
  // Left out without budgets, so that documents without them stay as they were.
  if (!data.Budgets.empty()) budgets(json.Key("budgets"), data.Budgets);
  json.EndObject();
  // Comes after the last EndObject, when every object and array is closed and the text is
  // complete.
  return json.Take();
}

}  // namespace talerwerk::views
