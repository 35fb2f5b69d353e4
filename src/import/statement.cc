/*
 * Picks the reader for a statement file from its first characters and its name, and holds the
 * steps that turn what a reader finds into entries. ReadStatement hands the whole file to one
 * reader and returns its result unchanged. ReadMt940, for one, decodes with AsUtf8, forms the text
 * with EntryDescription and passes it to MakeEntry, which derives the stored fields.
 */
#include "import/statement.h"

#include <cmath>

#include "import/bank_numbers.h"
#include "import/camt_reader.h"
#include "import/csv_reader.h"
#include "import/mt940_reader.h"
#include "import/text_encoding.h"
#include "models/text.h"

namespace talerwerk::import {
namespace {

bool namedMt940(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = file_name.substr(dot);
  return EqualsIgnoreCase(extension, ".sta") || EqualsIgnoreCase(extension, ".mt940");
}

}  // namespace

ReadResult ReadStatement(std::string_view bytes, std::string_view file_name) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected("file larger than 8 MiB");
  std::string_view head = bytes;
  // `head` only serves the choice; the reader gets `bytes` whole, mark included. Content beats the
  // name: a .sta file that opens with "<" goes to ReadCamt.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  head = TrimBlanks(head);
  if (head.starts_with('<')) return ReadCamt(bytes);
  if (head.starts_with(":20:") || namedMt940(file_name)) return ReadMt940(bytes);
  return ReadBankCsv(bytes);
}

std::string EntryDescription(std::string_view counterparty, std::string_view purpose,
                             std::string_view kind) {
  counterparty = TrimBlanks(counterparty);
  purpose = TrimBlanks(purpose);
  if (!counterparty.empty() && !purpose.empty()) {
    std::string joined(counterparty);
    joined += " \u2013 ";
    joined += purpose;
    return joined;
  }
  if (!counterparty.empty()) return std::string(counterparty);
  if (!purpose.empty()) return std::string(purpose);
  kind = TrimBlanks(kind);
  return kind.empty() ? "Bankumsatz" : std::string(kind);
}

StatementEntry MakeEntry(Time date, double amount, bool income, std::string text,
                         std::string earlier_description) {
  // Members are initialised in the order written, so the description is cut from `text` before
  // `key_text` moves it away.
  StatementEntry entry{.date = date,
                       .amount = std::fabs(amount),
                       .type = income ? "income" : "expense",
                       .description = std::string(CutUtf8(text)),
                       .key_text = std::move(text),
                       .earlier_description = std::move(earlier_description)};
  return entry;
}

// The view returned points into `bytes` or into `storage`, so both must outlive it.
std::string_view AsUtf8(std::string_view bytes, std::string& storage) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (IsUtf8(bytes)) return bytes;
  storage = Windows1252ToUtf8(bytes);
  return storage;
}

}  // namespace talerwerk::import
