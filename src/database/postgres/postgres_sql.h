#pragma once
// The statement texts of the layer, written with SQLite's placeholders (`?`
// and `?N`) and backquoted names, as PostgreSQL reads them: `$N` and double
// quotes, and the few functions whose PostgreSQL namesakes answer otherwise
// called by the name of their SQLite-like stand-ins (lower: tw_lower).
// Quoted texts, quoted names and comments are left as they are.

#include <string>
#include <string_view>

namespace talerwerk::db {

struct PostgresText {
  std::string text;
  int parameters = 0;  // the highest $N
};

PostgresText ForPostgres(std::string_view sql);

}  // namespace talerwerk::db
