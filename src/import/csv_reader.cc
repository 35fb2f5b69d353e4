// Our own CSV reading: the libraries in Debian split records, but bank
// exports also need the header found below a preamble, the separator
// guessed, Windows-1252 converted and German numbers and dates read.
#include "import/csv_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/bank_numbers.h"
#include "models/text.h"

namespace talerwerk::import {
namespace {

using Record = std::vector<std::string>;

// More fields than this in one line is no bank export; the bound keeps a
// hostile file of separators from growing one record without end.
constexpr std::size_t kMaxFields = 1000;

// Reads text as records of fields, one at a time. A quoted field runs to the
// quote that is not doubled and may hold separators and line ends; text
// after its closing quote belongs to the same field. Lines end with CR LF,
// LF or CR.
class RecordReader {
 public:
  RecordReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

  // The next record; false at the end of the text or on a line with too
  // many fields (then `overlong` is set).
  bool Next(Record& record) {
    record.clear();
    if (at_ >= text_.size()) return false;
    std::string field;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"' && field.empty()) {
        quoted(field);
      } else if (c == separator_) {
        record.push_back(std::move(field));
        field.clear();
        ++at_;
        if (record.size() >= kMaxFields) {
          overlong = true;
          return false;
        }
      } else if (c == '\n' || c == '\r') {
        at_ += (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ? 2 : 1;
        break;
      } else {
        field += c;
        ++at_;
      }
    }
    if (!field.empty() || !record.empty()) record.push_back(std::move(field));
    return true;
  }

  bool overlong = false;

 private:
  void quoted(std::string& field) {
    ++at_;
    while (at_ < text_.size()) {
      if (text_[at_] == '"') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          field += '"';
          at_ += 2;
          continue;
        }
        ++at_;
        return;
      }
      field += text_[at_++];
    }
  }

  std::string_view text_;
  char separator_;
  std::size_t at_ = 0;
};

// The column names, as written by the banks; compared in NormalHeader form.
constexpr std::array<std::string_view, 13> kDateNames = {"Buchungstag",
                                                         "Buchungsdatum",
                                                         "Buchung",
                                                         "Booking Date",
                                                         "Datum",
                                                         "Date",
                                                         "Valutadatum",
                                                         "Valuta",
                                                         "Wertstellung",
                                                         "Wertstellungsdatum",
                                                         "Wertstellung (Valuta)",
                                                         "Wert",
                                                         "Value Date"};
constexpr std::array<std::string_view, 3> kAmountNames = {"Betrag", "Umsatz", "Amount"};
constexpr std::array<std::string_view, 2> kDebitNames = {"Soll", "Ausgang"};
constexpr std::array<std::string_view, 2> kCreditNames = {"Haben", "Eingang"};
constexpr std::array<std::string_view, 2> kDirectionNames = {"Soll/Haben", "S/H"};
constexpr std::array<std::string_view, 2> kCurrencyNames = {"Währung", "Currency"};
constexpr std::array<std::string_view, 2> kStatusNames = {"Status", "Info"};
// "Zahlungsempfänger" and "Zahlungspflichtiger" stand between the fifth and
// the sixth: one place in the order, the column chosen by the direction.
constexpr std::array<std::string_view, 5> kCounterpartyNamesBefore = {
    "Auftraggeber/Empfänger", "Begünstigter/Zahlungspflichtiger", "Begünstigter / Auftraggeber",
    "Auftraggeber / Begünstigter", "Name Zahlungsbeteiligter"};
constexpr std::array<std::string_view, 4> kCounterpartyNamesAfter = {"Partner Name", "Payee",
                                                                     "Name", "Empfänger"};
constexpr std::array<std::string_view, 3> kPurposeNames = {"Verwendungszweck", "Payment Reference",
                                                           "Beschreibung"};
constexpr std::array<std::string_view, 4> kKindNames = {"Buchungstext", "Vorgang", "Umsatzart",
                                                        "Type"};
// The first cells of the lines after the entries that give balances and sums.
constexpr std::array<std::string_view, 7> kBalanceNames = {
    "Kontostand", "Alter Kontostand", "Neuer Kontostand", "Saldo", "Anfangssaldo", "Endsaldo",
    "Summe"};
// What a status cell holds for a row the bank has not booked yet.
constexpr std::array<std::string_view, 4> kPendingMarks = {"vorgemerkt", "offen", "pending",
                                                           "nicht gebucht"};

// The texts imports read before the counterparty was kept, compared as the
// header's cell trimmed of blanks, as they were then.
constexpr std::array<std::string_view, 3> kEarlierTextNames = {"Verwendungszweck", "Buchungstext",
                                                               "Beschreibung"};
constexpr std::array<std::string_view, 3> kEarlierCounterpartyNames = {
    "Name", "Auftraggeber / Begünstigter", "Empfänger"};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

using Header = std::vector<std::string>;  // the cells in NormalHeader form

template <std::size_t N>
std::optional<std::size_t> column(const Header& header,
                                  const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    const std::string wanted = NormalHeader(name);
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == wanted) return i;
    }
  }
  return std::nullopt;
}

