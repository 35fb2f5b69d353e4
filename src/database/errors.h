#pragma once
// What a database operation answers when it fails: the kind of failure, for
// the caller to decide on (a missing row is not a refused one, and neither is
// a database that cannot be reached), and the engine's message for the log.

#include <expected>
#include <string>

namespace talerwerk::db {

enum class Failure {
  NotFound,     // a lookup that matched nothing, or a write that changed no row
  Conflict,     // a unique key already held (an e-mail address taken)
  Refused,      // the statement was refused: a constraint, a bad value, bad SQL
  Unavailable,  // the database could not answer: busy, I/O, full, read-only, closed
};

struct Error {
  Failure kind = Failure::Refused;
  std::string message;

  bool IsNotFound() const { return kind == Failure::NotFound; }
  bool IsConflict() const { return kind == Failure::Conflict; }
  bool IsUnavailable() const { return kind == Failure::Unavailable; }
};

template <class T>
using Result = std::expected<T, Error>;

// Failure::NotFound, message "record not found".
Error NotFound();

}  // namespace talerwerk::db
