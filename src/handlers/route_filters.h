#pragma once
// The one filter step in front of every route: the route table's Auth option
// resolves the signed-in user (or answers at once), BooksDueRules books that
// user's due rules, and only then the handler runs, with the user handed in.
// After a route of another method than GET or HEAD the user's write is
// counted (UserWrites), so nothing computed before it is served after it.

#include <functional>

#include "handlers/booking.h"
#include "handlers/user_writes.h"
#include "http/router.h"
#include "session/guard.h"
#include "session/session.h"

namespace talerwerk {

using SignedInHandlerFn =
    std::function<http::Response(const http::Request&, const session::SignedIn&)>;

struct RouteFilters {
  const session::Store& store;
  const Booking& booking;
  UserWrites& writes;
};

// A guarded route's handler behind its filters (auth is Page or Json).
http::HandlerFn Guarded(http::Auth auth, http::RouteOptions options, const RouteFilters& filters,
                        SignedInHandlerFn handler);

}  // namespace talerwerk
