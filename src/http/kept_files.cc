/*
 * Keeps a copy-on-write table of file bytes: Put and RecheckIfDue change a copy under lock_ and
 * swap it in through publish, so a reader has a consistent table for as long as it holds the
 * pointer. Find compares the caller's fresh status with the stored one, while FindChecked relies
 * on checked_at_ and answers nothing once that is kRecheck old, until RecheckIfDue renews it.
 * version_ tells a thread when its own pointer to the table is out of date.
 */
#include "http/kept_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace talerwerk::http {
namespace {

int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<uint64_t> next_id{1};

}  // namespace

std::shared_ptr<const FileBody> SealedCopy(std::string_view bytes) {
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS call below would fail.
  const int fd = ::memfd_create("talerwerk-static", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto body = std::make_shared<const FileBody>(fd, bytes.size());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // write may take just a part, so the loop goes on with what is left; empty input skips it.
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Sealed: nothing can change the bytes under an answer being sent.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return nullptr;
  }
  return body;
}

bool SameFileState(const struct stat& a, const struct stat& b) {
  // st_ctim also catches a rewrite whose modification time was set back afterwards.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

KeptFiles::KeptFiles()
    : id_(next_id.fetch_add(1)),
      entries_(std::make_shared<const Entries>()),
      checked_at_(steadyNow()) {}

std::shared_ptr<const KeptFiles::Entries> KeptFiles::current() const {
  const std::lock_guard guard(lock_);
  return entries_;
}

void KeptFiles::publish(std::shared_ptr<const Entries> entries) {
  // The pointer is set before the version rises, so a thread that sees the new version gets a
  // table at least that new.
  entries_ = std::move(entries);
  version_.fetch_add(1, std::memory_order_release);
}

std::optional<KeptFiles::File> KeptFiles::Find(std::string_view key, const struct stat& now) const {
  const auto entries = current();
  const auto it = entries->find(key);
  if (it == entries->end() || !SameFileState(it->second.file.info, now)) return std::nullopt;
  return it->second.file;
}

void KeptFiles::Put(std::string key, File file) {
  if (!file.bytes || !S_ISREG(file.info.st_mode) || file.bytes->size() > kLargestFile) return;
  const std::lock_guard guard(lock_);
  auto entries = std::make_shared<Entries>(*entries_);
  // The old entry goes first, so its size is not counted twice and emplace, which never
  // overwrites, finds the key free.
  if (const auto it = entries->find(key); it != entries->end()) {
    bytes_ -= it->second.file.bytes->size();
    entries->erase(it);
  }
  // 32 files of 256 KiB fill the 8 MiB exactly; one more drops the entry with the lowest order.
  // Lookups do not renew the order, so age counts from Put.
  while (!entries->empty() && bytes_ + file.bytes->size() > kBudget) {
    const auto oldest = std::ranges::min_element(
        *entries, {}, [](const auto& entry) { return entry.second.order; });
    bytes_ -= oldest->second.file.bytes->size();
    entries->erase(oldest);
  }
  bytes_ += file.bytes->size();
  entries->emplace(std::move(key), Entry{std::move(file), next_order_++});
  publish(std::move(entries));
}

void KeptFiles::RecheckIfDue(
    const std::function<std::optional<struct stat>(const std::string& key)>& status_of) {
  if (steadyNow() - checked_at_.load(std::memory_order_relaxed) <
      std::chrono::nanoseconds(kRecheck).count()) {
    return;
  }
  // The statuses are read outside the lock: several workers may check at
  // once, which costs a few system calls and changes nothing.
  const auto seen = current();
  std::vector<std::string> changed;
  for (const auto& [key, entry] : *seen) {
    const auto now = status_of(key);
    if (!now || !SameFileState(*now, entry.file.info)) changed.push_back(key);
  }
  const std::lock_guard guard(lock_);
  if (!changed.empty()) {
    auto entries = std::make_shared<Entries>(*entries_);
    for (const std::string& key : changed) {
      // Only the entry that was checked: a newer one put meanwhile stays.
      const auto it = entries->find(key);
      const auto was = seen->find(key);
      // An entry seen with order 5 and put again as 9 differs here and stays.
      if (it == entries->end() || it->second.order != was->second.order) continue;
      bytes_ -= it->second.file.bytes->size();
      entries->erase(it);
    }
    publish(std::move(entries));
  }
  // Stored after the drop, and also when nothing changed, so this check does not let FindChecked
  // resume on the old table.
  checked_at_.store(steadyNow(), std::memory_order_relaxed);
}

std::optional<KeptFiles::File> KeptFiles::FindChecked(std::string_view key) const {
  if (steadyNow() - checked_at_.load(std::memory_order_relaxed) >=
      std::chrono::nanoseconds(kRecheck).count()) {
    return std::nullopt;
  }
  // Each thread holds the entries it last saw, per table, until they change.
  struct Seen {
    uint64_t table;
    uint64_t version;
    std::shared_ptr<const Entries> entries;
  };
  thread_local std::vector<Seen> seen;
  auto mine = std::ranges::find(seen, id_, &Seen::table);
  if (mine == seen.end()) mine = seen.insert(seen.end(), Seen{id_, 0, nullptr});
  // The version is read before the table: if a publish falls in between, the table is newer than
  // the noted version and is merely fetched again next time.
  const uint64_t version = version_.load(std::memory_order_acquire);
  // A new slot has version 0, as a new table does, so the null pointer is what forces the first
  // fetch.
  if (!mine->entries || mine->version != version) {
    mine->entries = current();
    mine->version = version;
  }
  const auto it = mine->entries->find(key);
  if (it == mine->entries->end()) return std::nullopt;
  return it->second.file;
}

}  // namespace talerwerk::http
