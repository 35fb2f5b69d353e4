#pragma once
// The operator's commands: `talerwerk user list|add|set-password|
// disable-totp|delete`, on the configured database, safe while the server
// runs (SQLite's locks order them with the server's writes, and the server
// keeps no sign-in state that these would leave stale).

#include <iosfwd>
#include <span>
#include <string>

#include "database/database.h"

namespace talerwerk::cli {

// Reads one line of standard input (without its "\n") as a password;
// without echo when it is a terminal.
using PasswordReader = std::string (*)(std::istream& in, std::ostream& prompt);
std::string ReadPassword(std::istream& in, std::ostream& prompt);

// args: the words after "user". Exit status 0, 1 (the reason on err) or 2
// (the usage on err).
int RunUserCommand(std::span<const std::string> args, db::Database& db, std::istream& in,
                   std::ostream& out, std::ostream& err,
                   PasswordReader read_password = ReadPassword);

// The usage text of the commands, for wrong usage.
std::string UserCommandsUsage();

}  // namespace talerwerk::cli
