#pragma once
// The one filter step in front of every route: the route table's Auth option
// resolves the signed-in user (or answers at once), BooksDueRules books that
// user's due rules, and only then the handler runs, with the user handed in.
// A route of another method than GET or HEAD moves the user's change counter
// with each of its writes (db::CountsChangesOf), so nothing computed before
// them is served after them, by any process.

#include <functional>

#include "handlers/booking.h"
#include "http/router.h"
#include "session/guard.h"
#include "session/session.h"

namespace talerwerk {

using SignedInHandlerFn =
    std::function<http::Response(const http::Request&, const session::SignedIn&)>;

struct RouteFilters {
  const session::Store& store;
  const Booking& booking;
};

// A guarded route's handler behind its filters (auth is Page or Json).
http::HandlerFn Guarded(http::Auth auth, http::RouteOptions options, const RouteFilters& filters,
                        SignedInHandlerFn handler);

}  // namespace talerwerk
