#pragma once
// The status line and header block the server writes for a handler's
// Response. Kept apart from the socket code so the wire text can be pinned by
// known-answer tests.

#include <string>
#include <string_view>

#include "http/response.h"

namespace talerwerk::http {

struct ResponseFraming {
  unsigned version = 11;      // of the request: 10 answers "HTTP/1.0", else "HTTP/1.1"
  bool keep_alive = true;     // the connection stays open after this answer
  bool head_request = false;  // HEAD: the headers of the GET answer, no body
  // The body's length is not known ahead (a streamed body): chunked for
  // HTTP/1.1; an HTTP/1.0 client reads to the end of the connection.
  bool streamed = false;
};

struct ResponseHead {
  std::string text;  // status line, headers, blank line
  bool send_body;    // false for HEAD and for 1xx, 204 and 304
};

// The server owns the framing headers: a handler's Content-Length,
// Transfer-Encoding and Connection are replaced, header names that are no
// token are dropped and CR/LF in values become spaces, so no handler can split
// the answer. Date is added unless the handler set one. A HEAD answer with an
// empty body keeps the handler's Content-Length (the length of the GET body).
// `reason` empty: "status code N" stands in.
ResponseHead WriteResponseHead(const Response& response, std::string_view reason,
                               const ResponseFraming& framing, std::string_view date);

// Whether the handler asked for the connection to end ("Connection: close").
bool AsksToClose(const Response& response);

// The current time as FormatHttpDate gives it, formatted once a second per
// thread.
std::string_view CurrentHttpDate();

}  // namespace talerwerk::http
