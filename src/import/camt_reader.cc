#include "import/camt_reader.h"

#include <cmath>
#include <string>

#include "import/bank_numbers.h"
#include "import/xml_reader.h"
#include "models/text.h"

namespace talerwerk::import {
namespace {

constexpr std::string_view kNamespacePrefix = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.0";

bool booked(const XmlElement& entry) {
  const XmlElement* status = entry.Child("Sts");
  return TextOf(status) == "BOOK" || (status && TextOf(status->Child("Cd")) == "BOOK");
}

// The party's name: Nm directly below it (up to version 07) or below Pty (08).
std::string_view partyName(const XmlElement* party) {
  if (party == nullptr) return {};
  const std::string_view direct = TextOf(party->Child("Nm"));
  return direct.empty() ? TextOf(party->Path({"Pty", "Nm"})) : direct;
}

std::string description(const XmlElement& entry, bool credit) {
  const XmlElement* details = entry.Child("NtryDtls");
  const auto transactions =
      details ? details->Children("TxDtls") : std::vector<const XmlElement*>{};
  std::string joined;
  for (const XmlElement* tx : transactions) {
    const XmlElement* remittance = tx->Child("RmtInf");
    if (remittance == nullptr) continue;
    for (const XmlElement* line : remittance->Children("Ustrd")) {
      if (line->text.empty()) continue;
      if (!joined.empty()) joined += ' ';
      joined += line->text;
      if (joined.size() > kStoredTextLimit) break;
    }
  }
  if (joined.empty()) {
    for (const XmlElement* tx : transactions) {
      joined = partyName(tx->Path({"RltdPties", credit ? "Dbtr" : "Cdtr"}));
      if (!joined.empty()) break;
    }
  }
  if (joined.empty()) joined = TextOf(entry.Child("AddtlNtryInf"));
  return std::string(CutUtf8(joined));
}

}  // namespace

ReadResult ReadCamt053(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected("file larger than 8 MiB");
  auto reader = XmlReader::Open(bytes);
  if (!reader) return std::unexpected(reader.error());

  auto root = reader->NextElement();
  if (!root) return std::unexpected(root.error());
  const std::string ns(reader->NamespaceUri());
  if (!*root || reader->LocalName() != "Document" || ns.empty())
    return std::unexpected("no Document element");
  if (ns.size() != kNamespacePrefix.size() + 1 || !ns.starts_with(kNamespacePrefix) ||
      ns.back() < '2' || ns.back() > '8') {
    return std::unexpected("not a CAMT.053 statement of version 02 to 08");
  }

  // Document/BkToCstmrStmt/Stmt/Ntry, each element of the Document's
  // namespace; an entry is read whole, booked and dropped.
  static constexpr std::string_view kPath[] = {"Document", "BkToCstmrStmt", "Stmt", "Ntry"};
  int matched = 1;  // how many elements of the path the reader stands inside
  bool message = false;
  Statement statement;
  std::size_t seen = 0;
  while (true) {
    auto next = reader->NextElement();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const int depth = reader->Depth();
    if (depth > matched) continue;
    matched = depth;
    if (reader->NamespaceUri() != ns || reader->LocalName() != kPath[depth]) continue;
    if (depth == 1) message = true;
    if (depth < 3) {
      matched = depth + 1;
      continue;
    }
    if (++seen > kMaxEntries) return std::unexpected("more than 20000 entries");
    auto entry = reader->ReadElement(ns);
    if (!entry) return std::unexpected(entry.error());
    const XmlElement* amount_node = entry->Child("Amt");
    if (!booked(*entry) || (amount_node && amount_node->Attribute("Ccy") != "EUR")) {
      ++statement.skipped;
      continue;
    }
    const auto amount = amount_node ? ParseXmlDecimal(amount_node->text) : std::nullopt;
    const std::string_view direction = TextOf(entry->Child("CdtDbtInd"));
    const XmlElement* booking = entry->Child("BookgDt");
    const XmlElement* day_node = booking ? booking->Child("Dt") : nullptr;
    if (booking && day_node == nullptr) day_node = booking->Child("DtTm");
    const auto day = day_node ? ParseXmlDay(day_node->text) : std::nullopt;
    if (!amount || (direction != "CRDT" && direction != "DBIT") || !day) {
      return std::unexpected("entry " + std::to_string(seen) +
                             ": no readable amount, direction or booking day");
    }
    const bool credit = direction == "CRDT";
    statement.entries.push_back({.date = *day,
                                 .amount = std::fabs(*amount),
                                 .type = credit ? "income" : "expense",
                                 .description = description(*entry, credit)});
  }
  if (!message) return std::unexpected("no BkToCstmrStmt");
  if (seen == 0) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
