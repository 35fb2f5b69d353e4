#include "views/record_json.h"

#include <optional>

namespace talerwerk::views {
namespace {

void optionalId(JsonWriter& json, std::string_view key, const std::optional<uint64_t>& id) {
  json.Key(key);
  if (id) {
    json.Uint(*id);
  } else {
    json.Null();
  }
}

void optionalInt(JsonWriter& json, std::string_view key, const std::optional<int64_t>& value) {
  json.Key(key);
  if (value) {
    json.Int(*value);
  } else {
    json.Null();
  }
}

}  // namespace

// The lists of related records are never loaded here and so never written.
void UserJson(JsonWriter& json, const User& u) {
  json.BeginObject();
  json.Key("id").Uint(u.ID);
  json.Key("name").String(u.Name);
  json.Key("email").String(u.Email);
  json.Key("created_at").TimeValue(u.CreatedAt);
  json.Key("updated_at").TimeValue(u.UpdatedAt);
  json.EndObject();
}

void BankAccountJson(JsonWriter& json, const BankAccount& a,
                     std::optional<double> current_balance) {
  json.BeginObject();
  json.Key("id").Uint(a.ID);
  json.Key("user_id").Uint(a.UserID);
  UserJson(json.Key("user"), a.User);
  json.Key("name").String(a.Name);
  json.Key("bank").String(a.Bank);
  json.Key("iban").String(a.IBAN);
  json.Key("balance").Number(a.Balance);
  if (current_balance) json.Key("current_balance").Number(*current_balance);
  json.Key("account_type").String(a.AccountType);
  json.Key("created_at").TimeValue(a.CreatedAt);
  json.Key("updated_at").TimeValue(a.UpdatedAt);
  json.EndObject();
}

void CategoryJson(JsonWriter& json, const Category& c) {
  json.BeginObject();
  json.Key("id").Uint(c.ID);
  json.Key("user_id").Uint(c.UserID);
  UserJson(json.Key("user"), c.User);
  json.Key("name").String(c.Name);
  json.Key("description").String(c.Description);
  json.Key("color").String(c.Color);
  json.Key("icon").String(c.Icon);
  json.Key("created_at").TimeValue(c.CreatedAt);
  json.Key("updated_at").TimeValue(c.UpdatedAt);
  json.EndObject();
}

// The related records appear only when loaded; the rule never is.
void TransactionJson(JsonWriter& json, const Transaction& t) {
  json.BeginObject();
  json.Key("id").Uint(t.ID);
  json.Key("user_id").Uint(t.UserID);
  UserJson(json.Key("user"), t.User);
  optionalId(json, "bank_account_id", t.BankAccountID);
  if (t.BankAccount) BankAccountJson(json.Key("bank_account"), *t.BankAccount);
  optionalId(json, "category_id", t.CategoryID);
  if (t.Category) CategoryJson(json.Key("category"), *t.Category);
  json.Key("amount").Number(t.Amount);
  json.Key("description").String(t.Description);
  json.Key("type").String(t.Type);
  json.Key("date").TimeValue(t.Date);
  json.Key("is_recurring").Bool(t.IsRecurring);
  optionalId(json, "recurrence_rule_id", t.RecurrenceRuleID);
  json.Key("created_at").TimeValue(t.CreatedAt);
  json.Key("updated_at").TimeValue(t.UpdatedAt);
  json.EndObject();
}

void TransferJson(JsonWriter& json, const Transfer& t) {
  json.BeginObject();
  json.Key("id").Uint(t.ID);
  json.Key("user_id").Uint(t.UserID);
  json.Key("from_account_id").Uint(t.FromAccountID);
  json.Key("to_account_id").Uint(t.ToAccountID);
  json.Key("amount").Number(t.Amount);
  json.Key("date").TimeValue(t.Date);
  json.Key("description").String(t.Description);
  json.Key("created_at").TimeValue(t.CreatedAt);
  json.Key("updated_at").TimeValue(t.UpdatedAt);
  json.EndObject();
}

void DepotJson(JsonWriter& json, const Depot& d) {
  json.BeginObject();
  json.Key("id").Uint(d.ID);
  json.Key("user_id").Uint(d.UserID);
  UserJson(json.Key("user"), d.User);
  json.Key("name").String(d.Name);
  json.Key("broker").String(d.Broker);
  json.Key("depot_number").String(d.DepotNumber);
  json.Key("total_value").Number(d.TotalValue);
  json.Key("created_at").TimeValue(d.CreatedAt);
  json.Key("updated_at").TimeValue(d.UpdatedAt);
  json.EndObject();
}

// The related records appear only when loaded.
void RecurrenceRuleJson(JsonWriter& json, const RecurrenceRule& r) {
  json.BeginObject();
  json.Key("id").Uint(r.ID);
  json.Key("user_id").Uint(r.UserID);
  UserJson(json.Key("user"), r.User);
  json.Key("amount").Number(r.Amount);
  json.Key("description").String(r.Description);
  optionalId(json, "category_id", r.CategoryID);
  if (r.Category) CategoryJson(json.Key("category"), *r.Category);
  json.Key("type").String(r.Type);
  optionalId(json, "bank_account_id", r.BankAccountID);
  if (r.BankAccount) BankAccountJson(json.Key("bank_account"), *r.BankAccount);
  json.Key("interval").String(r.Interval);
  json.Key("interval_count").Int(r.IntervalCount);
  json.Key("start_date").TimeValue(r.StartDate);
  json.Key("end_date");
  if (r.EndDate) {
    json.TimeValue(*r.EndDate);
  } else {
    json.Null();
  }
  optionalInt(json, "day_of_week", r.DayOfWeek);
  optionalInt(json, "day_of_month", r.DayOfMonth);
  json.Key("is_active").Bool(r.IsActive);
  json.Key("last_generated");
  if (r.LastGenerated) {
    json.TimeValue(*r.LastGenerated);
  } else {
    json.Null();
  }
  json.Key("created_at").TimeValue(r.CreatedAt);
  json.Key("updated_at").TimeValue(r.UpdatedAt);
  json.EndObject();
}

void CategoryRuleJson(JsonWriter& json, const CategoryRule& r) {
  json.BeginObject();
  json.Key("id").Uint(r.ID);
  json.Key("user_id").Uint(r.UserID);
  json.Key("category_id").Uint(r.CategoryID);
  json.Key("bank_account_id");
  if (r.BankAccountID) {
    json.Uint(*r.BankAccountID);
  } else {
    json.Null();
  }
  json.Key("pattern").String(r.Pattern);
  json.Key("created_at").TimeValue(r.CreatedAt);
  json.Key("updated_at").TimeValue(r.UpdatedAt);
  json.EndObject();
}

void BudgetJson(JsonWriter& json, const Budget& b) {
  json.BeginObject();
  json.Key("id").Uint(b.ID);
  json.Key("user_id").Uint(b.UserID);
  json.Key("category_id").Uint(b.CategoryID);
  json.Key("amount").Number(b.Amount);
  json.Key("created_at").TimeValue(b.CreatedAt);
  json.Key("updated_at").TimeValue(b.UpdatedAt);
  json.EndObject();
}

}  // namespace talerwerk::views