// "betrag", "betrag (eur)", "umsatz in €": an amount name, alone or with the
// euro as its currency. A column in another currency names no amount.
bool isAmountHeader(std::string_view cell, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const std::string base = NormalHeader(name);
    if (!cell.starts_with(base)) continue;
    std::string_view rest = cell.substr(base.size());
    if (rest.empty()) return true;
    if (rest.starts_with(" ")) rest.remove_prefix(1);
    if (rest.starts_with("in ")) {
      rest.remove_prefix(3);
    } else if (rest.starts_with("(") && rest.ends_with(")")) {
      rest = rest.substr(1, rest.size() - 2);
    } else {
      continue;
    }
    if (rest == "eur" || rest == "\u20AC") return true;
  }
  return false;
}

std::optional<std::size_t> amountColumn(const Header& header,
                                        std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (isAmountHeader(header[i], std::span(&name, 1))) return i;
    }
  }
  return std::nullopt;
}

// The columns of a pair that occurs whole ("Soll" with "Haben").
std::optional<std::pair<std::size_t, std::size_t>> debitCreditColumns(const Header& header) {
  for (std::size_t k = 0; k < kDebitNames.size(); ++k) {
    const auto debit = amountColumn(header, std::span(&kDebitNames[k], 1));
    const auto credit = amountColumn(header, std::span(&kCreditNames[k], 1));
    if (debit && credit) return std::pair{*debit, *credit};
  }
  return std::nullopt;
}

struct Columns {
  std::size_t date = 0;
  std::optional<std::size_t> amount{};
  std::optional<std::pair<std::size_t, std::size_t>> debit_credit{};
  std::optional<std::size_t> direction{}, currency{}, status{};
  std::optional<std::size_t> counterparty{}, payee{}, payer{}, purpose{}, kind{};
  std::optional<std::size_t> earlier_text{}, earlier_counterparty{};
};

std::optional<std::size_t> exactColumn(const Record& record,
                                       std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    for (std::size_t i = 0; i < record.size(); ++i) {
      if (TrimBlanks(record[i]) == name) return i;
    }
  }
  return std::nullopt;
}

std::optional<Columns> headerColumns(const Record& record) {
  Header header;
  header.reserve(record.size());
  for (const std::string& cell : record) header.push_back(NormalHeader(cell));

  const auto date = column(header, kDateNames);
  const auto amount = amountColumn(header, kAmountNames);
  const auto debit_credit = debitCreditColumns(header);
  if (!date || (!amount && !debit_credit)) return std::nullopt;

  Columns c{.date = *date, .amount = amount, .debit_credit = debit_credit};
  c.direction = column(header, kDirectionNames);
  // Of two currency columns (ING: one after the balance, one after the
  // amount) the one right after the amount.
  const std::size_t last_amount = amount ? *amount : debit_credit->second;
  const std::string currency_name = NormalHeader(kCurrencyNames[0]);
  const std::string currency_name_en = NormalHeader(kCurrencyNames[1]);
  if (last_amount + 1 < header.size() &&
      (header[last_amount + 1] == currency_name || header[last_amount + 1] == currency_name_en)) {
    c.currency = last_amount + 1;
  } else {
    c.currency = column(header, kCurrencyNames);
  }
  c.status = column(header, kStatusNames);
  c.counterparty = column(header, kCounterpartyNamesBefore);
  if (!c.counterparty) {
    c.payee = column(header, std::array<std::string_view, 1>{"Zahlungsempfänger"});
    c.payer = column(header, std::array<std::string_view, 1>{"Zahlungspflichtiger"});
    if (!c.payee && !c.payer) c.counterparty = column(header, kCounterpartyNamesAfter);
  }
  c.purpose = column(header, kPurposeNames);
  c.kind = column(header, kKindNames);
  c.earlier_text = exactColumn(record, kEarlierTextNames);
  c.earlier_counterparty = exactColumn(record, kEarlierCounterpartyNames);
  return c;
}

bool blank(const Record& record) {
  for (const std::string& field : record) {
    if (!TrimBlanks(field).empty()) return false;
  }
  return true;
}

std::string_view cell(const Record& record, std::optional<std::size_t> at) {
  if (!at || *at >= record.size()) return {};
  return TrimBlanks(record[*at]);
}

bool containsIgnoreCase(std::string_view text, std::string_view part) {
  return AsciiLowered(text).find(part) != std::string::npos;
}

// A balance or sum line: one of its first two filled cells names one
// ("Kontostand;30.11.2025;...", "30.11.2025;;;Endsaldo;...").
bool balanceLine(const Record& record) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> normal;
    for (std::string_view name : kBalanceNames) {
      normal.push_back(NormalHeader(name));
      normal.push_back(NormalHeader(name) + ":");
    }
    return normal;
  }();
  int filled = 0;
  for (const std::string& field : record) {
    if (TrimBlanks(field).empty()) continue;
    if (std::ranges::find(names, NormalHeader(field)) != names.end()) return true;
    if (++filled == 2) break;
  }
  return false;
}

