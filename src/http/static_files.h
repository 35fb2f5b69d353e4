#pragma once
// GET and HEAD under /static from a directory: bytes and content type, Range,
// validators (Last-Modified, ETag) with their conditional requests, a cache
// lifetime by file name, index.html for a directory, never a listing.
// No path form ("..", percent-encoded or not, backslashes, NUL) leaves the root.

#include <string>
#include <string_view>

#include "http/router.h"

namespace talerwerk::http {

// Cache-Control for a file: a name part of 8 or more hexadecimal digits
// ("app.3f2a9c1d.css", "chart-0123abcd.js") is a content hash, so the bytes
// under that name never change and a browser may keep them for a year; any
// other file is revalidated on each use.
std::string_view CacheControlFor(std::string_view file_name);

// A "*filepath" route serving files below `root`: `in_place` answers from
// the kept bytes of the files served lately (no file touched, for the
// network threads) or declines; `handler` serves from the files themselves
// (on a worker) and keeps the small ones for `in_place`.
struct StaticFileRoute {
  HandlerFn handler;
  InPlaceFn in_place;
};
StaticFileRoute StaticFiles(std::string root);

}  // namespace talerwerk::http
