#pragma once
// The standard log on stderr: every line prefixed with the local date and
// time as "2025/03/14 09:26:53 ".

#include <string_view>

namespace talerwerk {

void LogLine(std::string_view message);
// Writes the line, then ends the process with status 1.
[[noreturn]] void Fatal(std::string_view fixed_text, std::string_view error);

}  // namespace talerwerk
