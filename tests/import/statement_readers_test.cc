// The statement readers as tables of files and the entries they give.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "import/camt_reader.h"
#include "import/csv_reader.h"
#include "import/mt940_reader.h"
#include "import/statement.h"

namespace talerwerk::import {

// Found by GoogleTest for failure messages.
void PrintTo(const StatementEntry& e, std::ostream* os) {
  *os << FormatIsoDate(e.date) << " " << e.amount << " " << e.type << " \"" << e.description
      << "\" (earlier \"" << e.earlier_description << "\")";
}

namespace {

// Reads the file in binary, so encoding and line ends reach the reader unchanged. A file that
// cannot be opened is recorded as a failure, and the test goes on with an empty text.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALERWERK_IMPORT_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An entry whose earlier text is its text unless given.
StatementEntry entry(int y, int m, int d, double amount, const char* type, std::string text,
                     std::optional<std::string> earlier = std::nullopt) {
  // The earlier text has to be copied before text is moved away in the call below. Any type other
  // than "income" makes an expense, the amount is given without a sign, and the day must exist
  // because its value is taken unchecked.
  std::string before = earlier.value_or(text);
  return MakeEntry(*UtcDay(y, m, d), amount, std::string_view(type) == "income", std::move(text),
                   std::move(before));
}

// skipped counts the bookings that the reader left out on purpose.
struct FileCase {
  const char* file;
  std::vector<StatementEntry> entries;
  int64_t skipped;
};

// When a file names both counterparty and purpose, the description joins them with a dash and the
// earlier text holds the purpose alone. In the file with two-digit years, 99 is read as 1999 and
// 25 as 2025.
TEST(ReadStatement, SampleFiles) {
  const std::vector<FileCase> cases = {
      {"camt053-v02-statement.xml",
       {entry(2025, 3, 1, 2500, "income",
              "Arbeitgeber GmbH \u2013 Gehalt Maerz 2025 Personalnummer 4711",
              "Gehalt Maerz 2025 Personalnummer 4711"),
        entry(2025, 3, 3, 42.99, "expense", "Stadtwerke München")},
       2},
      {"camt053-v08-statement.xml",
       {entry(2025, 4, 2, 3.8, "expense", "Bäckerei & Café Kartenzahlung <Filiale 3>"),
        entry(2025, 4, 5, 150, "income", "Max Mustermann"),
        entry(2025, 4, 30, 4.5, "expense", "Kontoführungsentgelt")},
       2},
      {"preamble-semicolon.csv",
       {entry(2025, 3, 3, 1234.56, "expense", "Stadtwerke \u2013 Abschlag; Strom und Gas",
              "Abschlag; Strom und Gas"),
        entry(2025, 3, 4, 2500, "income", "Arbeitgeber GmbH \u2013 Gehalt \"März\"",
              "Gehalt \"März\""),
        entry(2025, 3, 5, 3.8, "expense", "Bäckerei")},
       0},
      // Buchungstext is the kind of booking now, behind the counterparty.
      {"windows1252-umlauts.csv",
       {entry(2025, 3, 1, 4.2, "expense", "Bäckerei Müller", "Brötchen für Jürgen"),
        entry(2025, 3, 2, 2.9, "expense", "Straßenbahn", "€-Ticket")},
       0},
      {"two-digit-years.csv",
       {entry(1999, 12, 31, 1234.5, "expense", "Silvester GmbH \u2013 Feuerwerk", "Feuerwerk"),
        entry(2025, 1, 1, 50, "income", "Oma \u2013 Geschenk", "Geschenk"),
        entry(2024, 2, 29, 0.99, "expense", "Shop \u2013 Schaltjahr, endlich",
              "Schaltjahr, endlich")},
       0},
  };
  for (const auto& c : cases) {
    const auto read = ReadStatement(fixture(c.file));
    // Stops the test when a file cannot be read, since the lines below use its result.
    ASSERT_TRUE(read.has_value()) << c.file << ": " << read.error();
    EXPECT_EQ(read->entries, c.entries) << c.file;
    EXPECT_EQ(read->skipped, c.skipped) << c.file;
  }
}

// One booked entry in a statement of the given namespace, with `entry_xml`
// inside the Ntry when given.
std::string camt(std::string ns, std::string entry_xml = "") {
  // The default is a booked debit of 12.50 EUR on 14 March 2025 with the purpose "Kaffee". A given
  // text replaces all of it, so it must bring each element that its case needs.
  if (entry_xml.empty()) {
    entry_xml =
        "<Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
        "<BookgDt><Dt>2025-03-14</Dt></BookgDt>"
        "<NtryDtls><TxDtls><RmtInf><Ustrd>Kaffee</Ustrd></RmtInf></TxDtls></NtryDtls>";
  }
  // The line break after the XML declaration matters: other tests look for the first one to put in
  // a DOCTYPE or to cut the declaration off.
  return "<?xml version=\"1.0\"?>\n<Document xmlns=\"" + ns + "\"><BkToCstmrStmt><Stmt><Ntry>" +
         entry_xml + "</Ntry></Stmt></BkToCstmrStmt></Document>";
}

// The namespace for cases in which the version plays no part.
const std::string kV02 = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02";

// Versions 02 to 08 are read, and 01 and 09 are the nearest ones that are not. The namespace
// ending in "022" begins with a valid one, so a comparison of the beginning alone would let it
// through.
TEST(ReadCamt, VersionsByNamespace) {
  for (char v = '2'; v <= '8'; ++v) {
    const auto read =
        ReadCamt(camt(std::string("urn:iso:std:iso:20022:tech:xsd:camt.053.001.0") + v));
    ASSERT_TRUE(read.has_value()) << v;
    EXPECT_EQ(read->entries, std::vector{entry(2025, 3, 14, 12.5, "expense", "Kaffee")});
  }
  for (const char* ns : {"urn:iso:std:iso:20022:tech:xsd:camt.053.001.01",
                         "urn:iso:std:iso:20022:tech:xsd:camt.053.001.09",
                         "urn:iso:std:iso:20022:tech:xsd:camt.055.001.02",
                         "urn:iso:std:iso:20022:tech:xsd:camt.053.001.022", ""}) {
    EXPECT_FALSE(ReadCamt(camt(ns)).has_value()) << ns;
  }
}

// A report (camt.052) and a notification (camt.054) are read like a
// statement; each message only in its own namespace.
TEST(ReadCamt, ReportsAndNotifications) {
  const std::string entry_xml =
      "<Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
      "<BookgDt><Dt>2025-03-14</Dt></BookgDt>";
  // The message number, its root element and the element that holds the entries belong together.
  for (const auto& [number, root, part] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"052", "BkToCstmrAcctRpt", "Rpt"}, {"054", "BkToCstmrDbtCdtNtfctn", "Ntfctn"}}) {
    const std::string ns = "urn:iso:std:iso:20022:tech:xsd:camt." + number + ".001.08";
    const std::string doc = "<Document xmlns=\"" + ns + "\"><" + root + "><" + part + "><Ntry>" +
                            entry_xml + "</Ntry></" + part + "></" + root + "></Document>";
    const auto read = ReadStatement(doc);
    ASSERT_TRUE(read.has_value()) << number << ": " << read.error();
    // This entry has no details, so the description falls back to "Bankumsatz" while the earlier
    // text stays empty.
    EXPECT_EQ(read->entries, std::vector{entry(2025, 3, 14, 12.5, "expense", "Bankumsatz", "")});
    // Only the namespace is exchanged: the elements still belong to a report or a notification,
    // but the document now claims to be a statement.
    std::string misplaced = doc;
    misplaced.replace(misplaced.find(ns), ns.size(), kV02);
    EXPECT_FALSE(ReadStatement(misplaced).has_value()) << number;
  }
}

