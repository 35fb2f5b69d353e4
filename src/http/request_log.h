#pragma once
// The request log: one line per request on standard output with the local
// time (when the request arrived), the status, the latency, the client
// address, the method and the path.

#include <chrono>
#include <string>
#include <string_view>

namespace talerwerk::http {

struct RequestLogEntry {
  std::chrono::system_clock::time_point time;  // when the request had arrived
  int status = 0;
  std::chrono::nanoseconds latency{};
  std::string_view client_address;
  std::string_view method;
  std::string_view path;       // decoded
  std::string_view raw_query;  // appended after "?" when not empty
};

// `2025/03/14 09:26:53 [request] 200 |   1.234ms | 127.0.0.1 | GET "/path"`
// and a newline. The path is quoted with control bytes escaped, so a decoded
// "%0A" cannot forge a second log line.
std::string FormatRequestLogLine(const RequestLogEntry& entry);

// Writes the line to standard output at once and whole, even from many threads.
void WriteRequestLog(const RequestLogEntry& entry);

}  // namespace talerwerk::http
