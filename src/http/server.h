#pragma once
// The HTTP/1.1 server: Boost.Beast over Asio. Network threads parse, answer
// from memory and write; every handler that may wait runs on the worker pool
// (bcrypt on the password pool), so no network thread waits on a file,
// SQLite or bcrypt.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "http/router.h"

namespace talerwerk::http {

struct ServerLimits {
  std::chrono::seconds header_timeout{30};  // whole request head, trickling included
  std::chrono::seconds body_timeout{60};
  std::chrono::seconds idle_timeout{120};     // keep-alive between requests
  std::size_t header_limit = 16 * 1024;       // 431 beyond
  std::size_t body_limit = 8 * 1024 * 1024;   // 413 beyond, on upload routes; forms: 64 KiB
  unsigned network_threads = 0;               // 0: a sensible default
  unsigned worker_threads = 0;                // handlers; 0: three per core
  std::chrono::seconds shutdown_timeout{10};  // for the requests in flight at a stop
  unsigned password_threads = 0;              // bcrypt routes; 0: half the cores
  // Requests waiting for a thread; beyond, 503 with Retry-After.
  std::size_t queue_limit = 1024;
  std::size_t password_queue_limit = 64;
  // Open connections; a new one beyond is closed at once. 0: the open-file
  // limit less a reserve for the database and static files.
  std::size_t max_connections = 0;
  // Bytes of upload bodies held at once; an upload past it is 503.
  std::size_t upload_budget = 64 * 1024 * 1024;
  // Uploads (imports) run here, never on the threads of other writes.
  unsigned import_threads = 2;
  // Streamed answers (exports) at once, and waiting; beyond, 503.
  unsigned export_threads = 2;
  std::size_t export_queue_limit = 2;
  // Peers whose X-Forwarded-For and X-Forwarded-Proto name the client
  // (canonical address texts, see http/forwarded.h).
  std::vector<std::string> trusted_proxies;
};

// Listens on all interfaces at `port` (decimal text) and serves until the
// listener fails; answers the failure's text. Raises the soft open-file limit
// to the hard one first. Every request is logged as one
// line on stdout.
std::expected<void, std::string> Serve(const std::string& port, const Router& router,
                                       const ServerLimits& limits = {});

// `on_listening` hears the bound port once the listener is open (port "0"
// takes a free one). A stop request ends serving cleanly: no new connection
// or request is taken, the requests in flight are answered (for up to
// shutdown_timeout), and Serve then answers success.
// `signed_in` answers from a request's head alone (no body yet) whether it
// carries a valid session: an upload without one is answered at once and its
// body never read.
struct ServeHooks {
  std::function<void(unsigned short port)> on_listening;
  std::stop_token stop;
  std::function<bool(const Request& head)> signed_in;
};
std::expected<void, std::string> Serve(const std::string& port, const Router& router,
                                       const ServerLimits& limits, ServeHooks hooks);

}  // namespace talerwerk::http
