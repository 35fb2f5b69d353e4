#pragma once
// Bank CSV exports.

#include <string_view>

#include "import/statement.h"

namespace talerwerk::import {

// A CSV export in UTF-8 or Windows-1252 (converted to UTF-8), ";" or ","
// separated, fields optionally in double quotes (a doubled quote inside
// stands for one). The first line that names a date column and an amount
// column is the header; the lines before it (the bank's preamble) are passed
// over, and so are blank lines after it. Columns by header, the first listed
// name that occurs winning:
//   date    a header holding "Buchungstag", "Buchungsdatum", "Datum", "Valuta"
//   amount  "Betrag", "Umsatz", "Betrag (EUR)"; below zero is an expense
//   text    "Verwendungszweck", "Buchungstext", "Beschreibung"; where that
//           is empty or missing, the counterparty: "Name",
//           "Auftraggeber / Begünstigter", "Empfänger"
// Every other line must carry a readable date and amount, else the file
// cannot be read; so can a file without a header or without entries.
ReadResult ReadBankCsv(std::string_view bytes);

}  // namespace talerwerk::import
