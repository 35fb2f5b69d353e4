#pragma once
// The SQLite engine: one file in WAL mode with full sync, its connections
// set up alike (see sqlite_engine.cc for every pragma and why).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "database/engine.h"

struct sqlite3;

namespace talerwerk::db {

// Opens one connection at once, so that a path that cannot be opened (or a
// file that is no database) fails here.
Result<std::unique_ptr<Engine>> OpenSqliteEngine(const std::string& path);

// A number that changes with every commit, from the WAL-index header at
// `header` (the start of a mapped -shm file); none while a commit is writing
// it past a few tries, or when it is not the header this format describes.
std::optional<uint64_t> WalIndexHeaderStamp(const unsigned char* header);

// The SQLite handle beneath a connection of this engine, for tests that
// register functions on it; null for another engine's connection.
sqlite3* SqliteHandle(Connection& conn);

}  // namespace talerwerk::db
