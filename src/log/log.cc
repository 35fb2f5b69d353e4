#include "log/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace talerwerk {
namespace {

// "2025/03/14 09:26:53 " in the local zone; kept per thread for the current
// second, because localtime_r takes a process-wide lock and every request
// writes a line.
std::string_view prefixText(std::chrono::system_clock::time_point time) {
  thread_local std::time_t cached_second = -1;
  thread_local char text[32] = {};
  const std::time_t second = std::chrono::system_clock::to_time_t(time);
  if (second != cached_second) {
    std::tm local{};
    localtime_r(&second, &local);
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
    cached_second = second;
  }
  return text;
}

}  // namespace

std::string FormatLogLine(std::chrono::system_clock::time_point time, std::string_view message) {
  std::string line(prefixText(time));
  const std::size_t start = line.size();
  line.append(message);
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line.push_back('\n');
  return line;
}

void WriteLogLine(LogStream stream, std::string_view line) {
  const int fd = stream == LogStream::kStandardOutput ? STDOUT_FILENO : STDERR_FILENO;
  // One lock for both streams: a reader of the two merged (a terminal, a
  // journal) sees whole lines. A long line may need several writes.
  static std::mutex lock;
  const std::lock_guard guard(lock);
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

void LogLine(std::string_view message, LogStream stream) {
  WriteLogLine(stream, FormatLogLine(std::chrono::system_clock::now(), message));
}

void Fatal(std::string_view fixed_text, std::string_view error) {
  std::string message(fixed_text);
  message.append(error);
  LogLine(message);
  std::exit(1);
}

}  // namespace talerwerk
