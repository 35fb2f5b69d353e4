#include "handlers/handler.h"

namespace talerwerk {

std::unique_ptr<Handler> NewHandler(std::shared_ptr<db::Database> db, std::string signing_key) {
  return std::make_unique<Handler>(std::move(db), session::Store(std::move(signing_key)));
}

}  // namespace talerwerk
