#pragma once
// A bank statement file as the import reads it: the entries to book and how
// many entries were passed over. The readers know nothing of users, accounts
// or the database.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "models/time.h"

namespace talerwerk::import {

// The largest file and the most entries one import takes; a larger file
// cannot be read.
inline constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxEntries = 20'000;

struct StatementEntry {
  Time date;          // the booking day at 00:00:00 UTC
  double amount = 0;  // never negative; the type says the direction
  std::string type;   // "income" or "expense"
  // "counterparty – purpose" (see EntryDescription) cut to the stored text
  // limit after the last whole UTF-8 character.
  std::string description;
  // The same text whole, as the file gave it: its SHA-256 is part of the
  // import key.
  std::string key_text;
  // The text imports gave the same entry before they kept the counterparty
  // (the purpose, else the counterparty), whole; transactions stored then
  // are recognised by it. Equal to `key_text` where the two rules agree.
  std::string earlier_description;

  friend bool operator==(const StatementEntry&, const StatementEntry&) = default;
};

struct Statement {
  std::vector<StatementEntry> entries;
  int64_t skipped = 0;  // pending entries and entries in another currency
};

// Why a file cannot be read, in a few words (for the log and the tests).
using ReadResult = std::expected<Statement, std::string>;

// A CAMT file (its text opens with "<" after an optional byte order mark and
// blanks), an MT940 file (named .sta or .mt940, or its text opening with
// ":20:" after blank lines), or else a bank CSV export.
ReadResult ReadStatement(std::string_view bytes, std::string_view file_name = {});

// The text of an entry: "counterparty – purpose" (an en dash between
// blanks) when both are given, else the one that is, else the kind of
// booking ("Gutschrift", "Kartenzahlung"), else "Bankumsatz", so that no
// entry arrives without a text. The parts are trimmed of blanks.
std::string EntryDescription(std::string_view counterparty, std::string_view purpose,
                             std::string_view kind);

// An entry of the given day, amount (its sign ignored) and direction with
// `text` as its key text and, cut to length, as its description.
StatementEntry MakeEntry(Time date, double amount, bool income, std::string text,
                         std::string earlier_description);

// The file's text as UTF-8: itself when it is valid UTF-8 (a byte order
// mark dropped), else read as Windows-1252. `storage` holds a conversion.
std::string_view AsUtf8(std::string_view bytes, std::string& storage);

}  // namespace talerwerk::import
