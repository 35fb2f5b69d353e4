#pragma once
// The transactions page and its commands: create or update a transaction or
// a recurrence rule from the dialog forms, delete a transaction or a rule and
// pause or resume a rule from the page script.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class TransactionsHandler {
 public:
  // `booking` is recurrence.booking: the page says whether rules book, and
  // resuming a rule skips its paused dates only then.
  TransactionsHandler(db::Database& db, bool booking) : db_(db), booking_(booking) {}

  http::Response ShowTransactions(const http::Request& req, const session::SignedIn& user);
  http::Response CreateTransaction(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateTransaction(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteTransaction(const http::Request& req, const session::SignedIn& user);
  http::Response CreateRecurringTransaction(const http::Request& req,
                                            const session::SignedIn& user);
  http::Response UpdateRecurrenceRule(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteRecurrenceRule(const http::Request& req, const session::SignedIn& user);
  http::Response ToggleRecurrenceRule(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
  bool booking_;
};

}  // namespace talerwerk
