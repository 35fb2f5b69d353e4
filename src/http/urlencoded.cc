/*
 * Decodes and encodes percent escapes and parses form text into fields. Both decoders read escapes
 * through one helper but differ on a malformed one: PercentDecode fails the whole text,
 * PercentDecodePath keeps the '%' as it stands. Form parsing splits at '&' and '=' before
 * decoding, so an escaped separator stays inside its name or value.
 */
#include "http/urlencoded.h"

namespace talerwerk::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded byte of the escape starting at text[i] ('%'), or -1.
int escapeAt(std::string_view text, std::size_t i) {
  // Both digits must lie within the text: for "%4" at i = 0, 2 >= 2 answers -1 before reading past
  // the end.
  if (i + 2 >= text.size()) return -1;
  const int hi = hexValue(text[i + 1]);
  const int lo = hexValue(text[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int byte = escapeAt(text, i);
      if (byte < 0) return std::nullopt;
      out.push_back(static_cast<char>(byte));
      // Steps over the two digits; the decoded byte is not scanned again, so "%2541" becomes
      // "%41", not "A".
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string PercentDecodePath(std::string_view raw_path) {
  std::string out;
  out.reserve(raw_path.size());
  for (std::size_t i = 0; i < raw_path.size(); ++i) {
    const int byte = raw_path[i] == '%' ? escapeAt(raw_path, i) : -1;
    if (byte < 0) {
      out.push_back(raw_path[i]);
    } else {
      out.push_back(static_cast<char>(byte));
      i += 2;
    }
  }
  return out;
}

namespace {

// Every byte of text outside `keep` as "%XX".
std::string percentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (keep.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      // Unsigned first, since a negative char would shift to a negative index; byte 0xC3 becomes
      // "%C3".
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

constexpr std::string_view kUnreserved =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

}  // namespace

std::string PercentEncodePath(std::string_view path) {
  // '%' is not kept, so the input must be unencoded: "%20" would become "%2520".
  return percentEncode(path, std::string(kUnreserved) + "/!$&'()*+,;=:@");
}

std::string PercentEncodeComponent(std::string_view text) {
  return percentEncode(text, kUnreserved);
}

Fields ParseUrlEncoded(std::string_view text) {
  Fields fields;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // The first '=' splits: "a=b=c" gives "a" the value "b=c", and a bare "a" gets an empty one.
    const std::size_t eq = piece.find('=');
    auto name = PercentDecode(piece.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::optional<std::string>{""}
                                              : PercentDecode(piece.substr(eq + 1), true);
    // A malformed escape drops this pair alone; the others are still parsed.
    if (!name || !value) continue;
    fields.Add(std::move(*name), std::move(*value));
  }
  return fields;
}

}  // namespace talerwerk::http
