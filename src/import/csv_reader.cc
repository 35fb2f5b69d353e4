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
  for (; reader->Next(record); ++line) {
    if (blank(record)) continue;
    if (statement.entries.size() == kMaxEntries) return std::unexpected("more than 20000 entries");
    const auto date = ParseBankDate(cell(record, columns->date));
    const auto amount = ParseBankAmount(cell(record, columns->amount));
    if (!date || !amount) {
      return std::unexpected("line " + std::to_string(line) + ": no readable date or amount");
    }
    std::string_view text = cell(record, columns->purpose);
    if (text.empty()) text = cell(record, columns->counterparty);
    statement.entries.push_back({.date = *date,
                                 .amount = std::fabs(*amount),
                                 .type = *amount < 0 ? "expense" : "income",
                                 .description = std::string(CutUtf8(text))});
  }
  if (reader->overlong) return std::unexpected("a line with more than 1000 fields");
  if (statement.entries.empty()) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
