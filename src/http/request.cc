/*
 * Answers lookups on a request, parsing its query, form and cookies on first use and keeping the
 * results in mutable members without a lock. Form fills both form_ and files_ from one parse of
 * the body, so File calls it first.
 */
#include "http/request.h"

#include <utility>

#include "http/cookie_header.h"
#include "http/header_params.h"
#include "http/multipart.h"
#include "http/urlencoded.h"
#include "models/text.h"

namespace talerwerk::http {

std::optional<std::string_view> Fields::Find(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    // The view points into entries_, so a later Add may invalidate it.
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string_view Request::Param(std::string_view name) const {
  const auto it = params.find(name);
  return it == params.end() ? std::string_view{} : std::string_view(it->second);
}

const Fields& Request::Query() const {
  if (!query_) query_ = ParseUrlEncoded(raw_query);
  return *query_;
}

const Fields& Request::Form() const {
  if (form_) return *form_;
  // Set before the type is looked at, so a body that is no form leaves an empty result that is
  // kept too.
  form_.emplace();
  // Only the body counts, and only in the two form encodings: a field in the
  // query string or in a JSON body is no form field.
  const HeaderValue type = ParseHeaderValue(Header("Content-Type").value_or(""));
  if (type.value == "application/x-www-form-urlencoded") {
    *form_ = ParseUrlEncoded(body);
  } else if (type.value == "multipart/form-data") {
    if (const auto boundary = type.params.Find("boundary")) {
      FormData parts = ParseMultipartForm(body, *boundary);
      *form_ = std::move(parts.fields);
      // The contents are views into body, which must stay unchanged while they are used.
      files_ = std::move(parts.files);
    }
  }
  return *form_;
}

const FilePart* Request::File(std::string_view name) const {
  Form();
  for (const FilePart& file : files_) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

const Fields& Request::Cookies() const {
  if (cookies_) return *cookies_;
  cookies_.emplace();
  for (const auto& [key, value] : headers) {
    // Several Cookie headers add to the same Fields.
    if (EqualsIgnoreCase(key, "Cookie")) ParseCookieHeader(value, *cookies_);
  }
  return *cookies_;
}

}  // namespace talerwerk::http
