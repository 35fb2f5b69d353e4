/*
 * Turns a Response into the bytes that go out ahead of its body: status line, the handler's
 * headers, the prepared head lines, Date, then the framing headers worked out from
 * ResponseFraming. AsksToClose has to be asked first, since its answer feeds framing.keep_alive
 * and the handler's own Connection header is left out of the text. CurrentHttpDate supplies the
 * date.
 */
#include "http/response_head.h"

#include <fmt/format.h>

#include <ctime>

#include "http/http_date.h"
#include "models/text.h"

namespace talerwerk::http {
namespace {

bool isFramingHeader(std::string_view name) {
  return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
         EqualsIgnoreCase(name, "Connection");
}

void appendValue(std::string& out, std::string_view value) {
  for (const char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

// Also decides whether a length or chunk header is written; HEAD clears only send_body, so its
// answer still carries them.
bool bodyAllowed(int status) {
  return status >= 200 && status != 204 && status != 304;
}

}  // namespace

bool AsksToClose(const Response& response) {
  for (const auto& [name, value] : response.headers) {
    if (!EqualsIgnoreCase(name, "Connection")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      // For "keep-alive, Close" the second pass matches; without a comma, npos makes substr take
      // all that is left.
      if (EqualsIgnoreCase(TrimSpace(rest.substr(0, comma)), "close")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

ResponseHead WriteResponseHead(const Response& response, std::string_view reason,
                               const ResponseFraming& framing, std::string_view date) {
  ResponseHead head{{}, bodyAllowed(response.status) && !framing.head_request};
  std::string& out = head.text;
  out.reserve(256);
  out += framing.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  if (reason.empty()) {
    fmt::format_to(std::back_inserter(out), "{:03d} status code {}\r\n", response.status,
                   response.status);
  } else {
    fmt::format_to(std::back_inserter(out), "{:03d} {}\r\n", response.status, reason);
  }

  bool has_date = false;
  for (const auto& [name, value] : response.headers) {
    if (!IsToken(name) || isFramingHeader(name)) continue;
    // Only `headers` is looked at: a Date inside head_lines would be followed by a second one.
    has_date = has_date || EqualsIgnoreCase(name, "Date");
    out += name;
    out += ": ";
    appendValue(out, value);
    out += "\r\n";
  }
  if (response.head_lines) out += *response.head_lines;
  if (!has_date) {
    out += "Date: ";
    out += date;
    out += "\r\n";
  }

  if (framing.streamed && bodyAllowed(response.status)) {
    // Version 10 gets neither length nor chunking here, so the caller must pass keep_alive false
    // for the close to mark the body's end.
    if (framing.version != 10) out += "Transfer-Encoding: chunked\r\n";
  } else if (bodyAllowed(response.status)) {
    // A HEAD handler that left the body out may still know the GET length.
    const std::string* declared = response.FindHeader("Content-Length");
    // A declared "1234" is kept, but "12a" or an empty value falls through to the body's size, 0.
    if (framing.head_request && response.Body().empty() && declared != nullptr &&
        !declared->empty() && declared->find_first_not_of("0123456789") == std::string::npos) {
      out += "Content-Length: " + *declared + "\r\n";
    } else {
      fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", response.Body().size());
    }
  }
  if (!framing.keep_alive) {
    out += "Connection: close\r\n";
  } else if (framing.version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return head;
}

std::string_view CurrentHttpDate() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  // The view points into this thread's `text`, so use it before the next call here, which may
  // rewrite it.
  if (now != cached_second) {
    text = FormatHttpDate(now);
    cached_second = now;
  }
  return text;
}

}  // namespace talerwerk::http