// Each of these fails the file as a whole; none is passed over or counted as skipped. A statement
// without any entry fails too, and so does one booked entry with a missing or unreadable
// direction, day or amount. The case with a DTD cuts off the XML declaration and its line break,
// because a declaration may stand only at the very start.
TEST(ReadCamt, FilesThatCannotBeRead) {
  const std::string doc = camt(kV02);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"broken off", doc.substr(0, doc.size() - 20)},
      {"not XML at all", "<<<"},
      {"no entry",
       "<Document xmlns=\"" + kV02 + "\"><BkToCstmrStmt><Stmt/></BkToCstmrStmt></Document>"},
      {"other root", "<Doc xmlns=\"" + kV02 + "\"><BkToCstmrStmt/></Doc>"},
      {"elements of another namespace",
       "<Document xmlns=\"" + kV02 +
           "\"><x:BkToCstmrStmt xmlns:x=\"urn:other\"><x:Stmt><x:Ntry/>"
           "</x:Stmt></x:BkToCstmrStmt></Document>"},
      {"decimal comma", camt(kV02,
                             "<Amt Ccy=\"EUR\">12,50</Amt><CdtDbtInd>DBIT</CdtDbtInd>"
                             "<Sts>BOOK</Sts><BookgDt><Dt>2025-03-14</Dt></BookgDt>")},
      {"no direction", camt(kV02,
                            "<Amt Ccy=\"EUR\">1</Amt><Sts>BOOK</Sts>"
                            "<BookgDt><Dt>2025-03-14</Dt></BookgDt>")},
      {"booked without booking day",
       camt(kV02, "<Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>")},
      {"a day that does not exist",
       camt(kV02,
            "<Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>"
            "<BookgDt><Dt>2025-02-29</Dt></BookgDt>")},
      {"booked without amount",
       camt(kV02,
            "<CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-03-14</Dt></BookgDt>")},
      {"an internal DTD",
       "<!DOCTYPE Document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
           camt(kV02).substr(camt(kV02).find('\n') + 1)},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(ReadStatement(bytes).has_value()) << what;
}

