/*
 * Builds Request values by hand, without a socket or parser, and checks what their accessors read
 * out of them. Headers, cookies, query, form fields and uploaded files are each derived from the
 * raw members on request, so a test sets only the members its accessor reads. Much of the checking
 * concerns separation: a value placed in the query must not show up in the form, nor the reverse,
 * and a file part must not pass for a text field.
 */
#include "http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talerwerk::http {
namespace {

// Leaves path, raw_query and params at their defaults; a test that needs them sets them on the
// returned copy.
Request withHeaders(std::vector<std::pair<std::string, std::string>> headers,
                    std::string body = "") {
  Request req;
  req.method = "POST";
  req.headers = std::move(headers);
  req.body = std::move(body);
  return req;
}

TEST(Request, HeaderIsCaseInsensitiveAndAnswersTheFirst) {
  // Two spellings of one name with different values show both rules at once: lookup ignores case,
  // and the earlier entry wins.
  const Request req = withHeaders({{"X-Test", "one"}, {"x-test", "two"}});
  EXPECT_EQ(req.Header("x-TEST"), "one");
  EXPECT_EQ(req.Header("X-Other"), std::nullopt);
}

TEST(Request, ParamAnswersEmptyWhenAbsent) {
  Request req;
  req.params["id"] = "42";
  EXPECT_EQ(req.Param("id"), "42");
  EXPECT_EQ(req.Param("other"), "");
}

TEST(Request, QueryComesFromTheRawQueryOnly) {
  Request req = withHeaders({{"Content-Type", "application/x-www-form-urlencoded"}}, "a=body");
  // The key a stands in the query and in the body with different values, so a mix-up of the two
  // sources shows in either direction.
  req.raw_query = "success=bank_created&a=query";
  EXPECT_EQ(req.Query().Get("success"), "bank_created");
  EXPECT_EQ(req.Query().Get("a"), "query");
  EXPECT_EQ(req.Form().Get("a"), "body");
}

struct FormCase {
  const char* content_type;  // nullptr: no header
  std::string body;
  std::string expected_name;  // value of field "name"; "" when absent
};

TEST(Request, FormReadsTheBodyByContentType) {
  const std::string multipart =
      "--b1\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nDepot\r\n--b1--\r\n";
  // The first row decodes plus to a space and takes the earlier of two equal names. Rows that
  // cannot be read as a form give an empty form, not an error.
  const std::vector<FormCase> cases = {
      {"application/x-www-form-urlencoded", "name=Giro+konto&name=second", "Giro konto"},
      {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", "name=x", "x"},
      {"multipart/form-data; boundary=b1", multipart, "Depot"},
      {"multipart/form-data; boundary=\"b1\"", multipart, "Depot"},
      {"multipart/form-data", multipart, ""},                  // no boundary
      {"multipart/form-data; boundary=other", multipart, ""},  // wrong boundary
      {"application/json", "{\"name\":\"x\"}", ""},
      {"text/plain", "name=x", ""},
      {nullptr, "name=x", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // Building a std::string from a null pointer is undefined, so the row without a content type
    // adds no header at all.
    if (c.content_type) headers.emplace_back("content-type", c.content_type);
    const Request req = withHeaders(headers, c.body);
    EXPECT_EQ(req.Form().Get("name"), c.expected_name) << (c.content_type ? c.content_type : "-");
  }
}

TEST(Request, FileComesFromAMultipartBodyOnly) {
  const std::string multipart =
      "--b1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.xml\"\r\n\r\n<x/>\r\n"
      "--b1--\r\n";
  const Request req =
      withHeaders({{"Content-Type", "multipart/form-data; boundary=b1"}}, multipart);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(req.File("file"), nullptr);
  EXPECT_EQ(req.File("file")->content, "<x/>");
  EXPECT_EQ(req.File("other"), nullptr);
  EXPECT_EQ(req.Form().Find("file"), std::nullopt);  // a file is no text field

  const Request form =
      withHeaders({{"Content-Type", "application/x-www-form-urlencoded"}}, "file=x");
  EXPECT_EQ(form.File("file"), nullptr);
}

TEST(Request, FormNeverReadsTheQuery) {
  Request req = withHeaders({{"Content-Type", "application/x-www-form-urlencoded"}});
  req.raw_query = "name=fromquery";
  // Find tells an absent field (nullopt) from an empty one, which Get cannot, since it answers ""
  // when the field is absent.
  EXPECT_EQ(req.Form().Find("name"), std::nullopt);
}

TEST(Request, CookiesCollectEveryCookieHeaderAndFindTheFirst) {
  const Request req = withHeaders({{"Cookie", "theme=dark; user-session=first"},
                                   {"Accept", "*/*"},
                                   {"cookie", "user-session=second; lang=\"de\""}});
  EXPECT_EQ(req.Cookies().Find("user-session"), "first");
  EXPECT_EQ(req.Cookies().Find("lang"), "de");
  // The four are theme, both user-session entries and lang: duplicates are kept, and the Accept
  // header adds none.
  EXPECT_EQ(req.Cookies().Entries().size(), 4u);
}

}  // namespace
}  // namespace talerwerk::http
