/*
 * Splits a Cookie header at semicolons and appends each acceptable pair to the caller's fields. A
 * bad pair is skipped on its own, without losing its neighbours.
 */
#include "http/cookie_header.h"

#include <algorithm>
#include <string>

#include "models/text.h"

namespace talerwerk::http {
namespace {

// Printable ASCII and space, without the quote, semicolon and backslash.
bool isValueChar(char c) {
  // Bytes from 0x80 up fail whether `char` is signed or not: as negative values they fall below
  // 0x20, otherwise they exceed 0x7f.
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

}  // namespace

void ParseCookieHeader(std::string_view header, Fields& cookies) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    const std::string_view pair = TrimSpace(header.substr(0, semi));
    // Advanced before the checks, so that each `continue` below still moves on.
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);

    // Only the first "=" splits: "a=b=c" is the name "a" with the value "b=c".
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    if (!IsToken(name)) continue;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (!std::ranges::all_of(value, isValueChar)) continue;
    cookies.Add(std::string(name), std::string(value));
  }
}

}  // namespace talerwerk::http
