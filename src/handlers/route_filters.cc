#include "handlers/route_filters.h"

#include <cassert>

namespace talerwerk {

http::HandlerFn Guarded(http::Auth auth, http::RouteOptions options, const RouteFilters& filters,
                        SignedInHandlerFn handler) {
  assert(auth != http::Auth::None);
  const auto form =
      auth == http::Auth::Json ? session::GuardForm::Json : session::GuardForm::Redirect;
  return [form, books = options.books_due_rules, filters,
          handler = std::move(handler)](const http::Request& req) -> http::Response {
    auto user_id = session::Guard(filters.store, req, form);
    if (!user_id) return std::move(user_id.error());
    // Before the handler reads anything, so its page shows what is due.
    if (books) filters.booking.BookDueRules(*user_id);
    http::Response response = handler(
        req, {.UserID = *user_id, .UserName = session::SessionUserName(filters.store, req)});
    // Only once the handler is done: see UserWrites::Count.
    if (req.method != "GET" && req.method != "HEAD") filters.writes.Count(*user_id);
    return response;
  };
}

}  // namespace talerwerk
