#pragma once
// Moves a SQLite file into a PostgreSQL database: every table of the schema
// (schema.h), every row, ids kept, in one transaction of the target.

#include <cstddef>
#include <cstdint>
#include <string>

#include "database/errors.h"

namespace talerwerk::db {

struct CopyOutcome {
  // The target already held a row: nothing was written.
  bool target_not_empty = false;
  int64_t rows = 0;   // rows copied
  size_t tables = 0;  // tables copied (every table of the schema)
};

// Migrates both sides as a start does, then copies the file at
// `sqlite_path` into the database of the libpq connection string `url`,
// whose tables must hold no row. Each identity is moved past the copied ids
// (to the file's sqlite_sequence value, so a deleted last id is not given
// again). Values are written as the server reads them from the file: an
// integer time as its stored text, a truth value as a boolean.
Result<CopyOutcome> CopySqliteToPostgres(const std::string& sqlite_path, const std::string& url);

}  // namespace talerwerk::db
