#pragma once
// HTTP dates in the IMF-fixdate form, "Sun, 06 Nov 1994 08:49:37 GMT".
// Written by hand: the C library's strftime and strptime follow the locale.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::http {

std::string FormatHttpDate(std::time_t unix_seconds);

// Only the IMF-fixdate form; the obsolete RFC 850 and asctime forms, like any
// other text, give nullopt, and a caller then treats the header as absent.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace talerwerk::http
