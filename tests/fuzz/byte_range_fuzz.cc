// The Range header against a file size taken from the first eight bytes:
// every range it gives lies inside the file, first before last.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "http/byte_range.h"

using namespace talerwerk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::uint64_t file_size = 0;
  if (size >= sizeof file_size) {
    std::memcpy(&file_size, data, sizeof file_size);
    file_size %= std::uint64_t{1} << 40;  // small and huge files alike, no wrap
    data += sizeof file_size;
    size -= sizeof file_size;
  }
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const http::RangeRequest request = http::ParseRange(header, file_size);
  if (!request.valid) FUZZ_CHECK(request.ranges.empty());
  for (const http::ByteRange& range : request.ranges) {
    FUZZ_CHECK(range.first <= range.last);
    FUZZ_CHECK(range.last < file_size);
  }
  return 0;
}
