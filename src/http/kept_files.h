#pragma once
// The bytes of small static files that were served lately, kept once for
// every thread. A worker serving a file checks its status each time, so a
// file that is written or replaced is read again at once there. A network
// thread answers from the kept bytes without touching the disk, for as long
// as every entry was checked against its file within kRecheck; after that
// the next request goes to a worker, which checks them all again.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/response.h"

namespace talerwerk::http {

// Whether two statuses describe the same file with the same bytes, as far as
// a status can tell.
bool SameFileState(const struct stat& a, const struct stat& b);

// The bytes in a sealed in-memory file, or null when none can be made.
std::shared_ptr<const FileBody> SealedCopy(std::string_view bytes);

class KeptFiles {
 public:
  static constexpr std::size_t kLargestFile = 256 * 1024;
  static constexpr std::size_t kBudget = 8 * 1024 * 1024;
  static constexpr std::chrono::steady_clock::duration kRecheck = std::chrono::seconds(1);

  struct File {
    struct stat info;
    std::shared_ptr<const std::string> bytes;
    // The header lines of a plain 200 answer of it, written once.
    std::shared_ptr<const std::string> head_lines;
    // The bytes again, sealed in an in-memory file for sendfile (or null).
    std::shared_ptr<const FileBody> file_body;
  };

  KeptFiles();

  // On a worker: the file kept under `key`, when it was read with the status `now`.
  std::optional<File> Find(std::string_view key, const struct stat& now) const;
  // Keeps a regular file of at most kLargestFile; once the budget is spent
  // the older entries go (answers still sending them keep their share).
  void Put(std::string key, File file);
  // On a worker, before it serves: when kRecheck has passed, drops every
  // entry whose file's status (`status_of`, nothing when it is gone) changed.
  void RecheckIfDue(
      const std::function<std::optional<struct stat>(const std::string& key)>& status_of);

  // On a network thread: the file kept under `key` while the last check is
  // recent; takes no lock once this thread has seen the current entries.
  std::optional<File> FindChecked(std::string_view key) const;

 private:
  struct Entry {
    File file;
    uint64_t order;  // of putting, for the budget
  };
  using Entries = std::map<std::string, Entry, std::less<>>;

  std::shared_ptr<const Entries> current() const;
  void publish(std::shared_ptr<const Entries> entries);  // holding lock_

  const uint64_t id_;  // names this table in each thread's copy
  mutable std::mutex lock_;
  std::shared_ptr<const Entries> entries_;  // replaced whole, never changed
  std::atomic<uint64_t> version_{0};
  std::atomic<int64_t> checked_at_;  // steady clock, nanoseconds
  std::size_t bytes_ = 0;
  uint64_t next_order_ = 0;
};

}  // namespace talerwerk::http
