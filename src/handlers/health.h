#pragma once
// The health route for service managers and proxies.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"

namespace talerwerk {

class HealthHandler {
 public:
  explicit HealthHandler(db::Database& db) : db_(db) {}

  // No session: a proxy or systemd asks, not a user. 200 "ok" while the
  // database answers a trivial query, else 503.
  http::Response Health(const http::Request& req);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
