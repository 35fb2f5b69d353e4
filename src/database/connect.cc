#include "database/connect.h"

#include "database/transaction_search.h"

namespace talerwerk::db {

Result<std::shared_ptr<Database>> Connect(const Config& config) {
  // The path goes to SQLite unchanged: relative to the working directory,
  // created when missing, its directory must exist.
  auto db = config.Database.UsesPostgres() ? Database::OpenPostgres(config.Database.URL)
                                           : Database::Open(config.Database.Path);
  if (!db) return db;

  bool answered = false;
  auto version = (*db)->Read([&](ReadTxn& tx) {
    return tx.Query(tx.SqlDialect().version_query, {},
                    [&](const Row& row) { answered = !row.IsNull(0); });
  });
  if (!version) return std::unexpected(version.error());
  if (!answered)
    return std::unexpected(Error{Failure::Unavailable, "the database gave no version"});

  if (auto migrated = Migrate(**db); !migrated) return std::unexpected(migrated.error());
  if (!(*db)->SqlDialect().list_indexes) return db;
  // After the migration: a table it rebuilt has lost its triggers.
  if (auto indexed = EnsureListIndexes(**db); !indexed) return std::unexpected(indexed.error());
  return db;
}

}  // namespace talerwerk::db
