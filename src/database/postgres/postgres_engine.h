#pragma once
// The PostgreSQL engine on libpq: a connection per reader and one writer per
// process, statements prepared once per connection with bound parameters,
// readers in REPEATABLE READ READ ONLY snapshots, each Write its own
// transaction (see postgres_engine.cc).

#include <memory>
#include <string>

#include "database/engine.h"

namespace talerwerk::db {

// Opens one connection at once, so that a database that cannot be reached
// fails here, with a message that names database.url (never its password).
Result<std::unique_ptr<Engine>> OpenPostgresEngine(const std::string& url);

}  // namespace talerwerk::db
