#pragma once
// GET and HEAD under /static from a directory: bytes and content type, Range,
// Last-Modified/If-Modified-Since, index.html for a directory, never a listing.
// No path form ("..", percent-encoded or not, backslashes, NUL) leaves the root.

#include <string>

#include "http/router.h"

namespace talerwerk::http {

// The handler for a "*filepath" route serving files below `root`.
HandlerFn StaticFiles(std::string root);

}  // namespace talerwerk::http
