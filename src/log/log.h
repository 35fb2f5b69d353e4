#pragma once
// The process's one log. Every line starts with the local date and time as
// "2025/03/14 09:26:53 ", stays one line (CR and LF in a message become
// spaces) and is written whole, so lines from many threads never interleave.
// Lines are handed to one log thread, which writes them within about a
// millisecond; no caller waits for a stream.
//
// Start-up lines, fatal ends and faults (panics, dropped connections) go to
// standard error, the standard log; the request lines and the data layer's
// statement lines go to standard output.

#include <chrono>
#include <string>
#include <string_view>

namespace talerwerk {

enum class LogStream { kStandardError, kStandardOutput };

// The whole line for `message` at `time`, newline included.
std::string FormatLogLine(std::chrono::system_clock::time_point time, std::string_view message);

// Hands a line made by FormatLogLine to the log thread, which writes it in
// one piece; a closed stream does not stop the process.
void WriteLogLine(LogStream stream, std::string_view line);

// Writes every line handed over so far before it returns (for tests that
// read a stream, and before the process ends).
void FlushLog();

// Formats `message` at the current time and writes it.
void LogLine(std::string_view message, LogStream stream = LogStream::kStandardError);

// Writes the fixed text directly followed by the error (no space between
// them) to standard error, then ends the process with status 1.
[[noreturn]] void Fatal(std::string_view fixed_text, std::string_view error);

}  // namespace talerwerk
