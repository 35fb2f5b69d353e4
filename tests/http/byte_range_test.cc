/*
 * Checks ParseRange against a table of Range header values, each parsed for a file of the given
 * size. The verdict and the list of ranges are compared separately, because a header can be valid
 * and still select nothing.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talerwerk::http {
namespace {

struct RangeCase {
  std::string header;
  std::uint64_t size;
  bool valid;
  // First and last position, both inclusive: "bytes=5-" of 10 bytes is {5, 9}, and "bytes=-3"
  // counts back from the end to {7, 9}.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

TEST(ParseRange, KnownAnswers) {
  // Ends past the file are cut, not refused: 8-100 of 10 bytes becomes 8-9. One malformed entry
  // spoils the whole header, whereas an unsatisfiable one is only dropped.
  const std::vector<RangeCase> cases = {
      {"bytes=2-4", 10, true, {{2, 4}}},
      {"bytes=0-0", 10, true, {{0, 0}}},
      {"bytes=5-", 10, true, {{5, 9}}},
      {"bytes=-3", 10, true, {{7, 9}}},
      {"bytes=-30", 10, true, {{0, 9}}},
      {"bytes=8-100", 10, true, {{8, 9}}},
      {"bytes=0-1, 4-5", 10, true, {{0, 1}, {4, 5}}},
      // Nothing satisfiable: valid, but no ranges (416).
      {"bytes=10-", 10, true, {}},
      {"bytes=10-20", 10, true, {}},
      {"bytes=-0", 10, true, {}},
      {"bytes=0-", 0, true, {}},
      {"bytes=-5", 0, true, {}},
      // A satisfiable range among unsatisfiable ones is kept.
      {"bytes=20-30, 1-2", 10, true, {{1, 2}}},
      // Malformed or other units: ignored, the whole file goes out.
      {"", 10, false, {}},
      {"bytes=", 10, false, {}},
      {"bytes=4-2", 10, false, {}},
      {"bytes=a-b", 10, false, {}},
      {"bytes=1", 10, false, {}},
      {"bytes=-", 10, false, {}},
      {"bytes=+1-2", 10, false, {}},
      {"bytes=1-2, x", 10, false, {}},
      {"items=0-1", 10, false, {}},
      {"bytes=99999999999999999999-", 10, false, {}},
  };
  for (const auto& c : cases) {
    const RangeRequest r = ParseRange(c.header, c.size);
    EXPECT_EQ(r.valid, c.valid) << c.header;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& range : r.ranges) got.emplace_back(range.first, range.last);
    EXPECT_EQ(got, c.ranges) << c.header;
  }
}

}  // namespace
}  // namespace talerwerk::http
