// The two statement readers as tables of files and the entries they give.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "import/camt_reader.h"
#include "import/csv_reader.h"
#include "import/statement.h"

namespace talerwerk::import {

// Found by GoogleTest for failure messages.
void PrintTo(const StatementEntry& e, std::ostream* os) {
  *os << FormatIsoDate(e.date) << " " << e.amount << " " << e.type << " \"" << e.description
      << "\"";
}

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALERWERK_IMPORT_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

StatementEntry entry(int y, int m, int d, double amount, const char* type, std::string text) {
  return {.date = *UtcDay(y, m, d), .amount = amount, .type = type, .description = std::move(text)};
}

struct FileCase {
  const char* file;
  std::vector<StatementEntry> entries;
  int64_t skipped;
};

TEST(ReadStatement, SampleFiles) {
  const std::vector<FileCase> cases = {
      {"camt053-v02-statement.xml",
       {entry(2025, 3, 1, 2500, "income", "Gehalt Maerz 2025 Personalnummer 4711"),
        entry(2025, 3, 3, 42.99, "expense", "Stadtwerke München")},
       2},
      {"camt053-v08-statement.xml",
       {entry(2025, 4, 2, 3.8, "expense", "Bäckerei & Café Kartenzahlung <Filiale 3>"),
        entry(2025, 4, 5, 150, "income", "Max Mustermann"),
        entry(2025, 4, 30, 4.5, "expense", "Kontoführungsentgelt")},
       2},
      {"preamble-semicolon.csv",
       {entry(2025, 3, 3, 1234.56, "expense", "Abschlag; Strom und Gas"),
        entry(2025, 3, 4, 2500, "income", "Gehalt \"März\""),
        entry(2025, 3, 5, 3.8, "expense", "Bäckerei")},
       0},
      {"windows1252-umlauts.csv",
       {entry(2025, 3, 1, 4.2, "expense", "Brötchen für Jürgen"),
        entry(2025, 3, 2, 2.9, "expense", "€-Ticket")},
       0},
      {"two-digit-years.csv",
       {entry(1999, 12, 31, 1234.5, "expense", "Feuerwerk"),
        entry(2025, 1, 1, 50, "income", "Geschenk"),
        entry(2024, 2, 29, 0.99, "expense", "Schaltjahr, endlich")},
       0},
  };
  for (const auto& c : cases) {
    const auto read = ReadStatement(fixture(c.file));
    ASSERT_TRUE(read.has_value()) << c.file << ": " << read.error();
    EXPECT_EQ(read->entries, c.entries) << c.file;
    EXPECT_EQ(read->skipped, c.skipped) << c.file;
  }
}

// One booked entry in a statement of the given namespace, with `entry_xml`
// inside the Ntry when given.
std::string camt(std::string ns, std::string entry_xml = "") {
  if (entry_xml.empty()) {
    entry_xml =
        "<Amt Ccy=\"EUR\">12.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
        "<BookgDt><Dt>2025-03-14</Dt></BookgDt>"
        "<NtryDtls><TxDtls><RmtInf><Ustrd>Kaffee</Ustrd></RmtInf></TxDtls></NtryDtls>";
  }
  return "<?xml version=\"1.0\"?>\n<Document xmlns=\"" + ns + "\"><BkToCstmrStmt><Stmt><Ntry>" +
         entry_xml + "</Ntry></Stmt></BkToCstmrStmt></Document>";
}

const std::string kV02 = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02";

TEST(ReadCamt053, VersionsByNamespace) {
  for (char v = '2'; v <= '8'; ++v) {
    const auto read =
        ReadCamt053(camt(std::string("urn:iso:std:iso:20022:tech:xsd:camt.053.001.0") + v));
    ASSERT_TRUE(read.has_value()) << v;
    EXPECT_EQ(read->entries, std::vector{entry(2025, 3, 14, 12.5, "expense", "Kaffee")});
  }
  for (const char* ns : {"urn:iso:std:iso:20022:tech:xsd:camt.053.001.01",
                         "urn:iso:std:iso:20022:tech:xsd:camt.053.001.09",
                         "urn:iso:std:iso:20022:tech:xsd:camt.052.001.02",
                         "urn:iso:std:iso:20022:tech:xsd:camt.053.001.022", ""}) {
    EXPECT_FALSE(ReadCamt053(camt(ns)).has_value()) << ns;
  }
}

TEST(ReadCamt053, FilesThatCannotBeRead) {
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
TEST(ReadCamt053, SkippedEntriesNeedNoBookingData) {
  const auto read = ReadCamt053(camt(kV02, "<Amt Ccy=\"CHF\">x</Amt><Sts>BOOK</Sts>"));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->entries.empty());
  EXPECT_EQ(read->skipped, 1);
}

// The entity points at a real file; the parser must never open it. inotify
// reports any open of the file by this process.
TEST(ReadCamt053, AnExternalEntityIsNeverOpened) {
  const std::filesystem::path secret =
      std::filesystem::temp_directory_path() / ("tw-secret-" + std::to_string(getpid()));
  std::ofstream(secret) << "GEHEIM";
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

  std::string doc = fixture("camt053-external-entity.xml");
  doc.replace(doc.find("SECRET_URL"), 10, "file://" + secret.string());
  EXPECT_FALSE(ReadStatement(doc).has_value());
  // The same document with the DTD's URL as an external subset.
  std::string subset = camt(kV02);
  subset.insert(subset.find('\n') + 1,
                "<!DOCTYPE Document SYSTEM \"file://" + secret.string() + "\">\n");
  EXPECT_FALSE(ReadStatement(subset).has_value());

  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the secret file was opened";
  close(watch);
  std::filesystem::remove(secret);
}

struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<StatementEntry> entries;  // empty: the file cannot be read
};

