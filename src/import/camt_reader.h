#pragma once
// CAMT.053 bank statements (ISO 20022 BkToCstmrStmt, versions 02 to 08).

#include <string_view>

#include "import/statement.h"

namespace talerwerk::import {

// Every Ntry of every Stmt. A booked entry (Sts "BOOK", or Sts/Cd "BOOK") in
// EUR becomes an entry: Amt, CRDT income and DBIT expense, the day of
// BookgDt/Dt or BookgDt/DtTm, and as text the RmtInf/Ustrd lines joined with
// a blank, else the counterparty's name (the debtor of a credit, the
// creditor of a debit), else AddtlNtryInf. Other entries count as skipped.
//
// The XML is read without a DTD, without entity substitution and without
// network or file access beyond the given bytes; a document that declares a
// DTD is refused, as no bank statement carries one. A file that is not
// well-formed, is no BkToCstmrStmt of a known version, has no entry or an
// entry without a readable amount, direction or day cannot be read.
ReadResult ReadCamt053(std::string_view bytes);

}  // namespace talerwerk::import
