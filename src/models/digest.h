#pragma once
// SHA-256 of a text, as lower-case hex (64 characters).

#include <string>
#include <string_view>

namespace talerwerk {

std::string Sha256Hex(std::string_view text);

}  // namespace talerwerk
