#pragma once

#include <expected>
#include <memory>
#include <string>

#include "config/config.h"
#include "database/database.h"

namespace talerwerk::db {

// Opens the configured database (the SQLite file at config.Database.Path,
// created when missing, or the PostgreSQL database of config.Database.URL),
// checks that it answers its version query and runs Migrate.
Result<std::shared_ptr<Database>> Connect(const Config& config);

// Brings the six tables to the schema: creates what is missing, adds missing
// columns, rebuilds a table whose column or constraint differs. A database
// already in shape is left untouched.
Result<void> Migrate(Database& db);

}  // namespace talerwerk::db
