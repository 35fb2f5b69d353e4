// HTTP dates: whatever the parser takes, written again and read back, is
// the same instant; every instant written parses back to itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/http_date.h"

using namespace talerwerk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = http::ParseHttpDate(text)) {
    const std::string written = http::FormatHttpDate(*parsed);
    FUZZ_CHECK(written.size() == 29);
    FUZZ_CHECK(http::ParseHttpDate(written) == parsed);
  }
  if (size >= sizeof(std::int64_t)) {
    std::int64_t seconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    // Years 1970 to 9999: the range the four-digit form can hold.
    const std::time_t instant =
        static_cast<std::time_t>(static_cast<std::uint64_t>(seconds) % std::uint64_t{253402300800});
    FUZZ_CHECK(http::ParseHttpDate(http::FormatHttpDate(instant)) == instant);
  }
  return 0;
}
