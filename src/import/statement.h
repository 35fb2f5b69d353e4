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
  std::string description;

  friend bool operator==(const StatementEntry&, const StatementEntry&) = default;
};

struct Statement {
  std::vector<StatementEntry> entries;
  int64_t skipped = 0;  // pending entries and entries in another currency
};

// Why a file cannot be read, in a few words (for the log and the tests).
using ReadResult = std::expected<Statement, std::string>;

// A CAMT.053 file (its text opens with "<" after an optional byte order mark
// and blanks) or else a bank CSV export.
ReadResult ReadStatement(std::string_view bytes);

}  // namespace talerwerk::import
