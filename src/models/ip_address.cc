/*
 * Brings an address to one spelling by parsing it to bytes and printing those again, so that equal
 * addresses compare equal as text.
 */
#include "models/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace talerwerk {

std::optional<std::string> CanonicalAddress(std::string_view text) {
  // No valid address text is this long; longer input is refused before it is copied.
  if (text.size() > 64) return std::nullopt;
  const std::string z(text);
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (inet_pton(AF_INET, z.c_str(), bytes.data()) == 1) {
    return std::string(inet_ntop(AF_INET, bytes.data(), out.data(), out.size()));
  }
  if (inet_pton(AF_INET6, z.c_str(), bytes.data()) != 1) return std::nullopt;
  // An IPv4 address mapped into IPv6 is that IPv4 address.
  static constexpr std::array<unsigned char, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xFF, 0xFF};
  // The last four of the 16 bytes then hold the IPv4 address, printed in its dotted form.
  if (std::equal(kMapped.begin(), kMapped.end(), bytes.begin())) {
    return std::string(inet_ntop(AF_INET, bytes.data() + 12, out.data(), out.size()));
  }
  return std::string(inet_ntop(AF_INET6, bytes.data(), out.data(), out.size()));
}

}  // namespace talerwerk
