#pragma once
// The transactions page and its commands: the filtered list, create or
// update a transaction or a recurrence rule from the dialog forms, change or
// delete many transactions at once, delete a transaction or a rule and pause
// or resume a rule from the page script.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "models/transaction_filter.h"
#include "session/guard.h"

namespace talerwerk {

// The list filter of the query, with category and account ids kept only
// when they name the user's rows.
TransactionFilter OwnedTransactionFilter(db::ReadTxn& tx, uint64_t user_id,
                                         const http::Fields& query);

class TransactionsHandler {
 public:
  // `booking` is recurrence.booking: the page says whether rules book, and
  // resuming a rule skips its paused dates only then.
  TransactionsHandler(db::Database& db, bool booking) : db_(db), booking_(booking) {}

  http::Response ShowTransactions(const http::Request& req, const session::SignedIn& user);
  http::Response CreateTransaction(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateTransaction(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteTransaction(const http::Request& req, const session::SignedIn& user);
  // The selected rows categorised or deleted, in one transaction.
  http::Response BulkTransactions(const http::Request& req, const session::SignedIn& user);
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
