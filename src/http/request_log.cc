#include "http/request_log.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace talerwerk::http {
namespace {

// "2025/03/14 - 09:26:53" in the local zone; kept per thread for the current
// second, because localtime_r takes a process-wide lock.
std::string_view localTimeText(std::chrono::system_clock::time_point time) {
  thread_local std::time_t cached_second = -1;
  thread_local char text[32] = {};
  const std::time_t second = std::chrono::system_clock::to_time_t(time);
  if (second != cached_second) {
    std::tm local{};
    localtime_r(&second, &local);
    std::strftime(text, sizeof text, "%Y/%m/%d - %H:%M:%S", &local);
    cached_second = second;
  }
  return text;
}

// Three decimals in the largest unit that keeps the number at 1 or more.
std::string latencyText(std::chrono::nanoseconds latency) {
  const auto ns = static_cast<double>(latency.count());
  if (latency.count() < 1000) return fmt::format("{}ns", latency.count());
  if (ns < 1e6) return fmt::format("{:.3f}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{:.3f}ms", ns / 1e6);
  return fmt::format("{:.3f}s", ns / 1e9);
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string FormatRequestLogLine(const RequestLogEntry& entry) {
  std::string line =
      fmt::format("[TW] {} | {:3d} | {:>9} | {} | {} ", localTimeText(entry.time), entry.status,
                  latencyText(entry.latency), entry.client_address, entry.method);
  std::string path(entry.path);
  if (!entry.raw_query.empty()) {
    path.push_back('?');
    path.append(entry.raw_query);
  }
  appendQuoted(line, path);
  line.push_back('\n');
  return line;
}

void WriteRequestLog(const RequestLogEntry& entry) {
  const std::string line = FormatRequestLogLine(entry);
  // Unbuffered, so a reader of the pipe sees each line as soon as it is done;
  // the lock keeps a long line that needs several writes in one piece.
  static std::mutex lock;
  const std::lock_guard guard(lock);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed stdout must not stop the server
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace talerwerk::http
