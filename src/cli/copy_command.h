#pragma once
// `talerwerk copy-database --to URL`: the configured SQLite file into an
// empty PostgreSQL database (see database/copy_database.h).

#include <iosfwd>
#include <span>
#include <string>

#include "config/config.h"

namespace talerwerk::cli {

// args: the words after "copy-database". Exit status 0, 1 (the reason on
// err) or 2 (the usage on err).
int RunCopyDatabase(std::span<const std::string> args, const Config& config, std::ostream& out,
                    std::ostream& err);

}  // namespace talerwerk::cli
