// The health route for service managers and proxies.
#include "handlers/handler.h"

namespace talerwerk {

// No session: a proxy or systemd asks, not a user. 200 "ok" while the
// database answers a trivial query, else 503.
http::Response Handler::Health(const http::Request&) {
  if (!db::Ping(*DB)) return http::PlainText(503, "database unavailable");
  return http::PlainText(200, "ok");
}

}  // namespace talerwerk
