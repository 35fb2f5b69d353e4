/*
 * Formats a failed or slow statement as one "[database]" message and hands it to LogLine.
 */
#include "database/statement_log.h"

#include <fmt/format.h>

#include "log/log.h"

namespace talerwerk::db {

void LogFailedStatement(std::string_view sql, std::string_view error) {
  LogLine(fmt::format("[database] {}: {}", error, sql), LogStream::kStandardOutput);
}

// Logs whatever it is given: comparing `took` with kSlowStatement is left to the caller.
void LogSlowStatement(std::string_view sql, std::chrono::milliseconds took) {
  LogLine(fmt::format("[database] slow statement ({} ms): {}", took.count(), sql),
          LogStream::kStandardOutput);
}

}  // namespace talerwerk::db
