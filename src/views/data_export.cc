// CSV written by hand: a handful of fields with one quoting rule, and the
// byte order mark and line ends that German spreadsheet programs expect.
#include "views/data_export.h"

#include <fmt/format.h>

#include <optional>

#include "views/json_writer.h"
#include "views/record_json.h"

namespace talerwerk::views {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader = "Datum;Beschreibung;Betrag;Typ;Kategorie;Konto;Regelmäßig";

std::string_view typeText(std::string_view type) {
  if (type == "income") return "Einnahme";
  if (type == "expense") return "Ausgabe";
  return type;
}

template <class R>
void list(JsonWriter& json, std::string_view key, const std::vector<R>& rows,
          void (*write)(JsonWriter&, const R&)) {
  json.Key(key).BeginArray();
  for (const R& row : rows) write(json, row);
  json.EndArray();
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvAmount(const Transaction& t) {
  return CsvMoney(t.Type == "income" ? t.Amount : -t.Amount);
}

std::string CsvMoney(double shown) {
  std::string text = fmt::format("{:.2f}", shown);
  // A figure that rounds to zero has no sign, as on the pages.
  if (text == "-0.00") text = "0.00";
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

std::string TransactionsCsv(const std::vector<Transaction>& rows,
                            const std::vector<TransferRow>& transfers) {
  std::string out(kBom);
  out += kHeader;
  out += "\r\n";
  auto next_transfer = transfers.begin();
  // The transfers dated at or after `date`, newest first.
  const auto transfersFrom = [&](const std::optional<Time>& date) {
    for (; next_transfer != transfers.end() && (!date || next_transfer->transfer.Date > *date);
         ++next_transfer) {
      const Transfer& t = next_transfer->transfer;
      out += FormatDayMonthYear(t.Date);
      out += ';';
      out += CsvField(t.Description);
      out += ';';
      out += CsvMoney(t.Amount);
      out += ";Umbuchung;;";
      out += CsvField(TransferAccountsText(*next_transfer));
      out += ";nein\r\n";
    }
  };
  for (const Transaction& t : rows) {
    transfersFrom(t.Date);
    out += FormatDayMonthYear(t.Date);
    out += ';';
    out += CsvField(t.Description);
    out += ';';
    out += CsvAmount(t);
    out += ';';
    out += CsvField(typeText(t.Type));
    out += ';';
    out += CsvField(t.Category ? t.Category->Name : "");
    out += ';';
    out += CsvField(t.BankAccount ? t.BankAccount->Name : "");
    out += ';';
    out += t.IsRecurring ? "ja" : "nein";
    out += "\r\n";
  }
  transfersFrom(std::nullopt);
  return out;
}

std::string ExportJson(const ExportData& data) {
  JsonWriter json;
  json.BeginObject();
  UserJson(json.Key("user"), data.user);
  list(json, "categories", data.categories, &CategoryJson);
  list(json, "category_rules", data.category_rules, &CategoryRuleJson);
  list(json, "budgets", data.budgets, &BudgetJson);
  json.Key("bank_accounts").BeginArray();
  for (const BankAccount& a : data.bank_accounts) {
    const auto current = data.current_balances.find(a.ID);
    BankAccountJson(json, a, current == data.current_balances.end() ? a.Balance : current->second);
  }
  json.EndArray();
  list(json, "depots", data.depots, &DepotJson);
  list(json, "recurrence_rules", data.recurrence_rules, &RecurrenceRuleJson);
  list(json, "transactions", data.transactions, &TransactionJson);
  list(json, "transfers", data.transfers, &TransferJson);
  json.EndObject();
  return json.Take();
}

}  // namespace talerwerk::views
