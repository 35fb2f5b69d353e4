#pragma once
// Percent-decoding and application/x-www-form-urlencoded text (query strings
// and form bodies). Written by hand: Beast parses messages, not form fields.

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"

namespace talerwerk::http {

// Decodes "%XX" escapes and, for form text, "+" as a space. Answers nullopt
// when an escape is broken ("%", "%4", "%zz").
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// A request path: "%XX" decoded, "+" kept. A broken escape is kept as written,
// so "/a%zz" stays "/a%zz" and simply matches no route.
std::string PercentDecodePath(std::string_view raw_path);

// Encodes a decoded path for a Location header: every byte outside the
// unreserved and path characters becomes "%XX", so no decoded CR, LF or space
// reaches a header.
std::string PercentEncodePath(std::string_view path);
// Every byte but the unreserved ones (RFC 3986: letters, digits, "-._~")
// as "%XX": a text that is one part of an address.
std::string PercentEncodeComponent(std::string_view text);

// "a=1&b=2&a=3" in order. "+" is a space; a pair without "=" has the empty
// value; empty pieces are skipped. A pair whose name or value holds a broken
// escape is dropped as a whole, so no half-decoded text reaches a handler.
Fields ParseUrlEncoded(std::string_view text);

}  // namespace talerwerk::http
