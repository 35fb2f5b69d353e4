/*
 * Wraps a signed-in handler in a function that runs per request: guard, booking where the route
 * asks for it, handler.
 */
#include "handlers/route_filters.h"

#include <cassert>

namespace talerwerk {

http::HandlerFn Guarded(http::Auth auth, http::RouteOptions options, const RouteFilters& filters,
                        SignedInHandlerFn handler) {
  assert(auth != http::Auth::None);
  const auto form =
      auth == http::Auth::Json ? session::GuardForm::Json : session::GuardForm::Redirect;
  // The copied filters holds only references, so the store and the booking must outlive the
  // returned function.
  return [form, books = options.books_due_rules, filters,
          handler = std::move(handler)](const http::Request& req) -> http::Response {
    auto signed_in = session::Guard(filters.store, req, form);
    if (!signed_in) return std::move(signed_in.error());
    // Before the handler reads anything, so its page shows what is due.
    if (books) filters.booking.BookDueRules(signed_in->UserID);
    if (req.method == "GET" || req.method == "HEAD") return handler(req, *signed_in);
    // Named so that it lives until the handler has returned.
    const db::CountsChangesOf counts(signed_in->UserID);
    return handler(req, *signed_in);
  };
}

}  // namespace talerwerk
