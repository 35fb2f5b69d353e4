/*
 * Builds one request line and writes it to standard output: the latency gets a unit by its size,
 * and the path with its query is quoted and escaped.
 */
#include "http/request_log.h"

#include <fmt/format.h>

#include "log/log.h"

namespace talerwerk::http {
namespace {

// Three decimals in the largest unit that keeps the number at 1 or more.
std::string latencyText(std::chrono::nanoseconds latency) {
  const auto ns = static_cast<double>(latency.count());
  // Under 1000 ns the whole count is printed; 1500 ns gives "1.500µs" and 1234567 ns gives
  // "1.235ms".
  if (latency.count() < 1000) return fmt::format("{}ns", latency.count());
  if (ns < 1e6) return fmt::format("{:.3f}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{:.3f}ms", ns / 1e6);
  return fmt::format("{:.3f}s", ns / 1e9);
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    // Unsigned, since a signed char of 0x80 or above would be negative and be escaped as a control
    // byte.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a literal \x0a in the text stays distinct from an
    // escaped line feed.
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
  std::string message = fmt::format("[request] {:3d} | {:>9} | {} | {} ", entry.status,
                                    latencyText(entry.latency), entry.client_address, entry.method);
  std::string path(entry.path);
  if (!entry.raw_query.empty()) {
    path.push_back('?');
    path.append(entry.raw_query);
  }
  appendQuoted(message, path);
  return FormatLogLine(entry.time, message);
}

void WriteRequestLog(const RequestLogEntry& entry) {
  WriteLogLine(LogStream::kStandardOutput, FormatRequestLogLine(entry));
}

}  // namespace talerwerk::http
