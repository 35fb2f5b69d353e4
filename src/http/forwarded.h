#pragma once
// Who sent a request when a reverse proxy stands in front: the proxy's own
// address is every client's, so the throttle and the log would see one
// client. Only a peer named in server.trusted_proxies may say otherwise, in
// X-Forwarded-For and X-Forwarded-Proto; anyone else could forge them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talerwerk::http {

struct ClientOrigin {
  std::string address;  // the client's IP address as text
  std::string scheme;   // "http" or "https": how the client reached us
};

// The peer itself unless it is a trusted proxy. Behind one, the address is
// the right-most entry of X-Forwarded-For that is no trusted proxy (entries
// further left are the client's own claims), and the scheme that of
// X-Forwarded-Proto ("http" unless it says "https"). An entry that is no IP
// address ends the walk at the peer's answer.
ClientOrigin ResolveClient(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::optional<std::string_view> forwarded_proto,
                           const std::vector<std::string>& trusted_proxies);

}  // namespace talerwerk::http
