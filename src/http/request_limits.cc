#include "http/request_limits.h"

#include <string>

#include "http/header_params.h"
#include "models/text.h"

namespace talerwerk::http {
namespace {

std::size_t countUrlEncodedFields(std::string_view body, std::size_t stop_after) {
  std::size_t count = 0;
  while (!body.empty() && count <= stop_after) {
    const std::size_t amp = body.find('&');
    if (amp != 0) ++count;  // empty pieces are skipped by the parser too
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return count;
}

// Every part starts with a delimiter line; the closing one starts no part.
std::size_t countMultipartParts(std::string_view body, std::string_view boundary,
                                std::size_t stop_after) {
  // A bounded boundary keeps the search linear in the body.
  if (boundary.empty() || boundary.size() > kMaxBoundaryLength) return 0;
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t count = 0;
  for (std::size_t at = body.find(delimiter);
       at != std::string_view::npos && count <= stop_after + 1;
       at = body.find(delimiter, at + delimiter.size())) {
    ++count;
  }
  return count == 0 ? 0 : count - 1;
}

bool isStateChanging(std::string_view method) {
  return method == "POST" || method == "DELETE";
}

// "scheme://authority[/...]" → "scheme://authority", lower case, with the
// scheme's default port dropped; nullopt for anything else ("null" included).
std::optional<std::string> originOf(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = AsciiLowered(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty()) return std::nullopt;
  std::string authority = AsciiLowered(rest);
  if (scheme == "http" && authority.ends_with(":80")) authority.resize(authority.size() - 3);
  if (scheme == "https" && authority.ends_with(":443")) authority.resize(authority.size() - 4);
  return scheme + "://" + authority;
}

// The request's own origin: its scheme and the Host header, lower case, the
// scheme's default port dropped as an Origin drops it.
std::string ownOrigin(std::string_view scheme, std::string_view host) {
  std::string text = AsciiLowered(TrimSpace(host));
  if (scheme == "http" && text.ends_with(":80")) text.resize(text.size() - 3);
  if (scheme == "https" && text.ends_with(":443")) text.resize(text.size() - 4);
  return std::string(scheme) + "://" + text;
}

}  // namespace

bool HasTooManyFormFields(const Request& req) {
  const HeaderValue type = ParseHeaderValue(req.Header("Content-Type").value_or(""));
  if (type.value == "application/x-www-form-urlencoded") {
    return countUrlEncodedFields(req.body, kMaxFormFields) > kMaxFormFields;
  }
  if (type.value == "multipart/form-data") {
    const auto boundary = type.params.Find("boundary");
    return boundary && countMultipartParts(req.body, *boundary, kMaxFormFields) > kMaxFormFields;
  }
  return false;
}

bool HasUnusableMultipartBoundary(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  const HeaderValue type = ParseHeaderValue(*content_type);
  if (type.value != "multipart/form-data") return false;
  const auto boundary = type.params.Find("boundary");
  return !boundary || boundary->empty() || boundary->size() > kMaxBoundaryLength;
}

bool IsCrossSiteRequest(const Request& req) {
  if (!isStateChanging(req.method)) return false;
  if (const auto site = req.Header("Sec-Fetch-Site");
      site && EqualsIgnoreCase(TrimSpace(*site), "cross-site")) {
    return true;
  }
  auto source = req.Header("Origin");
  if (!source) source = req.Header("Referer");
  if (!source) return false;
  const auto origin = originOf(TrimSpace(*source));
  return !origin || *origin != ownOrigin(req.scheme, req.Header("Host").value_or(""));
}

}  // namespace talerwerk::http
