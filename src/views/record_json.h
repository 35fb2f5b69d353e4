#pragma once
// The JSON form of each stored record, shared by the dashboard document and
// the data export. The password hash is never written; related records only
// when loaded.

#include <optional>

#include "models/records.h"
#include "models/sorting_records.h"
#include "views/json_writer.h"

namespace talerwerk::views {

void UserJson(JsonWriter& json, const User& u);
void CategoryJson(JsonWriter& json, const Category& c);
// `current_balance`, when given, follows `balance` (the export's accounts).
void BankAccountJson(JsonWriter& json, const BankAccount& a,
                     std::optional<double> current_balance = std::nullopt);
void DepotJson(JsonWriter& json, const Depot& d);
void RecurrenceRuleJson(JsonWriter& json, const RecurrenceRule& r);
void TransactionJson(JsonWriter& json, const Transaction& t);
// With the category and bank account, where the view holds them.
void RecurrenceRuleJson(JsonWriter& json, const RecurrenceRuleView& r);
void TransactionJson(JsonWriter& json, const TransactionView& t);
void TransferJson(JsonWriter& json, const Transfer& t);
void CategoryRuleJson(JsonWriter& json, const CategoryRule& r);
void BudgetJson(JsonWriter& json, const Budget& b);

}  // namespace talerwerk::views
