#include "log/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace talerwerk {
namespace {

// 2025-03-14 08:26:53 UTC, 09:26:53 in Berlin (the tests run with TZ=Europe/Berlin).
const auto kTime = std::chrono::system_clock::from_time_t(1741940813);

TEST(Log, LineHasTheDatePrefixAndStaysOneLine) {
  EXPECT_EQ(FormatLogLine(kTime, "Server startet auf localhost:8080..."),
            "2025/03/14 09:26:53 Server startet auf localhost:8080...\n");
  EXPECT_EQ(FormatLogLine(kTime, "a\nb\r\nc"), "2025/03/14 09:26:53 a b  c\n");
  EXPECT_EQ(FormatLogLine(kTime, ""), "2025/03/14 09:26:53 \n");
  // Another second in the same thread is not served from the cached prefix.
  EXPECT_EQ(FormatLogLine(kTime + std::chrono::seconds(67), "x"), "2025/03/14 09:28:00 x\n");
}

// Lines longer than a pipe's atomic write, from many threads at once, into a
// pipe that is read while they write: each must arrive whole.
TEST(Log, LinesFromManyThreadsDoNotInterleave) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_GE(::dup2(pipe_fds[1], STDOUT_FILENO), 0);
  ::close(pipe_fds[1]);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  constexpr int kThreads = 8, kLines = 40;
  constexpr std::size_t kLength = 20000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::string message(kLength, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) LogLine(message, LogStream::kStandardOutput);
    });
  }
  for (auto& w : writers) w.join();
  FlushLog();
  ::dup2(saved_stdout, STDOUT_FILENO);  // closes the pipe's last write end
  ::close(saved_stdout);
  reader.join();
  ::close(pipe_fds[0]);

  std::size_t lines = 0;
  for (std::size_t start = 0; start < received.size(); ++lines) {
    const std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(received.data() + start, end - start);
    const std::string_view body = line.substr(std::min<std::size_t>(line.size(), 20));
    ASSERT_EQ(body.size(), kLength) << "line " << lines;
    ASSERT_EQ(body.find_first_not_of(body.front()), std::string_view::npos) << "line " << lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, std::size_t{kThreads * kLines});
}

}  // namespace
}  // namespace talerwerk
