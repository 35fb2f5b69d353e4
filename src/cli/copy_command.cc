/*
 * Checks the arguments and the configured source before handing both to the copy, then turns its
 * outcome into a message and an exit status. The checks run from cheap to costly, and the first
 * that fails ends the command, so wrong usage never touches a database.
 */
#include "cli/copy_command.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/user_commands.h"
#include "database/copy_database.h"

namespace talerwerk::cli {

int RunCopyDatabase(std::span<const std::string> args, const Config& config, std::ostream& out,
                    std::ostream& err) {
  std::string url;
  if (args.size() == 2 && args[0] == "--to") {
    url = args[1];
  } else if (args.size() == 1 && args[0].starts_with("--to=")) {
    // Drops the 5 characters of "--to=". An empty rest leaves url empty and ends in the usage
    // text, like a missing argument.
    url = args[0].substr(5);
  }
  if (url.empty()) {
    err << UserCommandsUsage();
    return 2;
  }
  if (config.Database.UsesPostgres()) {
    err << "copy-database kopiert aus der SQLite-Datei: stell database.type auf \"sqlite\" und "
           "database.path auf die Datei.\n";
    return 1;
  }
  // Opening a missing file would make an empty one and copy nothing.
  std::error_code ec;
  // The overload with ec reports an error as false instead of throwing.
  if (!std::filesystem::is_regular_file(config.Database.Path, ec)) {
    err << "Die Datei aus database.path gibt es nicht: " << config.Database.Path << "\n";
    return 1;
  }
  auto copied = db::CopySqliteToPostgres(config.Database.Path, url);
  if (!copied) {
    err << "Fehler beim Kopieren der Datenbank: " << copied.error().message << "\n";
    return 1;
  }
  // A filled target arrives as a successful result with a flag, so it needs its own check after
  // the error check.
  if (copied->target_not_empty) {
    err << "Die Zieldatenbank ist nicht leer.\n";
    return 1;
  }
  out << "Kopiert: " << copied->rows << " Zeilen aus " << copied->tables << " Tabellen.\n";
  return 0;
}

}  // namespace talerwerk::cli
