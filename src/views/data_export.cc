// CSV written by hand: a handful of fields with one quoting rule, and the
// byte order mark and line ends that German spreadsheet programs expect.
#include "views/data_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "models/record_fields.h"
#include "views/json_writer.h"
#include "views/record_json.h"

namespace talerwerk::views {
namespace {

// U+FEFF in UTF-8. It works only as the very first bytes of the file, where it tells a spreadsheet
// to read umlauts as UTF-8.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

using TransactionFields = RecordFields<Transaction>;

// The exported columns of a transaction in the file's order, as indexes into
// the descriptor first: a sanitizer build cannot compare addresses in a
// constant expression, so the completeness check runs on the indexes.
constexpr auto kCsvColumnIndexes = [] {
  // Position 0 marks a field that is not exported. The count becomes the array's size, so it has
  // to be a constant.
  constexpr auto exported = std::ranges::count_if(
      TransactionFields::fields, [](const auto& field) { return field.csv.position != 0; });
  // One past the last real index, so a slot that still holds it was never filled.
  constexpr auto unset = TransactionFields::fields.size();
  std::array<std::size_t, exported> indexes{};
  indexes.fill(unset);
  for (std::size_t i = 0; i < TransactionFields::fields.size(); ++i) {
    const auto position = TransactionFields::fields[i].csv.position;
    // Positions count from 1: position 3 fills slot 2. A position above the number of exported
    // fields makes at() throw, which a constant expression cannot do, so the build stops.
    if (position != 0) indexes.at(position - 1) = i;
  }
  return indexes;
}();
// There are as many exported fields as slots, so a duplicate always leaves a gap: positions 1, 2,
// 2 fill slots 0 and 1 and leave slot 2 unset.
static_assert(std::ranges::none_of(kCsvColumnIndexes,
                                   [](std::size_t i) {
                                     return i == TransactionFields::fields.size();
                                   }),
              "the CSV positions are 1 to the number of exported columns, each once");

// The same columns as pointers, in file order, so that the header and the rows are written from
// one list and cannot drift apart.
constexpr auto kCsvColumns = [] {
  std::array<const Field<Transaction>*, kCsvColumnIndexes.size()> columns{};
  for (std::size_t i = 0; i < columns.size(); ++i)
    columns[i] = &TransactionFields::fields[kCsvColumnIndexes[i]];
  return columns;
}();

const std::string& csvHeader() {
  // Built on the first call and kept. The headers go in without CsvField, so one that holds ";" or
  // a quote would break the line.
  static const std::string header = [] {
    std::string text;
    for (const auto* field : kCsvColumns) {
      if (!text.empty()) text += ';';
      text += field->csv.header;
    }
    return text;
  }();
  return header;
}

// The same words as TransactionTypeText on the dashboard page; a new type has to be added in both.
std::string_view typeText(std::string_view type) {
  if (type == "income") return "Einnahme";
  if (type == "expense") return "Ausgabe";
  return type;
}

bool looksLikeFormula(std::string_view text) {
  // The empty check comes first because front() on an empty view is undefined.
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// A column's value as its type writes it.
template <class T>
std::string csvValue(const T& value) {
  // The branch is chosen at compile time by the member's exact type. Every double is written as
  // money with two decimals, and bool needs its own branch because fmt would write "true".
  if constexpr (std::is_same_v<T, std::string>) {
    return CsvField(value);
  } else if constexpr (std::is_same_v<T, Time>) {
    return FormatDayMonthYear(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "ja" : "nein";
  } else if constexpr (std::is_same_v<T, double>) {
    return CsvMoney(value);
  } else if constexpr (requires { value.has_value(); }) {
    // An unset optional becomes an empty field; a set one goes through csvValue again, so an
    // optional text is still quoted when needed.
    return value ? csvValue(*value) : std::string();
  } else {
    return fmt::format("{}", value);
  }
}

}  // namespace

std::string CsvField(std::string_view text) {
  const bool formula = looksLikeFormula(text);
  // Nothing to quote: "-5" as a text becomes '-5, and "Miete" stays as it is.
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
    return formula ? "'" + std::string(text) : std::string(text);
  }
  // The apostrophe goes inside the quotes, so it is the first character of the field once the file
  // is read: the text =1;2 is written as "'=1;2".
  std::string out = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvAmount(const Transaction& t) {
  // Negating a zero expense gives -0.0, which CsvMoney writes without its sign.
  return CsvMoney(t.Type == "income" ? t.Amount : -t.Amount);
}

std::string CsvMoney(double shown) {
  // fmt writes a point here whatever the locale, so the replacement below can rely on it: 1234.5
  // becomes "1234.50", then "1234,50"; -0.004 becomes "-0.00", then "0,00".
  std::string text = fmt::format("{:.2f}", shown);
  // A figure that rounds to zero has no sign, as on the pages.
  if (text == "-0.00") text = "0.00";
  // An infinity or a NaN has no point, hence the check.
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

void TransactionsCsvStream::Head(std::string& out) {
  out += kBom;
  out += csvHeader();
  out += "\r\n";
}

// The transfers dated after `date` (all that are left when it is null),
// newest first.
void TransactionsCsvStream::transfersFrom(std::string& out, const Time* date) {
  // One step of a merge of two lists sorted newest first. next_ only moves forward, so each
  // transfer is written once. With transfers of 5 and 1 March, a row of 3 March lets out the first
  // and holds the second. The strict > keeps a transfer of the same instant behind the row. The
  // null test must come before the dereference.
  for (; next_ < transfers_.size() && (date == nullptr || transfers_[next_].transfer.Date > *date);
       ++next_) {
    const Transfer& t = transfers_[next_].transfer;
    out += FormatDayMonthYear(t.Date);
    out += ';';
    out += CsvField(t.Description);
    out += ';';
    out += CsvMoney(t.Amount);
    // This line is spelled out by hand with seven fields, the fifth left empty, and does not
    // follow kCsvColumns. When a CSV position changes, it must change too.
    out += ";Umbuchung;;";
    out += CsvField(TransferAccountsText(transfers_[next_]));
    out += ";nein\r\n";
  }
}

void TransactionsCsvStream::Row(std::string& out, const Transaction& t, std::string_view category,
                                std::string_view account) {
  // Newer transfers go out before the row itself, which is why rows must arrive newest first.
  transfersFrom(out, &t.Date);
  for (const auto* field : kCsvColumns) {
    if (field != kCsvColumns.front()) out += ';';
    switch (field->csv.as) {
      case CsvAs::Value:
        // The descriptor keeps a pointer to the member in a variant; visiting it gives the value
        // its real type, which picks the branch in csvValue.
        std::visit([&](auto member) { out += csvValue(t.*member); }, field->member);
        break;
      case CsvAs::TypeWord:
        std::visit(
            [&](auto member) {
              // The lambda is compiled for every member type, but typeText takes only text;
              // without this test the other types would not build.
              if constexpr (std::is_same_v<std::remove_cvref_t<decltype(t.*member)>, std::string>) {
                out += CsvField(typeText(t.*member));
              }
            },
            field->member);
        break;
      case CsvAs::SignedAmount:
        // Reads Type and Amount from the transaction itself, whatever member the field names.
        out += CsvAmount(t);
        break;
      case CsvAs::ReferenceName:
        // Writes the name, not the stored id. Any reference other than category_id gets the
        // account's name, so a third kind of reference needs its own case.
        out += CsvField(field->column == "category_id" ? category : account);
        break;
    }
  }
  out += "\r\n";
}

void TransactionsCsvStream::End(std::string& out) {
  // Writes the transfers no row has let out: those as old as the last row or older, or all of them
  // when there were no rows.
  transfersFrom(out, nullptr);
}

std::string TransactionsCsv(const std::vector<TransactionView>& rows,
                            const std::vector<TransferRow>& transfers) {
  TransactionsCsvStream csv(transfers);
  std::string out;
  csv.Head(out);
  for (const TransactionView& t : rows) {
    // A missing category or account becomes an empty name and so an empty field, which keeps the
    // number of columns.
    csv.Row(out, t.row, t.category ? std::string_view(t.category->Name) : "",
            t.account ? std::string_view(t.account->Name) : "");
  }
  csv.End(out);
  return out;
}

void ExportJsonStream::Begin(std::string& out, const User& user) {
  // The object stays open until End. As the user is always its first member, List can start with a
  // comma without checking.
  out += "{\"user\":";
  JsonWriter json(out);
  UserJson(json, user);
}

void ExportJsonStream::List(std::string& out, std::string_view key) {
  // A list is closed by whatever follows it, the next List or End, so callers never close one
  // themselves.
  if (in_list_) out += ']';
  out += ',';
  AppendJsonString(out, key);
  out += ":[";
  in_list_ = true;
  first_ = true;
}

// The next record of the list after its comma, written by `write` straight
// onto the piece.
void ExportJsonStream::append(std::string& out, const std::function<void(JsonWriter&)>& write) {
  // Each record gets a fresh JsonWriter that knows nothing of the one before, so the comma between
  // records is kept here in first_.
  if (!first_) out += ',';
  first_ = false;
  JsonWriter json(out);
  write(json);
}

// Every Record belongs after a List; before one, the record would land outside any array.
void ExportJsonStream::Record(std::string& out, const Category& r) {
  append(out, [&](JsonWriter& json) { CategoryJson(json, r); });
}
// The current balance is passed separately because it is not taken from the account record.
void ExportJsonStream::Record(std::string& out, const BankAccount& r, double current_balance) {
  append(out, [&](JsonWriter& json) { BankAccountJson(json, r, current_balance); });
}
void ExportJsonStream::Record(std::string& out, const Depot& r) {
  append(out, [&](JsonWriter& json) { DepotJson(json, r); });
}
void ExportJsonStream::Record(std::string& out, const RecurrenceRule& r) {
  append(out, [&](JsonWriter& json) { RecurrenceRuleJson(json, r); });
}
void ExportJsonStream::Record(std::string& out, const Transaction& r) {
  append(out, [&](JsonWriter& json) { TransactionJson(json, r); });
}
void ExportJsonStream::Record(std::string& out, const Transfer& r) {
  append(out, [&](JsonWriter& json) { TransferJson(json, r); });
}

void ExportJsonStream::Record(std::string& out, const CategoryRule& r) {
  append(out, [&](JsonWriter& json) { CategoryRuleJson(json, r); });
}
void ExportJsonStream::Record(std::string& out, const Budget& r) {
  append(out, [&](JsonWriter& json) { BudgetJson(json, r); });
}

void ExportJsonStream::End(std::string& out) {
  // Without any list there is no bracket to close, and the document is just the user.
  if (in_list_) out += ']';
  in_list_ = false;
  out += '}';
}

std::string ExportJson(const ExportData& data) {
  ExportJsonStream json;
  std::string out;
  json.Begin(out, data.user);
  json.List(out, "categories");
  for (const Category& c : data.categories) json.Record(out, c);
  json.List(out, "category_rules");
  for (const CategoryRule& r : data.category_rules) json.Record(out, r);
  json.List(out, "budgets");
  for (const Budget& b : data.budgets) json.Record(out, b);
  json.List(out, "bank_accounts");
  for (const BankAccount& a : data.bank_accounts) {
    const auto current = data.current_balances.find(a.ID);
    // An account missing from the map is written with its stored balance as the current one.
    json.Record(out, a, current == data.current_balances.end() ? a.Balance : current->second);
  }
  json.List(out, "depots");
  for (const Depot& d : data.depots) json.Record(out, d);
  json.List(out, "recurrence_rules");
  for (const RecurrenceRule& r : data.recurrence_rules) json.Record(out, r);
  json.List(out, "transactions");
  for (const Transaction& t : data.transactions) json.Record(out, t);
  json.List(out, "transfers");
  for (const Transfer& t : data.transfers) json.Record(out, t);
  json.End(out);
  return out;
}

}  // namespace talerwerk::views
