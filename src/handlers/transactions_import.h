#pragma once
// The bank statement import: a CAMT, MT940 or CSV file from the import dialog
// (multipart, up to the 8 MiB body limit) becomes transactions of one of the
// user's bank accounts.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class ImportHandler {
 public:
  explicit ImportHandler(db::Database& db) : db_(db) {}

  http::Response ImportTransactions(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
