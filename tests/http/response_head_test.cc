// Known answers for the response head the server writes.

#include "http/response_head.h"

#include <gtest/gtest.h>

namespace talerwerk::http {
namespace {

// Passed in by the tests instead of reading the clock, so whole heads can be compared byte for
// byte.
constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

TEST(ResponseHeadTest, FramingByVersionKeepAliveAndMethod) {
  struct Case {
    std::string name;
    // The braces in the rows give, in order, the HTTP version as two digits (11 is 1.1),
    // keep-alive, whether the request was HEAD, and whether the body is streamed. Rows that leave
    // out the last are not streamed.
    ResponseFraming framing;
    std::string text;
    bool send_body;
  };
  Response response = PlainText(200, "hello");
  // Connection is written only where it departs from the version's default: close for a closing
  // 1.1 answer, keep-alive for a persistent 1.0 one. A streamed body has no known length, so 1.1
  // sends chunks, while 1.0 has no chunks and marks the end by closing.
  const Case cases[] = {
      {"1.1 keep-alive",
       {11, true, false},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nContent-Length: 5\r\n\r\n",
       true},
      {"1.1 closing",
       {11, false, false},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
       true},
      {"1.0 keep-alive",
       {10, true, false},
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\n",
       true},
      {"1.1 streamed: chunked",
       {11, true, false, true},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n",
       true},
      {"1.0 streamed: to the end of the connection",
       {10, false, false, true},
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nConnection: close\r\n\r\n",
       true},
      {"HEAD keeps the GET length",
       {11, true, true},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: " + std::string(kDate) +
           "\r\nContent-Length: 5\r\n\r\n",
       false},
  };
  for (const Case& c : cases) {
    const ResponseHead head = WriteResponseHead(response, "OK", c.framing, kDate);
    EXPECT_EQ(head.text, c.text) << c.name;
    EXPECT_EQ(head.send_body, c.send_body) << c.name;
  }
}

TEST(ResponseHeadTest, ServerOwnsFramingAndNoValueCanSplitTheAnswer) {
  // CR and LF each turn into one space, which is why the expected Location has two spaces before
  // Set-Cookie and stays a single header line.
  Response response = Redirect(303, "/login\r\nSet-Cookie: evil=1");
  response.AddHeader("Content-Length", "999");
  response.AddHeader("Transfer-Encoding", "chunked");
  response.AddHeader("Connection", "keep-alive");
  response.AddHeader("Bad Name", "x");
  // Date is the exception among these headers: a handler's own value is kept and kDate is not
  // added beside it. The three framing headers and the name with a space in it are dropped.
  response.AddHeader("Date", "Mon, 07 Nov 1994 00:00:00 GMT");
  const ResponseHead head = WriteResponseHead(response, "See Other", {}, kDate);
  EXPECT_EQ(head.text,
            "HTTP/1.1 303 See Other\r\nLocation: /login  Set-Cookie: evil=1\r\n"
            "Date: Mon, 07 Nov 1994 00:00:00 GMT\r\nContent-Length: 0\r\n\r\n");
}

TEST(ResponseHeadTest, StatusesWithoutBodyAndUnknownReasons) {
  Response not_modified;
  not_modified.status = 304;
  not_modified.body = "ignored";
  const ResponseHead head = WriteResponseHead(not_modified, "Not Modified", {}, kDate);
  // A 304 carries no Content-Length even though the response object has a body, and send_body
  // tells the caller to hold that body back.
  EXPECT_EQ(head.text, "HTTP/1.1 304 Not Modified\r\nDate: " + std::string(kDate) + "\r\n\r\n");
  EXPECT_FALSE(head.send_body);

  Response odd;
  // With an empty reason phrase the status line falls back to the words "status code" and the
  // number.
  odd.status = 299;
  EXPECT_TRUE(
      WriteResponseHead(odd, "", {}, kDate).text.starts_with("HTTP/1.1 299 status code 299\r\n"));

  // A HEAD handler that leaves the body out may declare the GET length.
  Response head_only;
  // The declared 4096 counts only when the request was HEAD and the body is empty. The same
  // response to a GET is measured instead and says 0, since a false length would leave the client
  // waiting for bytes.
  head_only.AddHeader("Content-Length", "4096");
  EXPECT_NE(WriteResponseHead(head_only, "OK", {11, true, true}, kDate)
                .text.find("Content-Length: 4096\r\n"),
            std::string::npos);
  EXPECT_NE(WriteResponseHead(head_only, "OK", {11, true, false}, kDate)
                .text.find("Content-Length: 0\r\n"),
            std::string::npos);
}

TEST(ResponseHeadTest, AsksToCloseReadsTheConnectionTokens) {
  // The value is split at commas and compared as whole tokens without regard to case, so
  // "keep-alive, close" matches but "closed" does not.
  const std::pair<std::string, bool> cases[] = {{"close", true},
                                                {"Close", true},
                                                {"keep-alive, close", true},
                                                {"keep-alive", false},
                                                {"closed", false}};
  for (const auto& [value, expected] : cases) {
    Response response;
    response.AddHeader("connection", value);
    EXPECT_EQ(AsksToClose(response), expected) << value;
  }
  // Without a Connection header the handler has no say, so the answer is false.
  EXPECT_FALSE(AsksToClose(Response{}));
}

}  // namespace
}  // namespace talerwerk::http
