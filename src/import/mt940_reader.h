#pragma once
// MT940 account statements (SWIFT customer statement message), as German
// banks and accounting tools export them.

#include <string_view>

#include "import/statement.h"

namespace talerwerk::import {

// Every `:61:` line of every statement is one entry: its value date
// (YYMMDD; the optional entry date MMDD is ignored) as the day, C an income
// and D an expense, RC (a reversed credit) an expense and RD an income, the
// amount with its decimal comma. The text comes from the `:86:` that
// follows: in the German structured form ("166?00GUTSCHRIFT?20...") the
// subfields ?20 to ?29 and ?60 to ?63 joined with nothing are the purpose,
// ?32 and ?33 joined with nothing the counterparty and ?00 the kind of
// booking; any other `:86:` is the purpose as a whole, its lines joined by
// a blank. The description is formed by EntryDescription.
//
// The file is read as UTF-8 when it is valid UTF-8, else as Windows-1252.
// The currency of a statement is the one of its opening balance (`:60F:` or
// `:60M:`); the entries of a statement in another currency than EUR are
// skipped. A file without entries, an entry outside a statement with an
// opening balance, or a `:61:` without a readable date, direction or amount
// cannot be read.
ReadResult ReadMt940(std::string_view bytes);

}  // namespace talerwerk::import
