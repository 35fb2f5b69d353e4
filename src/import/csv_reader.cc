// Our own CSV reading: the libraries in Debian split records, but bank
// exports also need the header found below a preamble, the separator
// guessed, Windows-1252 converted and German numbers and dates read.
#include "import/csv_reader.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "import/bank_numbers.h"
#include "import/text_encoding.h"

namespace talerwerk::import {
namespace {

using Record = std::vector<std::string>;

// Splits text into records of fields. A quoted field runs to the quote that
// is not doubled and may hold separators and line ends; text after its
// closing quote belongs to the same field. Lines end with CR LF, LF or CR.
std::vector<Record> splitRecords(std::string_view text, char separator) {
  std::vector<Record> records;
  Record record;
  std::string field;
  std::size_t i = 0;
  bool field_started = false;  // a separator was seen, so an empty field is a field
  auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
  };
  auto endRecord = [&] {
    if (field_started || !field.empty() || !record.empty()) endField();
    records.push_back(std::move(record));
    record.clear();
    field_started = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && field.empty()) {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      field_started = true;
      continue;
    }
    if (c == separator) {
      endField();
      field_started = true;
      ++i;
    } else if (c == '\n' || c == '\r') {
      endRecord();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      field += c;
      ++i;
    }
  }
  if (field_started || !field.empty() || !record.empty()) endRecord();
  return records;
}

constexpr std::array<std::string_view, 4> kDateWords = {"Buchungstag", "Buchungsdatum", "Datum",
                                                        "Valuta"};
constexpr std::array<std::string_view, 3> kAmountNames = {"Betrag", "Umsatz", "Betrag (EUR)"};
constexpr std::array<std::string_view, 3> kPurposeNames = {"Verwendungszweck", "Buchungstext",
                                                           "Beschreibung"};
constexpr std::array<std::string_view, 3> kCounterpartyNames = {
    "Name", "Auftraggeber / Begünstigter", "Empfänger"};

// The column of the first listed name that some header cell matches.
template <std::size_t N, class Match>
std::optional<std::size_t> column(const Record& header,
                                  const std::array<std::string_view, N>& names, Match matches) {
  for (std::string_view name : names) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (matches(TrimBlanks(header[i]), name)) return i;
    }
  }
  return std::nullopt;
}

bool holds(std::string_view cell, std::string_view word) {
  return cell.find(word) != cell.npos;
}
bool equals(std::string_view cell, std::string_view name) {
  return cell == name;
}

struct Columns {
  std::size_t date, amount;
  std::optional<std::size_t> purpose, counterparty;
};

std::optional<Columns> headerColumns(const Record& record) {
  const auto date = column(record, kDateWords, holds);
  const auto amount = column(record, kAmountNames, equals);
  if (!date || !amount) return std::nullopt;
  return Columns{*date, *amount, column(record, kPurposeNames, equals),
                 column(record, kCounterpartyNames, equals)};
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

}  // namespace

ReadResult ReadBankCsv(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string converted;
  if (!IsUtf8(bytes)) {
    converted = Windows1252ToUtf8(bytes);
    bytes = converted;
  }

  // The separator is the one under which a header line appears.
  std::vector<Record> records;
  std::optional<Columns> columns;
  std::size_t header = 0;
  for (char separator : {';', ','}) {
    records = splitRecords(bytes, separator);
    for (header = 0; header < records.size(); ++header) {
      if ((columns = headerColumns(records[header]))) break;
    }
    if (columns) break;
  }
  if (!columns) return std::unexpected("no header naming a date and an amount column");

  Statement statement;
  for (std::size_t line = header + 1; line < records.size(); ++line) {
    const Record& record = records[line];
    if (blank(record)) continue;
    if (statement.entries.size() == kMaxEntries) return std::unexpected("more than 20000 entries");
    const auto date = ParseBankDate(cell(record, columns->date));
    const auto amount = ParseBankAmount(cell(record, columns->amount));
    if (!date || !amount) {
      return std::unexpected("record " + std::to_string(line + 1) + ": no readable date or amount");
    }
    std::string_view text = cell(record, columns->purpose);
    if (text.empty()) text = cell(record, columns->counterparty);
    statement.entries.push_back({.date = *date,
                                 .amount = std::fabs(*amount),
                                 .type = *amount < 0 ? "expense" : "income",
                                 .description = std::string(text)});
  }
  if (statement.entries.empty()) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
