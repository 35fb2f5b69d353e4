#pragma once
// IP addresses as text, for the settings that name them and the requests
// that carry them.

#include <optional>
#include <string>
#include <string_view>

namespace talerwerk {

// The canonical text of an IPv4 or IPv6 address ("::FFFF:1.2.3.4" and
// "1.2.3.4" alike give "1.2.3.4"), or nullopt for anything else.
std::optional<std::string> CanonicalAddress(std::string_view text);

}  // namespace talerwerk
