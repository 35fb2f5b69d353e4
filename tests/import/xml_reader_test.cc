// The bounded XML reader: what the byte scan refuses before libxml2 starts,
// and what a record read whole holds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "import/camt_reader.h"
#include "import/xml_reader.h"

namespace talerwerk::import {
namespace {

// The result is exactly piece.size() * n bytes, so the single reserve covers every append; n = 0
// gives an empty string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// attributes(2) yields ` a0="x" a1="x"`. The leading blank lets the result follow an element name
// directly, and the running number keeps the names distinct, so the count alone can cause a
// refusal, not a repeated name.
std::string attributes(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"x\"";
  return out;
}

TEST(CheckXmlShape, LimitsBeforeTheParser) {
  // The rows below spell the default limits out as literals, so changing a default means moving
  // its pair of rows, the last accepted size and the first refused one.
  const XmlLimits limits{};
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  // Some rows pass one limit to hit another. The split text has 65 pieces of 1024 bytes, 66560 in
  // all against 65536, though no piece is long by itself. The 65 namespace declarations sit one
  // each on sibling elements, so they must be summed over the document.
  const std::vector<Case> cases = {
      {"64 attributes", "<a" + attributes(64) + "/>", true},
      {"65 attributes", "<a" + attributes(65) + "/>", false},
      {"'=' and '>' inside values do not count", "<a b=\"=>=\" c='>'/>", true},
      {"depth 64", repeat("<a>", 64) + repeat("</a>", 64), true},
      {"depth 65", repeat("<a>", 65) + repeat("</a>", 65), false},
      {"self-closed elements add no depth", "<r>" + repeat("<a/>", 100) + "</r>", true},
      {"a text at the limit", "<a>" + std::string(64 * 1024, 'x') + "</a>", true},
      {"a text past it", "<a>" + std::string(64 * 1024 + 1, 'x') + "</a>", false},
      {"a text split by comments counts whole",
       "<a>" + repeat(std::string(1024, 'x') + "<!---->", 65) + "</a>", false},
      {"a CDATA section past it", "<a><![CDATA[" + std::string(64 * 1024 + 1, 'x') + "]]></a>",
       false},
      {"an attribute value past it", "<a b=\"" + std::string(64 * 1024 + 1, 'x') + "\"/>", false},
      {"65 namespace declarations", "<r>" + repeat("<a xmlns:p=\"urn:x\"/>", 65) + "</r>", false},
      {"a document type", "<!DOCTYPE a><a/>", false},
      {"an unclosed start tag", "<a b=\"x>", false},
      {"an unclosed comment", "<a><!-- </a>", false},
      {"an end tag without start", "</a>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckXmlShape(c.bytes, limits).has_value(), c.ok) << c.what;
}

TEST(XmlReader, ReadsARecordOfItsNamespaceWhole) {
  // The record mixes in what must be dropped: blanks around values, an attribute of a foreign
  // namespace, and a foreign element that wraps an n of the record's own namespace.
  const std::string doc =
      "<r xmlns=\"urn:a\" xmlns:o=\"urn:o\"><e k=\" v \" o:k=\"w\"> <n>1</n>"
      "<o:n><n>hidden</n></o:n><n><![CDATA[ 2 ]]></n><m/></e><e/></r>";
  auto reader = XmlReader::Open(doc);
  ASSERT_TRUE(reader.has_value()) << reader.error();
  ASSERT_TRUE(reader->NextElement().value());
  EXPECT_EQ(reader->LocalName(), "r");
  EXPECT_EQ(reader->NamespaceUri(), "urn:a");
  ASSERT_TRUE(reader->NextElement().value());
  // The root has depth 0, so its child e is at 1.
  EXPECT_EQ(reader->Depth(), 1);
  const auto e = reader->ReadElement("urn:a");
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ(e->Attribute("k"), "v");
  // Only k remains; o:k belongs to urn:o.
  EXPECT_EQ(e->attributes.size(), 1u);
  // Two, not three: the n inside o:n goes with its foreign parent instead of moving up to the
  // record.
  ASSERT_EQ(e->Children("n").size(), 2u);
  EXPECT_EQ(e->Children("n")[1]->text, "2");
  EXPECT_NE(e->Child("m"), nullptr);
  EXPECT_EQ(e->Path({"o", "n"}), nullptr);
  // The reader goes on after the record, at its next sibling.
  ASSERT_TRUE(reader->NextElement().value());
  EXPECT_EQ(reader->LocalName(), "e");
  EXPECT_TRUE(reader->ReadElement("urn:a").value().children.empty());
  // The end of the document is a false value, not an error, so value() does not throw here.
  EXPECT_FALSE(reader->NextElement().value());
}

TEST(XmlReader, RecordsAndTimeAreBounded) {
  // The elements are siblings, so the depth stays small and Open accepts the document; only
  // reading e as one record meets the element limit.
  const std::string doc = "<r><e>" + repeat("<x/>", 5000) + "</e></r>";
  auto reader = XmlReader::Open(doc);
  ASSERT_TRUE(reader.has_value());
  ASSERT_TRUE(reader->NextElement().value() && reader->NextElement().value());
  EXPECT_FALSE(reader->ReadElement("").has_value()) << "more than 4096 elements in one record";

  // The bytes outlive the reader, as Open asks.
  const std::string long_doc = "<r>" + repeat("<x/>", 10000) + "</r>";
  // Even with no time at all Open succeeds; the budget shows up as an error from a later
  // NextElement.
  auto slow = XmlReader::Open(long_doc, XmlLimits{.time_budget = std::chrono::milliseconds(0)});
  ASSERT_TRUE(slow.has_value());
  // The loop stops on an error or at the end of the document. Only the error leaves next without a
  // value, which is what the check after it tells apart.
  std::expected<bool, std::string> next = true;
  while (next && *next) next = slow->NextElement();
  EXPECT_FALSE(next.has_value()) << "the time budget ends the walk";
}

// The statement that took minutes in libxml2's pairwise duplicate check is
// refused by the scan, and a text of megabytes never reaches an entry.
TEST(ReadCamt, HostileFilesAreRefusedOrCut) {
  const std::string ns = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02";
  const std::string head = "<Document xmlns=\"" + ns + "\"><BkToCstmrStmt><Stmt>";
  const std::string tail = "</Stmt></BkToCstmrStmt></Document>";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadCamt(head + "<Ntry" + attributes(160'000) + "/>" + tail).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  std::string lines;
  // Each line is 70 two-byte characters, 140 bytes, far below the text limit, so the file passes
  // the scan. Together they make 14000 bytes, which the description has to cut.
  for (int i = 0; i < 100; ++i) lines += "<Ustrd>" + repeat("\xC3\xA4", 70) + "</Ustrd>";
  const auto read =
      ReadCamt(head +
               "<Ntry><Amt Ccy=\"EUR\">1</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
               "<BookgDt><Dt>2025-03-14</Dt></BookgDt><NtryDtls><TxDtls><RmtInf>" +
               lines + "</RmtInf></TxDtls></NtryDtls></Ntry>" + tail);
  ASSERT_TRUE(read.has_value()) << read.error();
  const std::string& text = read->entries.at(0).description;
  EXPECT_LE(text.size(), 500u);
  // Stepping back from a split two-byte character costs one byte, so a cut text stays close to
  // 500; a much shorter one would mean that lines were lost.
  EXPECT_GE(text.size(), 498u);
  EXPECT_TRUE(text.ends_with("\xC3\xA4")) << "cut on a character boundary";
}

}  // namespace
}  // namespace talerwerk::import
