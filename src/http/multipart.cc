#include "http/multipart.h"

#include <string>

#include "http/header_params.h"
#include "models/text.h"

namespace talerwerk::http {
namespace {

// Removes one line ending ("\r\n" or a bare "\n") from the front, if present.
bool eatLineEnd(std::string_view& text) {
  if (text.starts_with("\r\n")) {
    text.remove_prefix(2);
    return true;
  }
  if (text.starts_with("\n")) {
    text.remove_prefix(1);
    return true;
  }
  return false;
}

// The part's headers up to the blank line; false when the blank line is missing.
bool readPartHeaders(std::string_view& text, std::string& disposition) {
  while (true) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return false;
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    if (EqualsIgnoreCase(TrimSpace(line.substr(0, colon)), "content-disposition")) {
      disposition = std::string(TrimSpace(line.substr(colon + 1)));
    }
  }
}

}  // namespace

FormData ParseMultipartForm(std::string_view body, std::string_view boundary) {
  FormData form;
  // RFC 2046 limits a boundary to 70 characters; an empty one delimits nothing.
  if (boundary.empty() || boundary.size() > 70) return {};
  const std::string dash = "--" + std::string(boundary);
  const std::string delimiter = "\n" + dash;

  // The first delimiter opens the body or follows a preamble line.
  std::size_t start;
  if (body.starts_with(dash)) {
    start = 0;
  } else {
    start = body.find(delimiter);
    if (start == std::string_view::npos) return {};
    start += 1;
  }
  std::string_view rest = body.substr(start + dash.size());

  while (true) {
    if (rest.starts_with("--")) return form;  // the closing delimiter: complete
    // Transport padding may follow a delimiter; anything else is a fault.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!eatLineEnd(rest)) return {};

    std::string disposition;
    if (!readPartHeaders(rest, disposition)) return {};

    const std::size_t end = rest.find(delimiter);
    if (end == std::string_view::npos) return {};  // part broken off
    std::string_view content = rest.substr(0, end);
    if (content.ends_with('\r')) content.remove_suffix(1);
    rest.remove_prefix(end + delimiter.size());

    const HeaderValue cd = ParseHeaderValue(disposition);
    const auto name = cd.params.Find("name");
    if (cd.value != "form-data" || !name) continue;
    if (const auto filename = cd.params.Find("filename")) {
      form.files.push_back(
          {.name = std::string(*name), .filename = std::string(*filename), .content = content});
    } else {
      form.fields.Add(std::string(*name), std::string(content));
    }
  }
}

Fields ParseMultipart(std::string_view body, std::string_view boundary) {
  return ParseMultipartForm(body, boundary).fields;
}

}  // namespace talerwerk::http
