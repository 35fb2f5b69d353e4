/*
 * Walks a bank message element by element and builds a Statement from its entries, with one
 * entry's tree in memory at a time. The namespace of the root element picks the message form, and
 * the form gives the path of names that leads to an entry. Each entry is read whole, then skipped
 * or turned into a day, amount, direction and texts for MakeEntry. An error at any point gives up
 * the whole file, so no partial statement is returned.
 */
#include "import/camt_reader.h"

#include <cmath>
#include <string>

#include "import/bank_numbers.h"
#include "import/xml_reader.h"

namespace talerwerk::import {
namespace {

// The three messages by the number in their namespace, with the element
// of the message and of each of its statements, reports or notifications.
struct Message {
  std::string_view number;  // "053"
  std::string_view root, part;
};
constexpr Message kMessages[] = {
    {"053", "BkToCstmrStmt", "Stmt"},
    {"052", "BkToCstmrAcctRpt", "Rpt"},
    {"054", "BkToCstmrDbtCdtNtfctn", "Ntfctn"},
};

// "urn:iso:std:iso:20022:tech:xsd:camt.053.001.08" for versions 02 to 08.
const Message* messageOf(std::string_view ns) {
  constexpr std::string_view kPrefix = "urn:iso:std:iso:20022:tech:xsd:camt.";
  if (!ns.starts_with(kPrefix)) return nullptr;
  ns.remove_prefix(kPrefix.size());
  // What remains is like "053.001.08": three digits for the message, the fixed ".001.0" and one
  // last digit for the version.
  if (ns.size() != 10 || ns.substr(3, 6) != ".001.0" || ns.back() < '2' || ns.back() > '8')
    return nullptr;
  for (const Message& m : kMessages) {
    if (ns.substr(0, 3) == m.number) return &m;
  }
  return nullptr;
}

// ReadCamt skips an entry refused here before parsing its amount or day, so an unbooked entry that
// lacks them does not fail the file.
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

// The entry's text and the one earlier imports gave it (the purpose, else
// the counterparty, else AddtlNtryInf).
std::pair<std::string, std::string> entryTexts(const XmlElement& entry, bool credit) {
  const XmlElement* details = entry.Child("NtryDtls");
  const auto transactions =
      details ? details->Children("TxDtls") : std::vector<const XmlElement*>{};
  std::string purpose;
  // One entry may hold several transactions: the lines of all of them are joined into one purpose,
  // while the counterparty is the first name found.
  for (const XmlElement* tx : transactions) {
    const XmlElement* remittance = tx->Child("RmtInf");
    if (remittance == nullptr) continue;
    for (const XmlElement* line : remittance->Children("Ustrd")) {
      if (line->text.empty()) continue;
      if (!purpose.empty()) purpose += ' ';
      purpose += line->text;
    }
  }
  std::string_view counterparty;
  for (const XmlElement* tx : transactions) {
    counterparty = partyName(tx->Path({"RltdPties", credit ? "Dbtr" : "Cdtr"}));
    if (!counterparty.empty()) break;
  }
  const std::string_view kind = TextOf(entry.Child("AddtlNtryInf"));
  std::string earlier = !purpose.empty()        ? purpose
                        : !counterparty.empty() ? std::string(counterparty)
                                                : std::string(kind);
  return {EntryDescription(counterparty, purpose, kind), std::move(earlier)};
}

}  // namespace

ReadResult ReadCamt(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected("file larger than 8 MiB");
  auto reader = XmlReader::Open(bytes);
  if (!reader) return std::unexpected(reader.error());

  auto root = reader->NextElement();
  if (!root) return std::unexpected(root.error());
  // Kept as a copy, since later elements are compared with it after the reader has moved on.
  const std::string ns(reader->NamespaceUri());
  if (!*root || reader->LocalName() != "Document" || ns.empty())
    return std::unexpected("no Document element");
  const Message* form = messageOf(ns);
  if (form == nullptr) return std::unexpected("not a CAMT.052, 053 or 054 of version 02 to 08");

  // Document/message/part/Ntry, each element of the Document's namespace;
  // an entry is read whole, booked and dropped.
  const std::string_view path[] = {"Document", form->root, form->part, "Ntry"};
  int matched = 1;  // how many elements of the path the reader stands inside
  bool message = false;
  Statement statement;
  std::size_t seen = 0;
  while (true) {
    auto next = reader->NextElement();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const int depth = reader->Depth();
    // Anything deeper than `matched` lies inside an element that is off the path. After the
    // message element `matched` is 2; a GrpHdr at depth 2 does not match and leaves it at 2, so
    // its children at depth 3 are passed over. A Stmt raises it to 3, which lets Ntry through. The
    // test also keeps `depth` within `path`.
    if (depth > matched) continue;
    matched = depth;
    if (reader->NamespaceUri() != ns || reader->LocalName() != path[depth]) continue;
    if (depth == 1) message = true;
    if (depth < 3) {
      matched = depth + 1;
      continue;
    }
    // Skipped entries count towards the limit too, and a file with nothing but skipped ones is not
    // reported as having no entries.
    if (++seen > kMaxEntries) return std::unexpected("more than 20000 entries");
    auto entry = reader->ReadElement(ns);
    if (!entry) return std::unexpected(entry.error());
    const XmlElement* amount_node = entry->Child("Amt");
    // An entry without Amt passes this test on purpose of the null check and is refused below as
    // unreadable, while one in another currency is only skipped.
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
    // The number in the error starts at 1 and includes skipped entries, so it is the entry's place
    // in the file.
    if (!amount || (direction != "CRDT" && direction != "DBIT") || !day) {
      return std::unexpected("entry " + std::to_string(seen) +
                             ": no readable amount, direction or booking day");
    }
    const bool credit = direction == "CRDT";
    auto [text, earlier] = entryTexts(*entry, credit);
    // `amount` has no sign, as ParseXmlDecimal accepts none; `credit` alone carries the direction.
    statement.entries.push_back(
        MakeEntry(*day, *amount, credit, std::move(text), std::move(earlier)));
  }
  if (!message) return std::unexpected("no " + std::string(form->root));
  if (seen == 0) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
