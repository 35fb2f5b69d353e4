#include "views/record_json.h"

#include <optional>
#include <string_view>
#include <variant>

#include "models/record_fields.h"

namespace talerwerk::views {
namespace {

void value(JsonWriter& json, const std::string& v) {
  json.String(v);
}
void value(JsonWriter& json, uint64_t v) {
  json.Uint(v);
}
void value(JsonWriter& json, int64_t v) {
  json.Int(v);
}
void value(JsonWriter& json, double v) {
  json.Number(v);
}
void value(JsonWriter& json, bool v) {
  json.Bool(v);
}
void value(JsonWriter& json, const Time& v) {
  json.TimeValue(v);
}
template <class T>
void value(JsonWriter& json, const std::optional<T>& v) {
  if (v) {
    value(json, *v);
  } else {
    json.Null();
  }
}

// The "user" object every owned record's JSON has carried: never loaded, so
// always the empty user. Kept, so the export's bytes stay as they were;
// written once, as the export repeats it for every record.
void UserJsonOnce(JsonWriter& json);

// `id`, then every column of the record's descriptor under its name, in
// table order; `after(column)` may add keys behind a column.
template <class R, class After>
void recordJson(JsonWriter& json, const R& record, const After& after) {
  json.BeginObject();
  json.Key("id").Uint(record.ID);
  for (const Field<R>& field : RecordFields<R>::fields) {
    if (!field.in_json) continue;
    json.Key(field.column);
    std::visit([&](auto member) { value(json, record.*member); }, field.member);
    after(field.column);
  }
  json.EndObject();
}

// Behind `user_id`, the owner, as every owned record's JSON has it.
template <class R>
void ownedJson(JsonWriter& json, const R& record, const auto& after) {
  recordJson(json, record, [&](std::string_view column) {
    if (column == "user_id") UserJsonOnce(json.Key("user"));
    after(column);
  });
}

constexpr auto kNothing = [](std::string_view) {};

void UserJsonOnce(JsonWriter& json) {
  static const std::string never_loaded = [] {
    JsonWriter user;
    UserJson(user, User{});
    return user.Take();
  }();
  json.Raw(never_loaded);
}

}  // namespace

// The password hash never (its field is out of the JSON).
void UserJson(JsonWriter& json, const User& u) {
  recordJson(json, u, kNothing);
}

void BankAccountJson(JsonWriter& json, const BankAccount& a,
                     std::optional<double> current_balance) {
  ownedJson(json, a, [&](std::string_view column) {
    if (column == "balance" && current_balance)
      json.Key("current_balance").Number(*current_balance);
  });
}

void CategoryJson(JsonWriter& json, const Category& c) {
  ownedJson(json, c, kNothing);
}

namespace {

// A transaction's or rule's JSON with the related records the view holds
// (each after its id); a transaction's rule never appears.
template <class View>
void referencingJson(JsonWriter& json, const View& view) {
  ownedJson(json, view.row, [&](std::string_view column) {
    if (column == "bank_account_id" && view.account) {
      BankAccountJson(json.Key("bank_account"), *view.account);
    }
    if (column == "category_id" && view.category) {
      CategoryJson(json.Key("category"), *view.category);
    }
  });
}

}  // namespace

void TransactionJson(JsonWriter& json, const Transaction& t) {
  ownedJson(json, t, kNothing);
}

void TransactionJson(JsonWriter& json, const TransactionView& view) {
  referencingJson(json, view);
}

// A transfer's JSON has never carried the owner object.
void TransferJson(JsonWriter& json, const Transfer& t) {
  recordJson(json, t, kNothing);
}

void DepotJson(JsonWriter& json, const Depot& d) {
  ownedJson(json, d, kNothing);
}

void RecurrenceRuleJson(JsonWriter& json, const RecurrenceRule& r) {
  ownedJson(json, r, kNothing);
}

void RecurrenceRuleJson(JsonWriter& json, const RecurrenceRuleView& view) {
  referencingJson(json, view);
}

// Neither has ever carried the owner object.
void CategoryRuleJson(JsonWriter& json, const CategoryRule& r) {
  recordJson(json, r, kNothing);
}

void BudgetJson(JsonWriter& json, const Budget& b) {
  recordJson(json, b, kNothing);
}

}  // namespace talerwerk::views
