#pragma once
// The bytes of small files that were served lately, kept by the thread that
// served them. An entry counts only while the file's status (device, inode,
// size, modification and change times) is the one it was read with, so a
// file that is written or replaced is read again on its next request.

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talerwerk::http {

// Whether two statuses describe the same file with the same bytes, as far as
// a status can tell.
bool SameFileState(const struct stat& a, const struct stat& b);

class FileBytesCache {
 public:
  static constexpr std::size_t kLargestFile = 256 * 1024;
  static constexpr std::size_t kBudget = 1024 * 1024;

  // The bytes kept under `key`, when they were read with the status `now`.
  std::shared_ptr<const std::string> Find(std::string_view key, const struct stat& now) const;

  // Keeps the bytes of a regular file of at most kLargestFile; once the
  // budget is spent the older entries go (answers still sending them keep
  // their share).
  void Put(std::string key, const struct stat& info, std::shared_ptr<const std::string> bytes);

 private:
  struct Entry {
    std::string key;
    struct stat info;
    std::shared_ptr<const std::string> bytes;
  };
  std::vector<Entry> entries_;  // oldest first: a handful
  std::size_t bytes_ = 0;
};

}  // namespace talerwerk::http
