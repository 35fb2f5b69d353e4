#pragma once
// Bank CSV exports.

#include <string_view>

#include "import/statement.h"

namespace talerwerk::import {

// A CSV export in UTF-8 or Windows-1252 (converted to UTF-8), ";" or ","
// separated, fields optionally in double quotes (a doubled quote inside
// stands for one). The first line that names a date column and an amount
// column (or a debit and credit pair) is the header; the lines before it
// (the bank's preamble) are passed over, and so are blank lines after it.
//
// A header cell names a column when it equals a listed name after
// normalisation (see NormalHeader); of the listed names, the first that
// occurs wins:
//   date          "Buchungstag", "Buchungsdatum", "Buchung", "Booking Date",
//                 "Datum", "Date", then the value dates "Valutadatum",
//                 "Valuta", "Wertstellung", "Wertstellungsdatum",
//                 "Wertstellung (Valuta)", "Wert", "Value Date"
//   amount        "Betrag", "Umsatz", "Amount", alone or with its currency
//                 ("Betrag (€)", "Umsatz in EUR"); below zero is an expense
//   debit/credit  "Soll" and "Haben" or "Ausgang" and "Eingang", without an
//                 amount column or where its cell is empty; the filled one
//                 gives the amount, both filled give Haben less Soll
//   S/H           "Soll/Haben", "S/H": "S" or "H" gives an unsigned amount
//                 its direction
//   currency      "Währung", "Currency" (of two, the one after the amount):
//                 a row in another currency than EUR is skipped
//   status        "Status", "Info": a row marked "vorgemerkt", "offen",
//                 "pending" or "nicht gebucht", or dated "offen", is skipped
//   counterparty  "Auftraggeber/Empfänger", "Begünstigter/Zahlungspflichtiger",
//                 "Begünstigter / Auftraggeber", "Auftraggeber / Begünstigter",
//                 "Name Zahlungsbeteiligter", "Zahlungsempfänger" (of an
//                 expense) with "Zahlungspflichtiger" (of an income),
//                 "Partner Name", "Payee", "Name", "Empfänger"
//   purpose       "Verwendungszweck", "Payment Reference", "Beschreibung"
//   kind          "Buchungstext", "Vorgang", "Umsatzart", "Type"
// The description is formed by EntryDescription. Balance and sum lines at
// the end ("Kontostand", "Saldo", "Endsaldo", ...) and blank lines are
// passed over; any other line must carry a readable date and amount, else
// the file cannot be read; so can a file without a header or without entries.
ReadResult ReadBankCsv(std::string_view bytes);

// A header cell in the form it is compared in: blanks and quotes trimmed,
// runs of blanks as one, ASCII letters and Ä, Ö, Ü in lower case, ä, ö, ü,
// ß written ae, oe, ue, ss, the gender marks "*in", ":in", "(in)" dropped
// and "*r" read as "r".
std::string NormalHeader(std::string_view cell);

}  // namespace talerwerk::import