// A pending or foreign-currency entry is skipped before anything else in it
// is read, so what it lacks does not matter.
TEST(ReadCamt, SkippedEntriesNeedNoBookingData) {
  // The amount is no number, and direction and day are missing. In euro this entry would fail the
  // file; in francs it only counts as skipped.
  const auto read = ReadCamt(camt(kV02, "<Amt Ccy=\"CHF\">x</Amt><Sts>BOOK</Sts>"));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->entries.empty());
  EXPECT_EQ(read->skipped, 1);
}

// The entity points at a real file; the parser must never open it. inotify
// reports any open of the file by this process.
TEST(ReadCamt, AnExternalEntityIsNeverOpened) {
  // The process number keeps runs at the same time from sharing the file.
  const std::filesystem::path secret =
      std::filesystem::temp_directory_path() / ("tw-secret-" + std::to_string(getpid()));
  // The stream closes at the end of this statement, before the watch is set, so the test's own
  // opening of the file is not reported.
  std::ofstream(secret) << "GEHEIM";
  // Without IN_NONBLOCK the read at the end would wait forever in the good case, in which there is
  // no event.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

  std::string doc = fixture("camt053-external-entity.xml");
  // The fixture carries a mark of ten characters in place of the address, because the path is
  // known only now.
  doc.replace(doc.find("SECRET_URL"), 10, "file://" + secret.string());
  EXPECT_FALSE(ReadStatement(doc).has_value());
  // The same document with the DTD's URL as an external subset.
  std::string subset = camt(kV02);
  // The DOCTYPE goes between the XML declaration and the root element.
  subset.insert(subset.find('\n') + 1,
                "<!DOCTYPE Document SYSTEM \"file://" + secret.string() + "\">\n");
  EXPECT_FALSE(ReadStatement(subset).has_value());

  char events[4096];
  // A negative result means that no event was waiting. Checking only that the reading failed would
  // not be enough, as a parser may open the file and fail later.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the secret file was opened";
  close(watch);
  std::filesystem::remove(secret);
}

