// Written by hand: Beast ships no file server, only an example without Range,
// conditional requests or the directory rules these pages rely on.
#include "http/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/byte_range.h"
#include "http/http_date.h"
#include "http/kept_files.h"
#include "http/mime.h"
#include "http/security_headers.h"
#include "http/urlencoded.h"

namespace talerwerk::http {
namespace {

constexpr std::string_view kEmptyListing =
    "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n</pre>\n";

// Every failure to reach a file looks the same: 404, nothing in the body.
Response missing() {
  Response response;
  response.status = 404;
  return response;
}

// The path relative to the root with "." and ".." resolved lexically; ".."
// never climbs above the root, so "/../x" is "x".
std::string cleanRelative(std::string_view path) {
  std::vector<std::string_view> kept;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (const auto segment : kept) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

struct OpenFile {
  int fd = -1;
  struct stat info {};
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// The root directory: its resolved path, and a descriptor of it (-1 when it
// could not be had) that file names are resolved beneath.
struct RootDir {
  std::string real;
  int fd = -1;
  RootDir() = default;
  RootDir(const RootDir&) = delete;
  RootDir& operator=(const RootDir&) = delete;
  ~RootDir() {
    if (fd >= 0) close(fd);
  }
};

// A file of the open descriptor, or nullptr unless it is a regular file or a
// directory. Takes the descriptor over.
std::unique_ptr<OpenFile> adopt(int fd) {
  if (fd < 0) return nullptr;
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  if (fstat(file->fd, &file->info) != 0) return nullptr;
  if (!S_ISREG(file->info.st_mode) && !S_ISDIR(file->info.st_mode)) return nullptr;
  return file;
}

// O_NONBLOCK: opening a FIFO must not hang the thread; adopt refuses it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// Cleared when the kernel (or a sandbox) refuses openat2 itself.
std::atomic<bool> beneath_available{true};

// Without openat2: each component opened beneath the one before with
// O_NOFOLLOW, so any symlink on the way is refused and no component can be
// swapped between a check and the open. `relative` holds no "." or "..".
std::unique_ptr<OpenFile> openByComponents(int root_fd, std::string_view relative) {
  int dir = root_fd;
  auto closeOwn = [&] {
    if (dir != root_fd) close(dir);
  };
  while (true) {
    const std::size_t slash = relative.find('/');
    const std::string component(relative.substr(0, slash));
    if (slash == std::string_view::npos) {
      const int fd = openat(dir, component.c_str(), kOpenFlags | O_NOFOLLOW);
      closeOwn();
      return adopt(fd);
    }
    const int next = openat(dir, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    closeOwn();
    if (next < 0) return nullptr;
    dir = next;
    relative.remove_prefix(slash + 1);
  }
}

// Opens `relative` beneath the root descriptor; nullptr when it does not
// exist, cannot be opened or would leave the root. The kernel resolves it in
// one call: a relative symlink that stays beneath the root is followed, an
// absolute one (even to a file inside) or one leading out is refused. There
// is no second way by path names: resolving a name and then opening it
// would serve whatever a swapped link points at in between.
std::unique_ptr<OpenFile> openBelow(const RootDir& root, const std::string& relative) {
  if (root.fd < 0) return nullptr;
  if (relative.empty()) return adopt(openat(root.fd, ".", kOpenFlags | O_DIRECTORY));
  if (beneath_available.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, root.fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return adopt(static_cast<int>(fd));
    if (errno != ENOSYS && errno != EPERM) return nullptr;
    beneath_available.store(false, std::memory_order_relaxed);
  }
  return openByComponents(root.fd, relative);
}

// `length` bytes from `offset`, or nullopt on a read error. The string is
// not zero-filled first: every byte it keeps is read.
std::optional<std::string> readBytes(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string out;
  bool failed = false;
  out.resize_and_overwrite(length, [&](char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        failed = true;
        return std::size_t{0};
      }
      if (n == 0) break;  // the file shrank meanwhile
      done += static_cast<std::size_t>(n);
    }
    return done;
  });
  if (failed) return std::nullopt;
  return out;
}

std::shared_ptr<const RootDir> openRoot(const std::string& root) {
  auto real = realPath(root);
  if (!real) return nullptr;
  auto dir = std::make_shared<RootDir>();
  dir->real = std::move(*real);
  dir->fd = open(dir->real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return dir;
}

// The root, resolved and opened at most once a second for the whole process:
// realpath costs a system call per path component, and the root moves only
// when a deployment moves it. Each thread keeps the handle it last got for a
// second, so a request takes no lock; a root that does not resolve is looked
// up again on the next request.
std::shared_ptr<const RootDir> rootDir(const std::string& root) {
  struct Known {
    std::string root;
    std::shared_ptr<const RootDir> dir;
    std::chrono::steady_clock::time_point at;
  };
  const auto now = std::chrono::steady_clock::now();
  const auto fresh = [&](const Known& k) { return now - k.at < std::chrono::seconds(1); };
  // One entry per root: a handful.
  thread_local std::vector<Known> mine;
  auto own = std::ranges::find(mine, root, &Known::root);
  if (own != mine.end() && fresh(*own)) return own->dir;

  static std::mutex lock;
  static std::vector<Known> shared;
  Known current;
  {
    std::lock_guard guard(lock);
    auto known = std::ranges::find(shared, root, &Known::root);
    if (known == shared.end() || !fresh(*known)) {
      auto dir = openRoot(root);
      if (!dir) return nullptr;
      if (known == shared.end()) known = shared.insert(shared.end(), {root, nullptr, now});
      known->dir = std::move(dir);
      known->at = now;
    }
    current = *known;
  }
  if (own == mine.end()) {
    mine.push_back(current);
  } else {
    *own = current;
  }
  return current.dir;
}

// A redirect relative to the request, so that it holds behind any prefix;
// the query goes along.
Response localRedirect(std::string target, const Request& req) {
  if (!req.raw_query.empty()) target += "?" + req.raw_query;
  return Redirect(301, std::move(target));
}

// The last segment of a path, ignoring a trailing slash, encoded for a
// relative Location; ":" is encoded too, so it cannot read as a scheme.
std::string lastSegmentForLocation(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::string_view base = path.substr(path.rfind('/') + 1);
  std::string out;
  for (const char c : PercentEncodePath(base)) {
    if (c == ':') {
      out += "%3A";
    } else {
      out += c;
    }
  }
  return out;
}

// The file's entity tag, from what changes with its bytes as nginx does:
// modification time (to the nanosecond) and size, in hex.
std::string entityTag(const struct stat& info) {
  return fmt::format("\"{:x}.{:x}-{:x}\"", info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size);
}

// Whether an If-Match / If-None-Match list ("*" or comma-separated entity
// tags) names `tag`. The weak comparison ignores a W/ prefix; the strong one
// never matches a weak tag (ours is strong). An entity tag may hold commas, so
// the list is read tag by tag, not split.
bool tagListMatches(std::string_view list, std::string_view tag, bool weak) {
  const auto first = list.find_first_not_of(" \t");
  const auto last = list.find_last_not_of(" \t");
  if (first != list.npos && list.substr(first, last - first + 1) == "*") return true;
  std::size_t i = 0;
  while (true) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == ',')) ++i;
    if (i == list.size()) return false;
    const bool is_weak = list.substr(i).starts_with("W/");
    if (is_weak) i += 2;
    if (i >= list.size() || list[i] != '"') return false;  // not a list of tags
    const std::size_t close = list.find('"', i + 1);
    if (close == list.npos) return false;
    if ((weak || !is_weak) && list.substr(i, close - i + 1) == tag) return true;
    i = close + 1;
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Where a file's bytes come from: kept in memory whole, or read from its
// descriptor.
struct FileBytes {
  std::shared_ptr<const std::string> kept;
  int fd = -1;

  // `length` bytes from `offset`, or nullopt on a read error.
  std::optional<std::string> Read(std::uint64_t offset, std::uint64_t length) const {
    if (!kept) return readBytes(fd, offset, length);
    if (offset >= kept->size()) return std::string();
    return kept->substr(offset, length);
  }
};

Response serveFile(const struct stat& info, const FileBytes& bytes_of, std::string_view name,
                   const Request& req) {
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::time_t modified = info.st_mtim.tv_sec;
  const std::string etag = entityTag(info);

  Response response;
  // A file time of 0 says nothing about the file; it is not sent or compared.
  const bool has_time = modified > 0;
  if (has_time) response.SetHeader("Last-Modified", FormatHttpDate(modified));
  response.SetHeader("ETag", etag);
  response.SetHeader("Cache-Control", CacheControlFor(name));

  // The order of evaluation of RFC 9110 13.2.2: a tag condition, when sent,
  // decides instead of its date counterpart.
  if (const auto if_match = req.Header("If-Match")) {
    if (!tagListMatches(*if_match, etag, false)) {
      response.status = 412;
      return response;
    }
  } else if (const auto since = req.Header("If-Unmodified-Since"); since && has_time) {
    if (const auto t = ParseHttpDate(*since); t && modified > *t) {
      response.status = 412;
      return response;
    }
  }
  if (const auto if_none_match = req.Header("If-None-Match")) {
    if (tagListMatches(*if_none_match, etag, true)) {
      response.status = 304;
      return response;
    }
  } else if (const auto ims = req.Header("If-Modified-Since"); ims && has_time) {
    if (const auto t = ParseHttpDate(*ims); t && modified <= *t) {
      response.status = 304;
      return response;
    }
  }

  // If-Range with anything but our exact entity tag or Last-Modified date
  // sends the whole file.
  std::optional<std::string_view> range_header = req.Header("Range");
  if (const auto if_range = req.Header("If-Range")) {
    const std::string_view value = *if_range;
    if (value.starts_with('"') || value.starts_with("W/")) {
      if (value != etag) range_header.reset();
    } else {
      const auto t = ParseHttpDate(value);
      if (!has_time || !t || *t != modified) range_header.reset();
    }
  }
  const RangeRequest range = range_header ? ParseRange(*range_header, size) : RangeRequest{};
  response.SetHeader("Accept-Ranges", "bytes");
  if (range.valid && range.ranges.empty()) {
    response.status = 416;
    response.SetHeader("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }

  if (auto by_name = ContentTypeForExtension(name)) {
    response.SetHeader("Content-Type", *by_name);
  } else {
    const auto head = bytes_of.Read(0, std::min<std::uint64_t>(size, 512));
    if (!head) return missing();
    response.SetHeader("Content-Type", SniffContentType(*head));
  }

  // Several ranges get the whole file: there is no multipart/byteranges answer.
  if (range.valid && range.ranges.size() == 1) {
    const ByteRange r = range.ranges.front();
    auto bytes = bytes_of.Read(r.first, r.last - r.first + 1);
    if (!bytes) return missing();
    response.status = 206;
    response.SetHeader("Content-Range", "bytes " + std::to_string(r.first) + "-" +
                                            std::to_string(r.last) + "/" + std::to_string(size));
    response.body = std::move(*bytes);
    return response;
  }

  response.status = 200;
  // HEAD keeps the body here so the length is right; the server sends none.
  if (bytes_of.kept) {
    response.shared_body = bytes_of.kept;
    return response;
  }
  auto bytes = bytes_of.Read(0, size);
  if (!bytes) return missing();
  response.body = std::move(*bytes);
  return response;
}

// The header lines of a plain 200 answer of the file, security headers
// included: the very lines serveFile writes for a request without conditions.
std::shared_ptr<const std::string> plainHeadLines(const struct stat& info,
                                                  const std::shared_ptr<const std::string>& bytes,
                                                  std::string_view name) {
  Request plain;
  plain.method = "GET";
  Response response = serveFile(info, {.kept = bytes}, name, plain);
  AddSecurityHeaders(response);
  std::string lines;
  for (const auto& [header, value] : response.headers) lines += header + ": " + value + "\r\n";
  return std::make_shared<const std::string>(std::move(lines));
}

// Serves an opened regular file; a small one is read whole and kept for the
// requests after, when its status did not change while it was read.
Response serveOpened(KeptFiles& kept_files, const OpenFile& file, std::string_view name,
                     std::optional<std::string> keep_as, const Request& req) {
  const auto size = static_cast<std::uint64_t>(file.info.st_size);
  if (size > KeptFiles::kLargestFile)
    return serveFile(file.info, {.kept = nullptr, .fd = file.fd}, name, req);
  auto bytes = readBytes(file.fd, 0, size);
  if (!bytes) return missing();
  auto kept = std::make_shared<const std::string>(std::move(*bytes));
  struct stat after {};
  if (keep_as && fstat(file.fd, &after) == 0 && SameFileState(after, file.info) &&
      kept->size() == size) {
    kept_files.Put(std::move(*keep_as), {.info = file.info,
                                         .bytes = kept,
                                         .head_lines = plainHeadLines(file.info, kept, name),
                                         .file_body = SealedCopy(*kept)});
  }
  return serveFile(file.info, {.kept = std::move(kept)}, name, req);
}

// The request's file path, when it names a file (not a directory or its
// index.html) by a usable path: the key it is kept under.
std::optional<std::string> fileKey(std::string_view requested) {
  // The path is decoded already; NUL and backslash have no business in it
  // and a backslash could act as a separator on some file systems.
  if (requested.find('\0') != std::string_view::npos ||
      requested.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  if (requested.ends_with('/') || requested.ends_with("/index.html")) return std::nullopt;
  std::string relative = cleanRelative(requested);
  if (relative.empty()) return std::nullopt;
  return relative;
}

std::string_view requestedPath(const Request& req) {
  return req.Param("filepath").empty() ? "/" : req.Param("filepath");
}

// Conditions and ranges are answered by serveFile; a request without them
// gets the kept answer as it is.
bool asksForLess(const Request& req) {
  for (const char* name :
       {"If-Match", "If-None-Match", "If-Modified-Since", "If-Unmodified-Since", "Range"}) {
    if (req.Header(name)) return true;
  }
  return false;
}

std::optional<Response> answerKept(const KeptFiles& kept_files, const Request& req) {
  const auto key = fileKey(requestedPath(req));
  if (!key) return std::nullopt;
  const auto file = kept_files.FindChecked(*key);
  if (!file) return std::nullopt;
  if (asksForLess(req)) return serveFile(file->info, {.kept = file->bytes}, *key, req);
  Response response;
  response.head_lines = file->head_lines;
  response.shared_body = file->bytes;
  response.file_body = file->file_body;
  return response;
}

Response serve(const std::string& root, KeptFiles& kept_files, const Request& req) {
  const std::string_view requested = requestedPath(req);
  if (requested.find('\0') != std::string_view::npos ||
      requested.find('\\') != std::string_view::npos) {
    return missing();
  }
  const auto root_dir = rootDir(root);
  if (!root_dir) return missing();
  kept_files.RecheckIfDue([&](const std::string& key) -> std::optional<struct stat> {
    struct stat now {};
    if (root_dir->fd < 0 || fstatat(root_dir->fd, key.c_str(), &now, 0) != 0) return std::nullopt;
    return now;
  });
  const std::string relative = cleanRelative(requested);
  const auto key = fileKey(requested);

  // A file served lately whose status is unchanged is the very file that was
  // opened (and checked to lie below the root) then: its bytes are kept.
  if (key && root_dir->fd >= 0) {
    struct stat now {};
    if (fstatat(root_dir->fd, key->c_str(), &now, 0) == 0) {
      if (auto kept = kept_files.Find(*key, now)) {
        return serveFile(now, {.kept = std::move(kept->bytes)}, *key, req);
      }
    }
  }

  const auto file = openBelow(*root_dir, relative);
  if (!file) return missing();

  if (S_ISDIR(file->info.st_mode)) {
    if (!requested.ends_with('/'))
      return localRedirect(lastSegmentForLocation(requested) + "/", req);
    // A directory is never listed: its index.html, or an empty listing.
    const std::string index_path = relative.empty() ? "index.html" : relative + "/index.html";
    const auto index = openBelow(*root_dir, index_path);
    if (index && S_ISREG(index->info.st_mode)) {
      return serveOpened(kept_files, *index, "index.html", std::nullopt, req);
    }
    Response empty = HtmlBody(std::string(kEmptyListing));
    empty.status = 404;
    return empty;
  }

  if (requested.ends_with("/index.html")) return localRedirect("./", req);
  if (requested.ends_with('/'))
    return localRedirect("../" + lastSegmentForLocation(requested), req);
  return serveOpened(kept_files, *file, relative, key, req);
}

}  // namespace

std::string_view CacheControlFor(std::string_view file_name) {
  std::string_view rest = file_name.substr(file_name.rfind('/') + 1);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('.'), rest.find('-'));
    const std::string_view part = rest.substr(0, end);
    if (part.size() >= 8 && std::ranges::all_of(part, isHexDigit))
      return "public, max-age=31536000, immutable";
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return "no-cache";
}

StaticFileRoute StaticFiles(std::string root) {
  auto kept_files = std::make_shared<KeptFiles>();
  return {
      .handler = [root = std::move(root),
                  kept_files](const Request& req) { return serve(root, *kept_files, req); },
      .in_place = [kept_files](const Request& req) { return answerKept(*kept_files, req); },
  };
}

}  // namespace talerwerk::http
