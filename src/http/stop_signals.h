#pragma once
// SIGTERM and SIGINT as a stop request: the first asks for a clean stop, a
// second ends the process at once (its data is safe: every acknowledged
// write is already synced).

#include <atomic>
#include <csignal>
#include <stop_token>
#include <thread>

namespace talerwerk::http {

class StopSignals {
 public:
  // Must run before any other thread starts: the two signals are blocked for
  // the whole process and only this object's thread waits for them.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::stop_token Token() const { return source_.get_token(); }

 private:
  void wait();

  sigset_t signals_{};
  std::stop_source source_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace talerwerk::http
