#pragma once
// The Range request header, "bytes=0-499", "bytes=500-", "bytes=-500".
// Written by hand: Beast does not interpret Range.

#include <cstdint>
#include <string_view>
#include <vector>

namespace talerwerk::http {

struct ByteRange {
  std::uint64_t first;  // inclusive
  std::uint64_t last;   // inclusive
};

struct RangeRequest {
  // false: the header is malformed or not in bytes; it is then ignored and the
  // whole file is sent, as RFC 9110 allows.
  bool valid = false;
  // The ranges that overlap the file, clamped to it; empty with valid = true
  // means nothing is satisfiable (416).
  std::vector<ByteRange> ranges;
};

RangeRequest ParseRange(std::string_view header, std::uint64_t size);

}  // namespace talerwerk::http