bool pending(const Record& record, const Columns& c) {
  if (EqualsIgnoreCase(cell(record, c.date), "offen")) return true;
  const std::string_view status = cell(record, c.status);
  for (std::string_view mark : kPendingMarks) {
    if (containsIgnoreCase(status, mark)) return true;
  }
  return false;
}

bool foreignCurrency(const Record& record, const Columns& c) {
  const std::string_view currency = cell(record, c.currency);
  return !currency.empty() && !EqualsIgnoreCase(currency, "EUR") && currency != "\u20AC";
}

bool signedAmount(std::string_view text) {
  return text.starts_with('-') || text.starts_with('+') || text.starts_with("\u2212");
}

// The row's amount with its direction, from the amount column (an unsigned
// one directed by an S/H column) or the debit/credit pair.
std::optional<double> signedValue(const Record& record, const Columns& c) {
  // A layout with both (Deutsche Bank, Postbank) may leave the amount empty
  // and fill the pair: then the pair gives it.
  if (c.amount && !(c.debit_credit && cell(record, c.amount).empty())) {
    const std::string_view text = cell(record, c.amount);
    const auto value = ParseBankAmount(text);
    if (!value) return std::nullopt;
    const std::string_view direction = cell(record, c.direction);
    if (!signedAmount(text) && EqualsIgnoreCase(direction, "S")) return -*value;
    return *value;
  }
  const std::string_view debit = cell(record, c.debit_credit->first);
  const std::string_view credit = cell(record, c.debit_credit->second);
  if (debit.empty() && credit.empty()) return std::nullopt;
  const auto debit_value = debit.empty() ? std::optional(0.0) : ParseBankAmount(debit);
  const auto credit_value = credit.empty() ? std::optional(0.0) : ParseBankAmount(credit);
  if (!debit_value || !credit_value) return std::nullopt;
  // The debit is an expense and the credit an income whatever their signs.
  return std::fabs(*credit_value) - std::fabs(*debit_value);
}

}  // namespace

std::string NormalHeader(std::string_view cell) {
  constexpr std::string_view kTrimmed = " \t\r\n\"'";
  const std::size_t first = cell.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  cell = cell.substr(first, cell.find_last_not_of(kTrimmed) - first + 1);
  std::string out;
  out.reserve(cell.size());
  for (char c : cell) {
    if ((c == ' ' || c == '\t') && (out.empty() || out.back() == ' ')) continue;
    out += c == '\t' ? ' ' : AsciiLower(c);
  }
  for (auto [from, to] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"\u00C4", "ae"},
                                                                            {"\u00D6", "oe"},
                                                                            {"\u00DC", "ue"},
                                                                            {"\u00E4", "ae"},
                                                                            {"\u00F6", "oe"},
                                                                            {"\u00FC", "ue"},
                                                                            {"\u00DF", "ss"},
                                                                            {"(in)", ""},
                                                                            {"*in", ""},
                                                                            {":in", ""},
                                                                            {"*r", "r"}}) {
    replaceAll(out, from, to);
  }
  return out;
}

ReadResult ReadBankCsv(std::string_view bytes) {
  std::string converted;
  bytes = AsUtf8(bytes, converted);

  // The separator is the one under which a header line appears.
  std::optional<RecordReader> reader;
  std::optional<Columns> columns;
  Record record;
  std::size_t line = 0;
  for (char separator : {';', ','}) {
    reader.emplace(bytes, separator);
    for (line = 1; !columns && reader->Next(record); ++line) columns = headerColumns(record);
    if (columns) break;
  }
  if (!columns) return std::unexpected("no header naming a date and an amount column");

  Statement statement;
  std::size_t rows = 0;
  std::optional<std::size_t> balance_line;  // the first balance line so far
  for (; reader->Next(record); ++line) {
    if (blank(record)) continue;
    if (balanceLine(record)) {
      if (!balance_line) balance_line = line;
      continue;
    }
    // Balances stand after the last entry; an entry after them is no export.
    if (balance_line) {
      return std::unexpected("line " + std::to_string(*balance_line) +
                             ": a balance line before an entry");
    }
    if (++rows > kMaxEntries) return std::unexpected("more than 20000 entries");
    if (pending(record, *columns) || foreignCurrency(record, *columns)) {
      ++statement.skipped;
      continue;
    }
    const auto date = ParseBankDate(cell(record, columns->date));
    const auto amount = signedValue(record, *columns);
    if (!date || !amount) {
      return std::unexpected("line " + std::to_string(line) + ": no readable date or amount");
    }
    const bool expense = *amount < 0;
    std::string_view counterparty = cell(record, columns->counterparty);
    if (!columns->counterparty)
      counterparty = cell(record, expense ? columns->payee : columns->payer);
    std::string_view earlier = cell(record, columns->earlier_text);
    if (earlier.empty()) earlier = cell(record, columns->earlier_counterparty);
    statement.entries.push_back(MakeEntry(
        *date, *amount, !expense,
        EntryDescription(counterparty, cell(record, columns->purpose), cell(record, columns->kind)),
        std::string(earlier)));
  }
  if (reader->overlong) return std::unexpected("a line with more than 1000 fields");
  if (rows == 0) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