// Since an empty list stands for a file that fails, a file read without entries cannot be
// described here.
struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<StatementEntry> entries;  // empty: the file cannot be read
};

// The date column is chosen by the reader's order of names, so "Buchungstag" wins although
// "Valuta" stands further left. One unreadable line fails the whole file, even after good ones.
// Balance and sum lines are accepted only behind the last entry. At the field limit,
// "01.03.2025;1" has two fields and 998 semicolons bring it to exactly 1000, while 1000 semicolons
// give 1002.
TEST(ReadBankCsv, ColumnsSeparatorsAndFailures) {
  const std::vector<CsvCase> cases = {
      {"first listed date name wins over the column order",
       "Valuta;Buchungstag;Betrag\n01.03.2025;02.03.2025;1\n",
       {entry(2025, 3, 2, 1, "income", "Bankumsatz", "")}},
      {"counterparty and purpose joined, either alone, the earlier text kept",
       "Name;Buchungstext;Verwendungszweck;Datum;Betrag\nA;B;C;2025-03-01;-1\nA;B;;2025-03-01;-2\n"
       ";B;;2025-03-01;-3\n",
       {entry(2025, 3, 1, 1, "expense", "A \u2013 C", "C"), entry(2025, 3, 1, 2, "expense", "A"),
        entry(2025, 3, 1, 3, "expense", "B", "")}},
      {"byte order mark, comma separated, blank lines and CR line ends",
       "\xEF\xBB\xBF"
       "Buchungsdatum,Beschreibung,Betrag\r\r01.03.2025,\"a\nb\",\"12,5\"\r,,\r",
       {entry(2025, 3, 1, 12.5, "income", "a\nb")}},
      {"short lines and blanks around cells",
       "Datum;Betrag;Empfänger\n 01.03.2025 ; -7,00 \n",
       {entry(2025, 3, 1, 7, "expense", "Bankumsatz", "")}},
      {"a header that only holds a date name names no column",
       "Buchungstag alt;Betrag\n01.03.2025;1\n",
       {}},
      {"no header", "Datum;Text\n01.03.2025;x\n", {}},
      {"an amount column in another currency", "Datum;Betrag (USD)\n01.03.2025;1\n", {}},
      {"a balance column is no amount", "Datum;Saldo\n01.03.2025;1\n", {}},
      {"a header without entries", "Vorspann\nDatum;Betrag\n;;\n", {}},
      {"an unreadable date", "Datum;Betrag\n01.03.2025;1\n32.03.2025;1\n", {}},
      {"an unreadable amount", "Datum;Betrag\n01.03.2025;1\n02.03.2025;1,2,3\n", {}},
      {"a line without the amount cell", "Datum;Text;Betrag\n01.03.2025;x\n", {}},
      {"a balance line before an entry", "Datum;Betrag\nKontostand;5\n01.03.2025;1\n", {}},
      {"a line after the balance lines that is none",
       "Datum;Betrag\n01.03.2025;1\nSumme;1\nFazit;2\n",
       {}},
      {"an empty file", "", {}},
      {"a line of more than 1000 fields",
       "Datum;Betrag\n01.03.2025;1" + std::string(1000, ';'),
       {}},
      {"a line of 1000 fields",
       "Datum;Betrag\n01.03.2025;1" + std::string(998, ';') + "\n",
       {entry(2025, 3, 1, 1, "income", "Bankumsatz", "")}},
  };
  for (const auto& c : cases) {
    const auto read = ReadBankCsv(c.bytes);
    // The failing cases are told from the others by their empty list alone.
    if (c.entries.empty()) {
      EXPECT_FALSE(read.has_value()) << c.what;
    } else {
      ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
      EXPECT_EQ(read->entries, c.entries) << c.what;
    }
  }
}

