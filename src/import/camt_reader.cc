#include "import/camt_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "import/bank_numbers.h"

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
  if (ns.size() != 10 || ns.substr(3, 6) != ".001.0" || ns.back() < '2' || ns.back() > '8')
    return nullptr;
  for (const Message& m : kMessages) {
    if (ns.substr(0, 3) == m.number) return &m;
  }
  return nullptr;
}

// Defence in depth beside the parser options: whatever asks for an external
// resource (a DTD, an entity, an XInclude) gets nothing.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// libxml2 wants its global state set up once before threads parse at once.
void initOnce() {
  static const bool ready = [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternal);
    return true;
  }();
  (void)ready;
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string_view name(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// The statement's elements all live in the namespace of its Document.
class Tree {
 public:
  explicit Tree(const xmlNs* ns) : ns_(ns) {}

  bool Is(const xmlNode* node, std::string_view local) const {
    return node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, ns_->href) && name(node) == local;
  }

  const xmlNode* Child(const xmlNode* parent, std::string_view local) const {
    if (parent == nullptr) return nullptr;
    for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
      if (Is(c, local)) return c;
    }
    return nullptr;
  }

  // A path of children below `node`, each the first of its name.
  const xmlNode* Path(const xmlNode* node, std::initializer_list<std::string_view> locals) const {
    for (std::string_view local : locals) node = Child(node, local);
    return node;
  }

  std::vector<const xmlNode*> Children(const xmlNode* parent, std::string_view local) const {
    std::vector<const xmlNode*> found;
    if (parent == nullptr) return found;
    for (const xmlNode* c = parent->children; c != nullptr; c = c->next) {
      if (Is(c, local)) found.push_back(c);
    }
    return found;
  }

 private:
  const xmlNs* ns_;
};

// The element's own text and CDATA, blanks at both ends removed. Entity
// references are never followed.
std::string text(const xmlNode* node) {
  std::string out;
  if (node == nullptr) return out;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content != nullptr)
      out += reinterpret_cast<const char*>(c->content);
  }
  return std::string(TrimBlanks(out));
}

std::string attribute(const xmlNode* node, const char* attr) {
  xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(attr));
  if (value == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return std::string(TrimBlanks(out));
}

bool booked(const Tree& tree, const xmlNode* entry) {
  const xmlNode* status = tree.Child(entry, "Sts");
  return text(status) == "BOOK" || text(tree.Child(status, "Cd")) == "BOOK";
}

// The party's name: Nm directly below it (up to version 07) or below Pty (08).
std::string partyName(const Tree& tree, const xmlNode* party) {
  std::string direct = text(tree.Child(party, "Nm"));
  return direct.empty() ? text(tree.Path(party, {"Pty", "Nm"})) : direct;
}

struct EntryTexts {
  std::string description, earlier_description;
};

EntryTexts entryTexts(const Tree& tree, const xmlNode* entry, bool credit) {
  const auto details = tree.Children(tree.Child(entry, "NtryDtls"), "TxDtls");
  std::string purpose;
  for (const xmlNode* tx : details) {
    for (const xmlNode* line : tree.Children(tree.Child(tx, "RmtInf"), "Ustrd")) {
      const std::string part = text(line);
      if (part.empty()) continue;
      if (!purpose.empty()) purpose += ' ';
      purpose += part;
    }
  }
  std::string counterparty;
  for (const xmlNode* tx : details) {
    const xmlNode* party = tree.Path(tx, {"RltdPties", credit ? "Dbtr" : "Cdtr"});
    counterparty = partyName(tree, party);
    if (!counterparty.empty()) break;
  }
  const std::string kind = text(tree.Child(entry, "AddtlNtryInf"));
  // Earlier imports took the purpose, else the counterparty, else the kind.
  std::string earlier = !purpose.empty() ? purpose : !counterparty.empty() ? counterparty : kind;
  return {EntryDescription(counterparty, purpose, kind), std::move(earlier)};
}

}  // namespace

ReadResult ReadCamt(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes || bytes.size() > INT_MAX)
    return std::unexpected("file larger than 8 MiB");
  initOnce();
  // No XML_PARSE_NOENT (entity substitution), no XML_PARSE_DTDLOAD, no
  // XML_PARSE_HUGE; XML_PARSE_NONET forbids any network access.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!doc) return std::unexpected("not well-formed XML");
  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    return std::unexpected("a document type declaration");

  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || name(root) != "Document" || root->ns == nullptr)
    return std::unexpected("no Document element");
  const Message* form = messageOf(reinterpret_cast<const char*>(root->ns->href));
  if (form == nullptr) return std::unexpected("not a CAMT.052, 053 or 054 of version 02 to 08");
  const Tree tree(root->ns);
  const xmlNode* message = tree.Child(root, form->root);
  if (message == nullptr) return std::unexpected("no " + std::string(form->root));

  Statement statement;
  std::size_t seen = 0;
  for (const xmlNode* stmt : tree.Children(message, form->part)) {
    for (const xmlNode* entry : tree.Children(stmt, "Ntry")) {
      if (++seen > kMaxEntries) return std::unexpected("more than 20000 entries");
      const xmlNode* amount_node = tree.Child(entry, "Amt");
      if (!booked(tree, entry) || (amount_node && attribute(amount_node, "Ccy") != "EUR")) {
        ++statement.skipped;
        continue;
      }
      const auto amount = amount_node ? ParseXmlDecimal(text(amount_node)) : std::nullopt;
      const std::string direction = text(tree.Child(entry, "CdtDbtInd"));
      const xmlNode* booking = tree.Child(entry, "BookgDt");
      const xmlNode* day_node = tree.Child(booking, "Dt");
      if (day_node == nullptr) day_node = tree.Child(booking, "DtTm");
      const auto day = day_node ? ParseXmlDay(text(day_node)) : std::nullopt;
      if (!amount || (direction != "CRDT" && direction != "DBIT") || !day) {
        return std::unexpected("entry " + std::to_string(seen) +
                               ": no readable amount, direction or booking day");
      }
      const bool credit = direction == "CRDT";
      EntryTexts texts = entryTexts(tree, entry, credit);
      statement.entries.push_back({.date = *day,
                                   .amount = std::fabs(*amount),
                                   .type = credit ? "income" : "expense",
                                   .description = std::move(texts.description),
                                   .earlier_description = std::move(texts.earlier_description)});
    }
  }
  if (seen == 0) return std::unexpected("no entries");
  return statement;
}

}  // namespace talerwerk::import
