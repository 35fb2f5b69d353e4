/*
 * Builds the handler and its session store over one shared database handle.
 */
#include "handlers/handler.h"

#include "session/session_records.h"

namespace talerwerk {

std::unique_ptr<Handler> NewHandler(std::shared_ptr<db::Database> db, std::string signing_key) {
  // Not moved here: the return below still needs `db`.
  auto records = std::make_shared<session::SessionRecords>(db);
  return std::make_unique<Handler>(std::move(db),
                                   session::Store(std::move(signing_key), std::move(records)));
}

}  // namespace talerwerk
