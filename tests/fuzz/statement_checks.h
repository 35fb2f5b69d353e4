/*
 * Checks one reader's result, first its entry and skip counts, then each entry, and aborts through
 * FUZZ_CHECK at the first property that fails.
 */
#pragma once
// What every entry a statement reader gives must satisfy, whatever the file.

#include <cmath>
#include <string>

#include "fuzz_check.h"
#include "import/statement.h"
#include "import/text_encoding.h"
#include "models/text.h"

inline void CheckStatement(const talerwerk::import::ReadResult& read) {
  using namespace talerwerk;
  // A refused input is a valid outcome and passes.
  if (!read) return;
  FUZZ_CHECK(!read->entries.empty() || read->skipped > 0);
  // Skipped entries count towards the limit too, not just the ones kept.
  FUZZ_CHECK(read->entries.size() + static_cast<std::size_t>(read->skipped) <= import::kMaxEntries);
  for (const import::StatementEntry& e : read->entries) {
    // The sign lives in type, so an expense of 5 is amount 5; zero is allowed.
    FUZZ_CHECK(std::isfinite(e.amount) && e.amount >= 0);
    FUZZ_CHECK(e.type == "income" || e.type == "expense");
    FUZZ_CHECK(import::IsUtf8(e.description));
    FUZZ_CHECK(e.description.size() <= kStoredTextLimit);
    // Dates are whole days, held as midnight at offset zero.
    FUZZ_CHECK(FormatStored(e.date).ends_with(" 00:00:00+00:00"));
  }
}
