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
  if (boundary.empty()) return 0;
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

// "scheme://authority[/...]" → authority, lower case, with the scheme's
// default port dropped; nullopt for anything else ("null" included).
std::optional<std::string> authorityOf(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string scheme = AsciiLowered(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty()) return std::nullopt;
  std::string authority = AsciiLowered(rest);
  if (scheme == "http" && authority.ends_with(":80")) authority.resize(authority.size() - 3);
  if (scheme == "https" && authority.ends_with(":443")) authority.resize(authority.size() - 4);
  return authority;
}

// The Host header, lower case; ":80" and ":443" dropped so that an origin
// with its default port left out still compares equal.
std::string hostOf(std::string_view host) {
  std::string text = AsciiLowered(TrimSpace(host));
  if (text.ends_with(":80")) text.resize(text.size() - 3);
  if (text.ends_with(":443")) text.resize(text.size() - 4);
  return text;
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

bool IsCrossSiteRequest(const Request& req) {
  if (!isStateChanging(req.method)) return false;
  if (const auto site = req.Header("Sec-Fetch-Site");
      site && EqualsIgnoreCase(TrimSpace(*site), "cross-site")) {
    return true;
  }
  auto source = req.Header("Origin");
  if (!source) source = req.Header("Referer");
  if (!source) return false;
  const auto authority = authorityOf(TrimSpace(*source));
  return !authority || *authority != hostOf(req.Header("Host").value_or(""));
}

}  // namespace talerwerk::http
