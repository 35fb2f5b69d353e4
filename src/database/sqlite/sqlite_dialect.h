#pragma once

#include "database/dialect.h"

namespace talerwerk::db {

const Dialect& SqliteDialect();

// Brings an SQLite file to the schema (migrate.cc).
Result<void> MigrateSqlite(Database& db);

}  // namespace talerwerk::db
