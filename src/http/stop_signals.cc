/*
 * Takes SIGTERM and SIGINT synchronously with sigwait on a thread of its own, so logging and the
 * stop request run as ordinary code, not inside a signal handler.
 */
#include "http/stop_signals.h"

#include <pthread.h>

#include <cstdlib>

#include "log/log.h"

namespace talerwerk::http {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  thread_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals() {
  // Set before the kill, so the woken thread returns instead of taking this SIGTERM for a stop
  // request.
  closing_.store(true);
  pthread_kill(thread_.native_handle(), SIGTERM);  // wakes the waiting thread
  thread_.join();
}

void StopSignals::wait() {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0) continue;
    if (closing_.load()) return;
    if (source_.stop_requested()) {
      LogLine("Zweites Signal: Server wird sofort beendet");
      std::_Exit(1);
    }
    LogLine(signal == SIGINT ? "SIGINT: Server wird beendet ..."
                             : "SIGTERM: Server wird beendet ...");
    source_.request_stop();
  }
}

}  // namespace talerwerk::http
