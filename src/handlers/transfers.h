#pragma once
// The transfer commands of the transactions page: create or update a
// transfer from its dialog, delete one from the page script.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class TransfersHandler {
 public:
  explicit TransfersHandler(db::Database& db) : db_(db) {}

  http::Response CreateTransfer(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateTransfer(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteTransfer(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
