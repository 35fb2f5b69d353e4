#pragma once
// Log lines of the data layer on standard output: a failed statement, a one-row lookup
// that found nothing, a slow statement. Only the statement text is written,
// never the bound values (they can hold password hashes).

#include <chrono>
#include <string_view>

namespace talerwerk::db {

inline constexpr std::chrono::milliseconds kSlowStatement{200};

void LogFailedStatement(std::string_view sql, std::string_view error);
void LogSlowStatement(std::string_view sql, std::chrono::milliseconds took);

}  // namespace talerwerk::db