// Quotes and outer blanks go, inner blanks shrink to one, letters become lower case, and umlauts
// and ß are spelled out. Of the gender forms, "*r" keeps its letter and gives
// "zahlungspflichtiger", while "*in", ":in" and "(in)" vanish completely. Blanks around a slash
// stay, so the two spellings with a slash remain different names.
TEST(NormalHeader, CaseUmlautsQuotesAndGenderMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \"Zahlungspflichtige*r\" ", "zahlungspflichtiger"},
      {"Zahlungsempfänger*in", "zahlungsempfaenger"},
      {"Zahlungsempfänger:in", "zahlungsempfaenger"},
      {"Empfänger(in)", "empfaenger"},
      {"BEGÜNSTIGTER / AUFTRAGGEBER", "beguenstigter / auftraggeber"},
      {"Beguenstigter/Zahlungspflichtiger", "beguenstigter/zahlungspflichtiger"},
      {"Währung", "waehrung"},
      {"Straße", "strasse"},
      {"'Betrag  (€)'", "betrag (\u20AC)"},
  };
  for (const auto& [cell, normal] : cases) EXPECT_EQ(NormalHeader(cell), normal) << cell;
}

// Each case: a header and one line under it, and what that line gives
// (type and amount, or skipped, or the file fails).
struct RowCase {
  const char* what;
  std::string header, line;
  // Type, amount and description are compared only for Booked; the other two outcomes leave them
  // at their defaults.
  enum { Booked, Skipped, Fails } outcome;
  const char* type = "";
  double amount = 0;
  // The text an entry gets when its line names no counterparty, purpose or kind of booking.
  std::string description = "Bankumsatz";
};

