#pragma once

#include "database/dialect.h"

namespace talerwerk::db {

const Dialect& PostgresDialect();

// Creates the schema in a PostgreSQL database, or brings one made by an
// earlier version to it, under a database-wide lock (postgres_migrate.cc).
Result<void> MigratePostgres(Database& db);

}  // namespace talerwerk::db
