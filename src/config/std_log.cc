/*
 * Builds a log line with its time prefix in memory, writes it to stderr and flushes; the fatal
 * variant goes through the same path before it exits.
 */
#include "config/std_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace talerwerk {

void LogLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = prefix;
  line.append(message);
  line.push_back('\n');
  // A single write of the finished line keeps messages from several threads from mixing within a
  // line.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Fatal(std::string_view fixed_text, std::string_view error) {
  std::string line(fixed_text);
  line.append(error);  // directly after the fixed text, no space
  LogLine(line);
  std::exit(1);
}

}  // namespace talerwerk