// In a debit or credit column the column decides the direction and a sign is ignored. With both
// filled, credit less debit counts: 5 less 3 is an income of 2, 5 less 7 an expense of 2. A filled
// amount column wins over the pair, so "4;-5;" is an income of 4. An S or H beside the amount
// gives the direction only when the amount has no minus.
TEST(ReadBankCsv, AmountsDirectionsCurrenciesAndPendingRows) {
  // A foreign currency is decided before date and amount are read, so "x;y;CHF" is skipped and
  // does not fail. With two currency columns the one behind the amount counts, and an empty one
  // means euro. The direction also picks the counterparty: the payee for an expense, the payer for
  // an income.
  const std::vector<RowCase> cases = {
      {"euro sign after the amount", "Datum;Betrag (€)", "01.12.2025;-1.234,56 €", RowCase::Booked,
       "expense", 1234.56},
      {"EUR after the amount", "Datum;Umsatz in EUR", "01.12.2025;12,50EUR", RowCase::Booked,
       "income", 12.5},
      {"typographic minus", "Datum;Amount (EUR)", "2025-12-01;\u221212.50", RowCase::Booked,
       "expense", 12.5},
      {"a point and a year after a blank", "Datum;Betrag", "01.12. 2025;1", RowCase::Booked,
       "income", 1},
      {"debit column, signed or not", "Datum;Soll;Haben", "01.12.2025;-5,00;", RowCase::Booked,
       "expense", 5},
      {"debit column unsigned", "Datum;Soll;Haben", "01.12.2025;5,00;", RowCase::Booked, "expense",
       5},
      {"credit column signed", "Datum;Soll;Haben", "01.12.2025;;-5,00", RowCase::Booked, "income",
       5},
      {"both filled: credit less debit", "Datum;Ausgang;Eingang", "01.12.2025;3,00;5,00",
       RowCase::Booked, "income", 2},
      {"both filled, more debit", "Datum;Ausgang;Eingang", "01.12.2025;7,00;5,00", RowCase::Booked,
       "expense", 2},
      {"neither filled", "Datum;Soll;Haben", "01.12.2025;;", RowCase::Fails},
      {"an amount column wins over the pair", "Datum;Betrag;Soll;Haben", "01.12.2025;4;-5;",
       RowCase::Booked, "income", 4},
      {"an empty amount cell leaves it to the pair", "Datum;Betrag;Soll;Haben", "01.12.2025;;-5;",
       RowCase::Booked, "expense", 5},
      {"half a pair is no amount", "Datum;Soll", "01.12.2025;5", RowCase::Fails},
      {"S makes an unsigned amount an expense", "Datum;Betrag;S/H", "01.12.2025;5,00;S",
       RowCase::Booked, "expense", 5},
      {"H makes it an income", "Datum;Betrag;Soll/Haben", "01.12.2025;5,00;H", RowCase::Booked,
       "income", 5},
      {"a signed amount keeps its sign", "Datum;Betrag;S/H", "01.12.2025;-5,00;H", RowCase::Booked,
       "expense", 5},
      {"another currency", "Datum;Betrag;Währung", "01.12.2025;5;USD", RowCase::Skipped},
      {"euro sign as currency", "Datum;Betrag;Currency", "01.12.2025;5;€", RowCase::Booked,
       "income", 5},
      {"empty currency is euro", "Datum;Betrag;Währung", "01.12.2025;5;", RowCase::Booked, "income",
       5},
      {"a foreign row needs no readable amount", "Datum;Betrag;Währung", "x;y;CHF",
       RowCase::Skipped},
      {"of two currencies, the one after the amount", "Datum;Währung;Betrag;Währung",
       "01.12.2025;EUR;5;GBP", RowCase::Skipped},
      {"pending by status", "Datum;Betrag;Status", "01.12.2025;5;Umsatz vorgemerkt",
       RowCase::Skipped},
      {"pending in English", "Datum;Betrag;Info", "01.12.2025;5;PENDING", RowCase::Skipped},
      {"not booked", "Datum;Betrag;Status", "01.12.2025;5;Nicht gebucht", RowCase::Skipped},
      {"booked", "Datum;Betrag;Status", "01.12.2025;5;Gebucht", RowCase::Booked, "income", 5},
      {"dated offen", "Buchungstag;Betrag", "offen;-5", RowCase::Skipped},
      {"the payee of an expense", "Datum;Betrag;Zahlungspflichtige*r;Zahlungsempfänger*in",
       "01.12.2025;-5;Ich;Laden", RowCase::Booked, "expense", 5, "Laden"},
      {"the payer of an income", "Datum;Betrag;Zahlungspflichtige*r;Zahlungsempfänger*in",
       "01.12.2025;5;Firma;Ich", RowCase::Booked, "income", 5, "Firma"},
      {"the kind when nothing else is given", "Datum;Betrag;Umsatzart;Verwendungszweck",
       "01.12.2025;5;Gutschrift;", RowCase::Booked, "income", 5, "Gutschrift"},
  };
  for (const auto& c : cases) {
    const auto read = ReadBankCsv(c.header + "\n" + c.line + "\n");
    // Handled first, because a failed result has no entries to look at.
    if (c.outcome == RowCase::Fails) {
      EXPECT_FALSE(read.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
    // A skipped line must leave its trace in the count; a file read with neither entry nor count
    // would hide a lost booking.
    if (c.outcome == RowCase::Skipped) {
      EXPECT_TRUE(read->entries.empty()) << c.what;
      EXPECT_EQ(read->skipped, 1) << c.what;
      continue;
    }
    ASSERT_EQ(read->entries.size(), 1u) << c.what;
    EXPECT_EQ(read->entries[0].type, c.type) << c.what;
    EXPECT_EQ(read->entries[0].amount, c.amount) << c.what;
    EXPECT_EQ(read->entries[0].description, c.description) << c.what;
  }
}

// These lines are no bookings, so they do not count as skipped either.
// "30.11.2025;Endsaldo;6,00;EUR" has a readable day, amount and currency, and only its word keeps
// it from becoming an entry. The lines also show that the word may stand in the first or a later
// cell, alone or followed by a colon.
TEST(ReadBankCsv, BalanceAndSumLinesAtTheEndArePassedOver) {
  const auto read = ReadBankCsv(
      "Buchungstag;Text;Betrag;Währung\n01.12.2025;a;1;EUR\n\n"
      "Alter Kontostand;;5,00 EUR\n30.11.2025;Endsaldo;6,00;EUR\nSumme:;;1\n;;\n");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->entries.size(), 1u);
  EXPECT_EQ(read->skipped, 0);
}

// The MT940 `:61:` line and its `:86:`, each in a statement of its own.
std::string mt940(std::string line61, std::string line86 = "", std::string currency = "EUR") {
  // The currency stands in the opening balance :60F: and not in the booking line, so it goes in
  // there and in the closing balance.
  std::string text =
      ":20:X\r\n:25:DE1\r\n:28C:1\r\n:60F:C251130" + currency + "0,00\r\n:61:" + line61 + "\r\n";
  // Without a text there is no :86: line at all, which is a different case from an empty one.
  if (!line86.empty()) text += ":86:" + line86 + "\r\n";
  return text + ":62F:C251130" + currency + "0,00\r\n-\r\n";
}

// The line begins with year, month and day, and a booking day of four digits may follow. A leading
// R reverses the direction: RC takes a credit back and is an expense, RD is an income. In
// "CR100,00" the R comes after the C and changes nothing. The comma is required but needs no
// digits behind it, so "12," is 12. The earlier text is "Bankumsatz" here as well, whereas the
// other readers leave it empty.
TEST(ReadMt940, BookingLines) {
  const std::vector<std::pair<std::string, std::optional<StatementEntry>>> cases = {
      {"2512011201C12,50NTRFNONREF", entry(2025, 12, 1, 12.5, "income", "Bankumsatz")},
      {"251201D12,NTRFNONREF", entry(2025, 12, 1, 12, "expense", "Bankumsatz")},
      {"2512011202RC1,5NTRF", entry(2025, 12, 1, 1.5, "expense", "Bankumsatz")},
      {"251201RD0,99NTRF", entry(2025, 12, 1, 0.99, "income", "Bankumsatz")},
      {"251201CR100,00NTRF//REF", entry(2025, 12, 1, 100, "income", "Bankumsatz")},
      {"991231D1,00NTRF", entry(1999, 12, 31, 1, "expense", "Bankumsatz")},
      {"251301C1,00NTRF", std::nullopt},   // no thirteenth month
      {"251201X1,00NTRF", std::nullopt},   // no direction
      {"251201C12.50NTRF", std::nullopt},  // a point is no decimal mark here
      {"251201C,50NTRF", std::nullopt},
      {"251201C1,2,3NTRF", std::nullopt},
      {"2512C1,00NTRF", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    const auto read = ReadMt940(mt940(line));
    // One unreadable booking line fails the whole statement.
    if (!expected) {
      EXPECT_FALSE(read.has_value()) << line;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << line << ": " << read.error();
    EXPECT_EQ(read->entries, std::vector{*expected}) << line;
  }
}

// In a structured text, ?32 and ?33 give the name, and ?20, ?21 and ?60 the purpose. Parts are
// joined without adding a blank, so "Miete " and "Dezember" rely on the blank in the file. The
// kind of booking in ?00 is used only when nothing else is given. A line break is removed even in
// the middle of a code, as in "?2" and "1", but in free text it becomes a blank. A "?" without two
// digits behind it is ordinary text.
TEST(ReadMt940, StructuredAndFreeTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"166?00GUTSCHRIFT?109310?20Miete ?21Dezember?32Max ?33Mustermann?60 und Nebenkosten",
       "Max Mustermann \u2013 Miete Dezember und Nebenkosten"},
      {"166?00GUTSCHRIFT\r\n?20Teil 1?2\r\n1Teil 2", "Teil 1Teil 2"},
      {"105?00LASTSCHRIFT?32Stadtwerke", "Stadtwerke"},
      {"805?00ENTGELT", "ENTGELT"},
      {"166?20Frage? Antwort", "Frage? Antwort"},
      {"Kartenzahlung\r\nBaeckerei", "Kartenzahlung Baeckerei"},
  };
  for (const auto& [text, description] : cases) {
    const auto read = ReadMt940(mt940("251201C1,00NTRF", text));
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error();
    ASSERT_EQ(read->entries.size(), 1u) << text;
    EXPECT_EQ(read->entries[0].description, description) << text;
  }
}

TEST(ReadMt940, CurrenciesAndFailures) {
  // The whole statement is in dollars, so its booking is skipped and counted, and the file still
  // counts as read.
  const auto usd = ReadMt940(mt940("251201C1,00NTRF", "", "USD"));
  ASSERT_TRUE(usd.has_value());
  EXPECT_TRUE(usd->entries.empty());
  EXPECT_EQ(usd->skipped, 1);
  // In order: nothing at all, a statement without bookings, a booking without an opening balance,
  // an opening balance cut off before its currency, and a CSV text.
  for (const char* bad :
       {"", ":20:X\n:60F:C251130EUR0,00\n:62F:C251130EUR0,00\n", ":20:X\n:61:251201C1,00NTRF\n",
        ":20:X\n:60F:C25\n:61:251201C1,00NTRF\n", "Datum;Betrag\n01.12.2025;1\n"}) {
    EXPECT_FALSE(ReadMt940(bad).has_value()) << bad;
  }
}

// The content alone is enough when the text opens with :20:, blank lines before it allowed. A
// bank's header line in front hides that opening, and then the ending of the name decides, in
// upper or lower case. With the ending .csv the same bytes fail.
TEST(ReadStatement, KnowsMt940ByNameOrOpening) {
  const std::string text = mt940("251201C1,00NTRF");
  EXPECT_TRUE(ReadStatement("\r\n\r\n" + text).has_value());
  // A file named so that opens with a bank's header line.
  const std::string headed = "{1:F01XXXXXXXXXXXX0000000000}\r\n" + text;
  EXPECT_TRUE(ReadStatement(headed, "auszug.STA").has_value());
  EXPECT_TRUE(ReadStatement(headed, "auszug.mt940").has_value());
  EXPECT_FALSE(ReadStatement(headed, "auszug.csv").has_value());
}

TEST(ReadStatement, AtMostTwentyThousandEntries) {
  // Builds a file of n equal bookings; equal lines are not merged, so n lines give n entries.
  auto csv = [](std::size_t n) {
    std::string text = "Datum;Betrag\n";
    for (std::size_t i = 0; i < n; ++i) text += "01.03.2025;1,00\n";
    return text;
  };
  // Puts n entries into a single statement, to reach the limit through the XML reader too.
  auto xml = [](std::size_t n) {
    std::string entries;
    for (std::size_t i = 0; i < n; ++i)
      entries +=
          "<Ntry><Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
          "<BookgDt><Dt>2025-03-14</Dt></BookgDt></Ntry>";
    return "<Document xmlns=\"" + kV02 + "\"><BkToCstmrStmt><Stmt>" + entries +
           "</Stmt></BkToCstmrStmt></Document>";
  };
  // The limit itself is still read in full, and one entry more fails the file instead of cutting
  // it short. value() throws if the file was refused, which GoogleTest reports as a failure of
  // this test.
  EXPECT_EQ(ReadStatement(csv(kMaxEntries)).value().entries.size(), kMaxEntries);
  EXPECT_FALSE(ReadStatement(csv(kMaxEntries + 1)).has_value());
  EXPECT_EQ(ReadStatement(xml(kMaxEntries)).value().entries.size(), kMaxEntries);
  EXPECT_FALSE(ReadStatement(xml(kMaxEntries + 1)).has_value());
  EXPECT_FALSE(ReadStatement(std::string(kMaxFileBytes + 1, ' ')).has_value());
}

}  // namespace
}  // namespace talerwerk::import
