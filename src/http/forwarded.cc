/*
 * Works out a client's address and scheme from the peer and the forwarding headers, which are read
 * only if the peer is on the trusted list.
 */
#include "http/forwarded.h"

#include <algorithm>

#include "models/ip_address.h"
#include "models/text.h"

namespace talerwerk::http {

ClientOrigin ResolveClient(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::optional<std::string_view> forwarded_proto,
                           const std::vector<std::string>& trusted_proxies) {
  const auto trusted = [&](std::string_view address) {
    return std::ranges::find(trusted_proxies, address) != trusted_proxies.end();
  };
  ClientOrigin origin{std::string(peer), "http"};
  if (!trusted(peer)) return origin;
  if (forwarded_proto && EqualsIgnoreCase(TrimSpace(*forwarded_proto), "https")) {
    origin.scheme = "https";
  }
  if (!forwarded_for) return origin;
  std::string_view list = *forwarded_for;
  // Walks from the right, the end nearest to us. For "A, B, C" with only C trusted, C is passed
  // and B is returned; A is never read.
  while (!list.empty()) {
    const std::size_t comma = list.rfind(',');
    const std::string_view entry =
        TrimSpace(comma == std::string_view::npos ? list : list.substr(comma + 1));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
    const auto address = CanonicalAddress(entry);
    // The address stays at the last trusted hop accepted so far, or the peer if there was none.
    if (!address) return origin;
    origin.address = *address;
    if (!trusted(*address)) return origin;
  }
  return origin;
}

}  // namespace talerwerk::http
