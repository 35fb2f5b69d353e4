/*
 * Splits a header value into its main part and its named parameters. The loop consumes `rest` one
 * parameter at a time and hands quoted values to a helper that reports how far it read.
 */
#include "http/header_params.h"

#include "models/text.h"

namespace talerwerk::http {
namespace {

// A quoted-string starting at text[0] == '"'; `used` gets the characters read.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& used) {
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // A backslash makes the next character literal, so an escaped quote does not end the string.
    if (text[i] == '\\' && i + 1 < text.size()) {
      out.push_back(text[++i]);
    } else if (text[i] == '"') {
      // Counts both quotes: for "ab" in quotes it is 4, which lets the caller cut the whole string
      // off.
      used = i + 1;
      return out;
    } else {
      out.push_back(text[i]);
    }
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

HeaderValue ParseHeaderValue(std::string_view text) {
  HeaderValue result;
  const std::size_t semi = text.find(';');
  result.value = AsciiLowered(TrimSpace(text.substr(0, semi)));
  if (semi == std::string_view::npos) return result;
  std::string_view rest = text.substr(semi + 1);
  while (true) {
    rest = TrimSpace(rest);
    if (rest.empty()) break;
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    const std::string_view name = TrimSpace(rest.substr(0, eq));
    // A semicolon inside the name means that a parameter without "=" came first, as in "a; b=c";
    // the list ends there.
    if (name.empty() || name.find(';') != std::string_view::npos) break;
    std::string_view after = TrimSpace(rest.substr(eq + 1));
    std::string value;
    if (!after.empty() && after.front() == '"') {
      std::size_t used = 0;
      auto quoted = readQuoted(after, used);
      if (!quoted) break;
      value = std::move(*quoted);
      // Removed before the next semicolon is looked for, so one inside the quotes does not split
      // the value. Text between the closing quote and that semicolon is dropped.
      after.remove_prefix(used);
      const std::size_t next = after.find(';');
      rest = next == std::string_view::npos ? std::string_view{} : after.substr(next + 1);
    } else {
      const std::size_t next = after.find(';');
      value = std::string(TrimSpace(after.substr(0, next)));
      rest = next == std::string_view::npos ? std::string_view{} : after.substr(next + 1);
    }
    // Only the name is lowered; values such as boundaries and file names keep their case.
    result.params.Add(AsciiLowered(name), std::move(value));
  }
  return result;
}

}  // namespace talerwerk::http