TEST(ReadBankCsv, ColumnsSeparatorsAndFailures) {
  const std::vector<CsvCase> cases = {
      {"first listed date name wins over the column order",
       "Valuta;Buchungstag;Betrag\n01.03.2025;02.03.2025;1\n",
       {entry(2025, 3, 2, 1, "income", "")}},
      {"first listed text name wins; the counterparty fills an empty text",
       "Name;Buchungstext;Verwendungszweck;Datum;Betrag\nA;B;C;2025-03-01;-1\nA;B;;2025-03-01;-2\n"
       "A;;;2025-03-01;-3\n",
       {entry(2025, 3, 1, 1, "expense", "C"), entry(2025, 3, 1, 2, "expense", "A"),
        entry(2025, 3, 1, 3, "expense", "A")}},
      {"a header holding the date word",
       "Wertstellung (Valuta);Betrag (EUR)\n01.03.2025;0,00\n",
       {entry(2025, 3, 1, 0, "income", "")}},
      {"byte order mark, comma separated, blank lines and CR line ends",
       "\xEF\xBB\xBF"
       "Buchungsdatum,Beschreibung,Betrag\r\r01.03.2025,\"a\nb\",\"12,5\"\r,,\r",
       {entry(2025, 3, 1, 12.5, "income", "a\nb")}},
      {"short lines and blanks around cells",
       "Datum;Betrag;Empfänger\n 01.03.2025 ; -7,00 \n",
       {entry(2025, 3, 1, 7, "expense", "")}},
      {"no header", "Datum;Text\n01.03.2025;x\n", {}},
      {"a header without entries", "Vorspann\nDatum;Betrag\n;;\n", {}},
      {"an unreadable date", "Datum;Betrag\n01.03.2025;1\n32.03.2025;1\n", {}},
      {"an unreadable amount", "Datum;Betrag\n01.03.2025;1\n02.03.2025;1,2,3\n", {}},
      {"a line without the amount cell", "Datum;Text;Betrag\n01.03.2025;x\n", {}},
      {"an empty file", "", {}},
      {"a line of more than 1000 fields",
       "Datum;Betrag\n01.03.2025;1" + std::string(1000, ';'),
       {}},
      {"a line of 1000 fields",
       "Datum;Betrag\n01.03.2025;1" + std::string(998, ';') + "\n",
       {entry(2025, 3, 1, 1, "income", "")}},
  };
  for (const auto& c : cases) {
    const auto read = ReadBankCsv(c.bytes);
    if (c.entries.empty()) {
      EXPECT_FALSE(read.has_value()) << c.what;
    } else {
      ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
      EXPECT_EQ(read->entries, c.entries) << c.what;
    }
  }
}

TEST(ReadStatement, AtMostTwentyThousandEntries) {
  auto csv = [](std::size_t n) {
    std::string text = "Datum;Betrag\n";
    for (std::size_t i = 0; i < n; ++i) text += "01.03.2025;1,00\n";
    return text;
  };
  auto xml = [](std::size_t n) {
    std::string entries;
    for (std::size_t i = 0; i < n; ++i)
      entries +=
          "<Ntry><Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
          "<BookgDt><Dt>2025-03-14</Dt></BookgDt></Ntry>";
    return "<Document xmlns=\"" + kV02 + "\"><BkToCstmrStmt><Stmt>" + entries +
           "</Stmt></BkToCstmrStmt></Document>";
  };
  EXPECT_EQ(ReadStatement(csv(kMaxEntries)).value().entries.size(), kMaxEntries);
  EXPECT_FALSE(ReadStatement(csv(kMaxEntries + 1)).has_value());
  EXPECT_EQ(ReadStatement(xml(kMaxEntries)).value().entries.size(), kMaxEntries);
  EXPECT_FALSE(ReadStatement(xml(kMaxEntries + 1)).has_value());
  EXPECT_FALSE(ReadStatement(std::string(kMaxFileBytes + 1, ' ')).has_value());
}

}  // namespace
}  // namespace talerwerk::import
