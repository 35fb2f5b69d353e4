#include "log/log.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// Writes all of `text` to the descriptor; a closed stream is given up on.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The one log thread: callers hand their lines over and go on; the thread
// writes what has gathered, at most once a millisecond, so a slow stream (a
// full pipe, a busy journal) never holds up a network thread. Lines keep
// their order across both streams.
class LogWriter {
 public:
  // Never destroyed: threads may log until the process ends; the lines still
  // pending at exit are written by the exit handler.
  static LogWriter& Get() {
    static LogWriter* const writer = new LogWriter;
    return *writer;
  }

  void Put(LogStream stream, std::string_view line) {
    bool wake = false;
    {
      const std::lock_guard guard(lock_);
      if (pending_bytes_ + line.size() > kPendingLimit) {
        ++dropped_;
        return;
      }
      if (pending_.empty() || pending_.back().first != stream) pending_.emplace_back(stream, "");
      pending_.back().second.append(line);
      pending_bytes_ += line.size();
      wake = sleeping_ && !woken_;
      woken_ = woken_ || wake;
    }
    if (wake) wake_.notify_one();
  }

  // Writes every line handed over so far before it returns.
  void Flush() {
    const std::lock_guard writing(write_lock_);
    writePending();
  }

 private:
  // Beyond this much waiting to be written, lines are dropped and counted.
  static constexpr std::size_t kPendingLimit = 16 * 1024 * 1024;
  static constexpr auto kGather = std::chrono::milliseconds(1);

  LogWriter() {
    std::thread([this] { run(); }).detach();
    std::atexit([] { Get().Flush(); });
  }

  void run() {
    // Signals are for the threads that wait for them, never for this one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      {
        std::unique_lock guard(lock_);
        // Each wait starts un-woken: a Flush by another thread may have taken
        // the lines this thread was woken for, and a wake that stayed marked
        // would keep every later Put from waking it again.
        while (pending_.empty()) {
          sleeping_ = true;
          woken_ = false;
          wake_.wait(guard);
        }
        sleeping_ = false;
        woken_ = false;
      }
      std::this_thread::sleep_for(kGather);
      Flush();
    }
  }

  // Holding write_lock_, so that batches are written in the order taken.
  void writePending() {
    std::vector<std::pair<LogStream, std::string>> batch;
    std::size_t dropped = 0;
    {
      const std::lock_guard guard(lock_);
      batch.swap(pending_);
      pending_bytes_ = 0;
      std::swap(dropped, dropped_);
    }
    for (const auto& [stream, text] : batch) {
      writeAll(stream == LogStream::kStandardOutput ? STDOUT_FILENO : STDERR_FILENO, text);
    }
    if (dropped > 0) {
      writeAll(
          STDERR_FILENO,
          FormatLogLine(std::chrono::system_clock::now(),
                        "[log] " + std::to_string(dropped) +
                            " Zeile(n) verworfen: die Ausgabe nimmt sie nicht schnell genug ab"));
    }
  }

  std::mutex write_lock_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::pair<LogStream, std::string>> pending_;
  std::size_t pending_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool sleeping_ = false;
  bool woken_ = false;
};

}  // namespace

void WriteLogLine(LogStream stream, std::string_view line) {
  LogWriter::Get().Put(stream, line);
}

void FlushLog() {
  LogWriter::Get().Flush();
}

void LogLine(std::string_view message, LogStream stream) {
  WriteLogLine(stream, FormatLogLine(std::chrono::system_clock::now(), message));
}

void Fatal(std::string_view fixed_text, std::string_view error) {
  std::string message(fixed_text);
  message.append(error);
  LogLine(message);
  FlushLog();
  std::exit(1);
}

}  // namespace talerwerk
