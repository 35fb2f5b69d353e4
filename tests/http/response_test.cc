/*
 * Checks the header list of a Response and the helper functions that build the common answers.
 * Header names compare without regard to case, both for replacing and for finding.
 */
#include "http/response.h"

#include <gtest/gtest.h>

namespace talerwerk::http {
namespace {

TEST(Response, SetHeaderReplacesEveryCaseOfTheName) {
  Response r;
  r.AddHeader("content-type", "a");
  r.AddHeader("X-Other", "b");
  r.AddHeader("CONTENT-TYPE", "c");
  r.SetHeader("Content-Type", "d");
  // Three headers went in; both spellings of content-type collapse into one new entry, and X-Other
  // survives.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(*r.FindHeader("content-type"), "d");
  EXPECT_EQ(r.FindHeader("Missing"), nullptr);
}

TEST(Response, SharedAnswers) {
  struct Case {
    Response r;
    int status;
    const char* header;
    const char* value;
    const char* body;
  };
  // Redirect passes its target through unchanged, so the relative "docs/" stays relative.
  const Case cases[] = {
      {SeeOther("/login?error=required"), 303, "Location", "/login?error=required", ""},
      {Redirect(301, "docs/"), 301, "Location", "docs/", ""},
      {PlainText(500, "Fehler"), 500, "Content-Type", "text/plain; charset=utf-8", "Fehler"},
      {JsonBody(401, "{}"), 401, "Content-Type", "application/json; charset=utf-8", "{}"},
      {HtmlBody("<p>"), 200, "Content-Type", "text/html; charset=utf-8", "<p>"},
      {NotFound(), 404, "Content-Type", "text/plain", "404 page not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.status, c.status);
    // FindHeader answers null for a missing header, so this must stop the test before the
    // dereference below.
    ASSERT_NE(c.r.FindHeader(c.header), nullptr) << c.status;
    EXPECT_EQ(*c.r.FindHeader(c.header), c.value);
    EXPECT_EQ(c.r.body, c.body);
  }
}

}  // namespace
}  // namespace talerwerk::http
