/*
 * Checks the multipart/form-data parser through both of its entries: ParseMultipart, which gives
 * only the text fields, and ParseMultipartForm, which gives fields and uploaded files side by
 * side. The cases share one rule: a body counts as a whole or not at all, so a missing closing
 * delimiter or a malformed part also discards the complete parts before it. Well-formed parts that
 * are no text fields are merely left out of the field list.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talerwerk::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One body and the fields it must give. The expected pairs are ordered and may repeat a name; what
// labels the case in a failure message, where the multi-line body would be hard to read.
struct MultipartCase {
  const char* what;
  std::string body;
  Pairs expected;
};

TEST(ParseMultipart, KnownAnswers) {
  // The boundary is passed without the two dashes that precede it in the body.
  const std::string b = "XyZ";
  // The line break before a delimiter belongs to the delimiter, not to the value: "notes" keeps
  // its inner CR LF pairs but loses the last one. After the boundary, blanks are accepted but
  // other text is not, and the closing "--XyZ--" needs no line break behind it.
  const std::vector<MultipartCase> cases = {
      {"two fields",
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"name\"\r\n\r\n"
       "Girokonto\r\n"
       "--XyZ\r\n"
       "content-disposition: form-data; name=balance\r\n"
       "Content-Type: text/plain\r\n\r\n"
       "12.50\r\n"
       "--XyZ--\r\n",
       {{"name", "Girokonto"}, {"balance", "12.50"}}},
      {"preamble, empty value, multi-line value and padding",
       "ignored preamble\r\n"
       "--XyZ  \r\n"
       "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
       "\r\n"
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"notes\"\r\n\r\n"
       "line 1\r\nline 2\r\n--not the boundary\r\n"
       "--XyZ--",
       {{"empty", ""}, {"notes", "line 1\r\nline 2\r\n--not the boundary"}}},
      {"repeated field keeps both in order",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n2\r\n--XyZ--\r\n",
       {{"a", "1"}, {"a", "2"}}},
      {"bare LF line endings",
       "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nx\n--XyZ--\n",
       {{"a", "x"}}},
      {"file uploads and unnamed parts are no fields",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nfile\r\n"
       "--XyZ\r\nContent-Disposition: attachment; name=\"att\"\r\n\r\nx\r\n"
       "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"kept\"\r\n\r\nyes\r\n--XyZ--\r\n",
       {{"kept", "yes"}}},
      {"quoted name with escaped quote and semicolon",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\\\"b;c\"\r\n\r\nv\r\n--XyZ--",
       {{"a\"b;c", "v"}}},
      {"body broken off inside the second part gives nothing, not the first",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2",
       {}},
      {"missing closing delimiter after a complete part",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ",
       {}},
      {"a malformed part after a complete one",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--",
       {}},
      {"headers never end", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", {}},
      {"header line without colon", "--XyZ\r\nbroken\r\n\r\nx\r\n--XyZ--", {}},
      {"garbage after a delimiter", "--XyZjunk\r\n\r\nx\r\n--XyZ--", {}},
      {"no delimiter at all", "name=value", {}},
      {"empty body", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMultipart(c.body, b).Entries(), c.expected) << c.what;
  }
}

// A boundary may have at most 70 characters, so 71 is the shortest overlong one.
TEST(ParseMultipart, RejectsEmptyAndOverlongBoundaries) {
  const std::string body = "----\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n------";
  EXPECT_TRUE(ParseMultipart(body, "").Entries().empty());
  EXPECT_TRUE(
      ParseMultipart("--" + std::string(71, 'b') + "\r\n", std::string(71, 'b')).Entries().empty());
}

// A file part keeps its bytes exactly (binary, CR LF inside, a trailing CR
// before the delimiter removed once) beside the text fields; a body that
// breaks off gives no file either.
TEST(ParseMultipartForm, FilePartsBesideFields) {
  // The explicit length carries the string past its NUL byte, where a plain literal would end.
  const std::string content = std::string("Buchungstag;Betrag\r\n\0\xE4\r", 22);
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"bank_account_id\"\r\n\r\n7\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"umsatz.csv\"\r\n"
      "Content-Type: text/csv\r\n\r\n" +
      content +
      "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"\"\r\n\r\n\r\n"
      "--B--\r\n";
  const FormData form = ParseMultipartForm(body, "B");
  EXPECT_EQ(form.fields.Entries(), (Pairs{{"bank_account_id", "7"}}));
  // The filename parameter alone makes a part a file, even when it is empty, as in a form sent
  // with no file chosen. Callers therefore have to expect entries with an empty name and no
  // content.
  ASSERT_EQ(form.files.size(), 2u);
  EXPECT_EQ(form.files[0].name, "file");
  EXPECT_EQ(form.files[0].filename, "umsatz.csv");
  EXPECT_EQ(form.files[0].content, content);
  EXPECT_EQ(form.files[1].filename, "");
  EXPECT_EQ(form.files[1].content, "");

  // Eight bytes off the end remove "--B--" with its CR LF and the LF before it. The field and the
  // first file are complete by then, yet neither may be returned.
  const FormData cut = ParseMultipartForm(body.substr(0, body.size() - 8), "B");
  EXPECT_TRUE(cut.files.empty());
  EXPECT_TRUE(cut.fields.Entries().empty());
}

// Every prefix of a valid body must parse without fault and give a prefix of
// the full field list.
TEST(ParseMultipart, EveryTruncationIsSafe) {
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n22\r\n--B--\r\n";
  const Pairs full = ParseMultipart(body, "B").Entries();
  // Without this check a parser that returned nothing would pass the whole loop.
  ASSERT_EQ(full.size(), 2u);
  // The upper limit is inclusive, so the last round parses the uncut body.
  for (std::size_t n = 0; n <= body.size(); ++n) {
    const Pairs got = ParseMultipart(body.substr(0, n), "B").Entries();
    // Has to stop the test before std::equal, which reads as many entries of full as got holds and
    // would run past its end if got were longer.
    ASSERT_LE(got.size(), full.size()) << n;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin())) << n;
  }
}

}  // namespace
}  // namespace talerwerk::http
