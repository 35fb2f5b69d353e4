#pragma once
// One descriptor per stored record: its table, and each column (other than
// `id`) with the member that holds it and its SQL type, constraints and
// default. The schema's columns, the binding and reading of rows, the JSON
// export and the CSV export all come from these lists; a column's JSON key
// is its name. A new column is one line here, plus its form or page where it
// is shown.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/records.h"
#include "models/sorting_records.h"
#include "models/time.h"

namespace talerwerk {

// A record member; its type decides how it is bound, read and written.
template <class R>
using Member = std::variant<std::string R::*, uint64_t R::*, std::optional<uint64_t> R::*,
                            int64_t R::*, std::optional<int64_t> R::*, double R::*, bool R::*,
                            Time R::*, std::optional<Time> R::*>;

// How an exported column is written in the CSV file: its value as its type
// gives it (a date as day.month.year, a text quoted where needed, a flag as
// "ja"/"nein"), the type's German word, the amount signed by the type, or
// the name of the row a reference points to.
enum class CsvAs { Value, TypeWord, SignedAmount, ReferenceName };

// A column's place in the CSV file (from 1; 0: not exported) and its header.
struct CsvColumn {
  int position = 0;
  std::string_view header;
  CsvAs as = CsvAs::Value;
};

template <class R>
struct Field {
  std::string_view column;
  Member<R> member;
  std::string_view definition;  // "text NOT NULL", "real DEFAULT 0", ...
  bool in_json = true;          // false: never in a JSON answer or file (the password hash)
  CsvColumn csv{};
  std::string_view form{};  // the edit dialog's field that shows the column (none: empty)
};

// Every record's `id` column.
inline constexpr std::string_view kIdDefinition = "integer PRIMARY KEY AUTOINCREMENT";

template <class R>
struct RecordFields;

template <>
struct RecordFields<User> {
  static constexpr std::string_view table = "users";
  static constexpr std::array<Field<User>, 5> fields{{
      {"name", &User::Name, "text NOT NULL"},
      {"email", &User::Email, "text NOT NULL"},
      {"password_hash", &User::PasswordHash, "text NOT NULL", false},
      {"created_at", &User::CreatedAt, "datetime"},
      {"updated_at", &User::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<Category> {
  static constexpr std::string_view table = "categories";
  static constexpr std::array<Field<Category>, 7> fields{{
      {"user_id", &Category::UserID, "integer NOT NULL"},
      {"name", &Category::Name, "text NOT NULL"},
      {"description", &Category::Description, "text"},
      {"color", &Category::Color, R"(text DEFAULT "#6B7280")"},
      {"icon", &Category::Icon, R"(text DEFAULT "💰")"},
      {"created_at", &Category::CreatedAt, "datetime"},
      {"updated_at", &Category::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<BankAccount> {
  static constexpr std::string_view table = "bank_accounts";
  static constexpr std::array<Field<BankAccount>, 8> fields{{
      {"user_id", &BankAccount::UserID, "integer NOT NULL"},
      {"name", &BankAccount::Name, "text NOT NULL"},
      {"bank", &BankAccount::Bank, "text NOT NULL"},
      {"iban", &BankAccount::IBAN, "text"},
      {"balance", &BankAccount::Balance, "real DEFAULT 0"},
      {"account_type", &BankAccount::AccountType, "text NOT NULL"},
      {"created_at", &BankAccount::CreatedAt, "datetime"},
      {"updated_at", &BankAccount::UpdatedAt, "datetime"},
  }};
};

// clang-format off
template <>
struct RecordFields<RecurrenceRule> {
  static constexpr std::string_view table = "recurrence_rules";
  static constexpr std::array<Field<RecurrenceRule>, 16> fields{{
      {"user_id", &RecurrenceRule::UserID, "integer NOT NULL"},
      {"amount", &RecurrenceRule::Amount, "real NOT NULL", true, {}, "amount"},
      {"description", &RecurrenceRule::Description, "text NOT NULL", true, {}, "description"},
      {"category_id", &RecurrenceRule::CategoryID, "integer", true, {}, "category_id"},
      {"type", &RecurrenceRule::Type, "text NOT NULL", true, {}, "type"},
      {"bank_account_id", &RecurrenceRule::BankAccountID, "integer", true, {}, "bank_account_id"},
      {"interval", &RecurrenceRule::Interval, "text NOT NULL", true, {}, "interval"},
      {"interval_count", &RecurrenceRule::IntervalCount, "integer DEFAULT 1", true, {}, "interval_count"},
      {"start_date", &RecurrenceRule::StartDate, "datetime NOT NULL", true, {}, "start_date"},
      {"end_date", &RecurrenceRule::EndDate, "datetime", true, {}, "end_date"},
      {"day_of_week", &RecurrenceRule::DayOfWeek, "integer", true, {}, "day_of_week"},
      {"day_of_month", &RecurrenceRule::DayOfMonth, "integer", true, {}, "day_of_month"},
      {"is_active", &RecurrenceRule::IsActive, "numeric DEFAULT true"},
      {"last_generated", &RecurrenceRule::LastGenerated, "datetime"},
      {"created_at", &RecurrenceRule::CreatedAt, "datetime"},
      {"updated_at", &RecurrenceRule::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<Transaction> {
  static constexpr std::string_view table = "transactions";
  static constexpr std::array<Field<Transaction>, 11> fields{{
      {"user_id", &Transaction::UserID, "integer NOT NULL"},
      {"bank_account_id", &Transaction::BankAccountID, "integer", true, {6, "Konto", CsvAs::ReferenceName}, "bank_account_id"},
      {"category_id", &Transaction::CategoryID, "integer", true, {5, "Kategorie", CsvAs::ReferenceName}, "category_id"},
      {"amount", &Transaction::Amount, "real NOT NULL", true, {3, "Betrag", CsvAs::SignedAmount}, "amount"},
      {"description", &Transaction::Description, "text NOT NULL", true, {2, "Beschreibung"}, "description"},
      {"type", &Transaction::Type, "text NOT NULL", true, {4, "Typ", CsvAs::TypeWord}, "type"},
      {"date", &Transaction::Date, "datetime NOT NULL", true, {1, "Datum"}, "date"},
      {"is_recurring", &Transaction::IsRecurring, "numeric DEFAULT false", true, {7, "Regelmäßig"}},
      {"recurrence_rule_id", &Transaction::RecurrenceRuleID, "integer"},
      {"created_at", &Transaction::CreatedAt, "datetime"},
      {"updated_at", &Transaction::UpdatedAt, "datetime"},
  }};
};
// clang-format on

template <>
struct RecordFields<Depot> {
  static constexpr std::string_view table = "depots";
  static constexpr std::array<Field<Depot>, 7> fields{{
      {"user_id", &Depot::UserID, "integer NOT NULL"},
      {"name", &Depot::Name, "text NOT NULL"},
      {"broker", &Depot::Broker, "text NOT NULL"},
      {"depot_number", &Depot::DepotNumber, "text"},
      {"total_value", &Depot::TotalValue, "real DEFAULT 0"},
      {"created_at", &Depot::CreatedAt, "datetime"},
      {"updated_at", &Depot::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<Transfer> {
  static constexpr std::string_view table = "transfers";
  static constexpr std::array<Field<Transfer>, 8> fields{{
      {"user_id", &Transfer::UserID, "integer NOT NULL"},
      {"from_account_id", &Transfer::FromAccountID, "integer NOT NULL"},
      {"to_account_id", &Transfer::ToAccountID, "integer NOT NULL"},
      {"amount", &Transfer::Amount, "real NOT NULL"},
      {"date", &Transfer::Date, "datetime NOT NULL"},
      {"description", &Transfer::Description, "text"},
      {"created_at", &Transfer::CreatedAt, "datetime"},
      {"updated_at", &Transfer::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<CategoryRule> {
  static constexpr std::string_view table = "category_rules";
  static constexpr std::array<Field<CategoryRule>, 6> fields{{
      {"user_id", &CategoryRule::UserID, "integer NOT NULL"},
      {"category_id", &CategoryRule::CategoryID, "integer NOT NULL"},
      {"bank_account_id", &CategoryRule::BankAccountID, "integer"},
      {"pattern", &CategoryRule::Pattern, "text NOT NULL"},
      {"created_at", &CategoryRule::CreatedAt, "datetime"},
      {"updated_at", &CategoryRule::UpdatedAt, "datetime"},
  }};
};

template <>
struct RecordFields<Budget> {
  static constexpr std::string_view table = "budgets";
  static constexpr std::array<Field<Budget>, 5> fields{{
      {"user_id", &Budget::UserID, "integer NOT NULL"},
      {"category_id", &Budget::CategoryID, "integer NOT NULL"},
      {"amount", &Budget::Amount, "real NOT NULL"},
      {"created_at", &Budget::CreatedAt, "datetime"},
      {"updated_at", &Budget::UpdatedAt, "datetime"},
  }};
};

}  // namespace talerwerk
