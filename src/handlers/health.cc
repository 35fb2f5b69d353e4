/*
 * Each call pings the database anew and ignores the request's contents.
 */
#include "handlers/health.h"

namespace talerwerk {

http::Response HealthHandler::Health(const http::Request&) {
  if (!db::Ping(db_)) return http::PlainText(503, "database unavailable");
  return http::PlainText(200, "ok");
}

}  // namespace talerwerk
