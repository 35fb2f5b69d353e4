/*
 * Keeps small files' bytes in a list ordered by insertion, bounded by a total budget. A lookup
 * needs both the key and an unchanged file status; a stale entry stays until Put replaces or
 * evicts it. There is no locking, so one instance belongs to one thread.
 */
#include "http/file_bytes_cache.h"

#include <algorithm>

namespace talerwerk::http {

bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::shared_ptr<const std::string> FileBytesCache::Find(std::string_view key,
                                                        const struct stat& now) const {
  const auto it = std::ranges::find(entries_, key, &Entry::key);
  if (it == entries_.end() || !SameFileState(it->info, now)) return nullptr;
  return it->bytes;
}

void FileBytesCache::Put(std::string key, const struct stat& info,
                         std::shared_ptr<const std::string> bytes) {
  if (!bytes || !S_ISREG(info.st_mode) || bytes->size() > kLargestFile) return;
  // The old entry leaves first, so its bytes are not counted twice against the budget.
  if (const auto it = std::ranges::find(entries_, key, &Entry::key); it != entries_.end()) {
    bytes_ -= it->bytes->size();
    entries_.erase(it);
  }
  // With four 256 KiB entries the 1 MiB budget is full, and a fifth such file evicts just the
  // oldest.
  while (!entries_.empty() && bytes_ + bytes->size() > kBudget) {
    bytes_ -= entries_.front().bytes->size();
    entries_.erase(entries_.begin());
  }
  bytes_ += bytes->size();
  entries_.push_back({std::move(key), info, std::move(bytes)});
}

}  // namespace talerwerk::http
