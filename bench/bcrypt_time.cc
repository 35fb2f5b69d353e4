// The references of bench/login, with the server's own library and call
// (libxcrypt's crypt_rn, "$2a$", cost 10):
//   bcrypt_time RUNS              the median time of one hash on one thread, s
//   bcrypt_time THREADS SECONDS   hashes per second of THREADS threads at once
//   g++ -std=c++23 -O2 bcrypt_time.cc -lcrypt

#include <crypt.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// main fills this before either measurement starts. The pool's threads then only read it, so it
// needs no lock.
std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};

bool hashOnce(crypt_data& data) {
  const char* hash = crypt_rn("bench-password-0", setting.data(), &data, sizeof(crypt_data));
  // Failure can show as a null pointer or as a text beginning with "*"; a real bcrypt hash begins
  // with "$", so the first character tells them apart.
  return hash != nullptr && hash[0] != '*';
}

int oneThread(int runs) {
  // The work area is allocated once, outside the timed span, so the samples hold the hash alone.
  auto data = std::make_unique<crypt_data>();
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!hashOnce(*data)) return 1;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::ranges::sort(seconds);
  // main passes at least 1 run, so the index is in range. Of 7 sorted samples this takes index 3,
  // the true middle; of 8 it takes index 4, the upper of the two middle ones.
  std::printf("%.6f\n", seconds[seconds.size() / 2]);
  return 0;
}

int parallel(int threads, double seconds) {
  std::atomic<long> hashes{0};
  std::atomic<bool> failed{false};
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      auto data = std::make_unique<crypt_data>();
      // The deadline is looked at only between hashes, so a thread finishes the hash it has begun
      // and may overrun. The rate therefore divides by the time measured after the joins, not by
      // the seconds asked for.
      while (Clock::now() < deadline) {
        if (!hashOnce(*data)) failed = true;
        ++hashes;
      }
    });
  }
  for (auto& thread : pool) thread.join();
  if (failed) return 1;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f\n", static_cast<double>(hashes) / elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::array<char, 16> salt{'b', 'e', 'n', 'c', 'h', '-', 's', 'a',
                                  'l', 't', '-', 'b', 'y', 't', 'e', 's'};
  if (crypt_gensalt_rn("$2a$", 10, salt.data(), static_cast<int>(salt.size()), setting.data(),
                       static_cast<int>(setting.size())) == nullptr) {
    std::fputs("no bcrypt setting\n", stderr);
    return 1;
  }
  // A second argument selects the parallel measurement. atoi gives 0 for a text that is no number,
  // which the lower bound turns into 1.
  const int status = argc > 2 ? parallel(std::max(1, std::atoi(argv[1])), std::atof(argv[2]))
                              : oneThread(argc > 1 ? std::max(1, std::atoi(argv[1])) : 7);
  if (status != 0) std::fputs("bcrypt failed\n", stderr);
  return status;
}
