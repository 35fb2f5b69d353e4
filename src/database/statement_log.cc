#include "database/statement_log.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace talerwerk::db {
namespace {

// One fwrite per line, so lines of concurrent requests never interleave.
void writeLine(std::string_view message, std::string_view sql) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = fmt::format("{} [database] {}: {}\n", prefix, message, sql);
  // Keep the entry on one line whatever the statement text holds.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void LogFailedStatement(std::string_view sql, std::string_view error) {
  writeLine(error, sql);
}

void LogSlowStatement(std::string_view sql, std::chrono::milliseconds took) {
  writeLine(fmt::format("slow statement ({} ms)", took.count()), sql);
}

}  // namespace talerwerk::db
