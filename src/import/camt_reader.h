#pragma once
// CAMT bank statements and reports (ISO 20022, versions 02 to 08):
// camt.053 statements (BkToCstmrStmt/Stmt), camt.052 account reports
// (BkToCstmrAcctRpt/Rpt) and camt.054 debit and credit notifications
// (BkToCstmrDbtCdtNtfctn/Ntfctn).

#include <string_view>

#include "import/statement.h"

namespace talerwerk::import {

// Every Ntry of every statement, report or notification. A booked entry
// (Sts "BOOK", or Sts/Cd "BOOK") in EUR becomes an entry: Amt, CRDT income
// and DBIT expense, the day of BookgDt/Dt or BookgDt/DtTm; its description
// is formed by EntryDescription from the counterparty's name (the debtor of
// a credit, the creditor of a debit), the RmtInf/Ustrd lines joined with a
// blank as the purpose, and AddtlNtryInf as the kind of booking. Other
// entries count as skipped.
//
// The XML is read without a DTD, without entity substitution and without
// network or file access beyond the given bytes; a document that declares a
// DTD is refused, as no bank statement carries one. A file that is not
// well-formed, is none of the three messages in a known version, has no
// entry or an entry without a readable amount, direction or day cannot be
// read.
ReadResult ReadCamt(std::string_view bytes);

}  // namespace talerwerk::import
