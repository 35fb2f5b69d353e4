/*
 * Edits a response's header list and builds the ready-made answers. The body helpers share
 * withBody for status, Content-Type and body, while SeeOther goes through Redirect.
 */
#include "http/response.h"

#include <unistd.h>

#include <algorithm>

#include "models/text.h"

namespace talerwerk::http {

FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

void Response::SetHeader(std::string_view name, std::string_view value) {
  // Drops all headers of this name, so the new value stands alone at the end of the list. The
  // erase comes before the copy, so `name` and `value` must not view into `headers`.
  std::erase_if(headers, [&](const auto& header) { return EqualsIgnoreCase(header.first, name); });
  headers.emplace_back(std::string(name), std::string(value));
}

const std::string* Response::FindHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins, and the pointer holds only until `headers` is changed.
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

namespace {

Response withBody(int status, std::string_view content_type, std::string body) {
  Response response;
  response.status = status;
  response.SetHeader("Content-Type", content_type);
  response.body = std::move(body);
  return response;
}

}  // namespace

Response Redirect(int status, std::string location) {
  Response response;
  response.status = status;
  response.SetHeader("Location", location);
  return response;
}

Response SeeOther(std::string location) {
  return Redirect(303, std::move(location));
}

Response PlainText(int status, std::string body) {
  return withBody(status, "text/plain; charset=utf-8", std::move(body));
}

Response JsonBody(int status, std::string json) {
  return withBody(status, "application/json; charset=utf-8", std::move(json));
}

Response HtmlBody(std::string html) {
  return withBody(200, "text/html; charset=utf-8", std::move(html));
}

Response NotFound() {
  return withBody(404, "text/plain", "404 page not found");
}

}  // namespace talerwerk::http
