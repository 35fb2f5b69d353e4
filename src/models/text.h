#pragma once
// Small text helpers shared by every layer: ASCII-only case folding (HTTP
// names, SQL words and number words compare without regard to case, and the
// locale must not change that), HTTP tokens, and UTF-8 sequence lengths.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace talerwerk {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

constexpr bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), AsciiLower);
  return out;
}

// Spaces and tabs removed at both ends.
constexpr std::string_view TrimSpace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// RFC 9110 tchar: what a header or cookie name may consist of.
constexpr bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool IsToken(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, IsTokenChar);
}

// Length of the well-formed UTF-8 sequence that starts `text`, 0 when there
// is none (an empty text, a stray or missing continuation byte, overlong
// forms, surrogates and values past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text);

// The code point of a well-formed sequence (as measured above).
char32_t Utf8CodePoint(std::string_view sequence);

// The most bytes a stored text field holds (descriptions, names): no page
// shows more, and without a bound one request or import could store
// megabytes per row.
inline constexpr std::size_t kStoredTextLimit = 500;

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence:
// the cut goes back over continuation bytes to the start of the last whole
// sequence. Text that is not UTF-8 is cut on bytes.
std::string_view CutUtf8(std::string_view text, std::size_t limit = kStoredTextLimit);

}  // namespace talerwerk
