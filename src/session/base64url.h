#pragma once
// URL-safe base64 without padding (RFC 4648 section 5): a cookie value in this
// alphabet needs no quoting in the Cookie and Set-Cookie headers.

#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::session {

std::string Base64UrlEncode(std::string_view bytes);
// Only the canonical form is accepted (no padding, no other characters, unused
// low bits zero), so one byte sequence has exactly one text.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace talerwerk::session
