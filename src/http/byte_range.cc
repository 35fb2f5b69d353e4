/*
 * Turns a Range header into inclusive byte ranges clamped to a file of `size` bytes. Items are
 * read from left to right, and a malformed one discards the whole result, including ranges already
 * collected.
 */
#include "http/byte_range.h"

#include <charconv>
#include <optional>

#include "models/text.h"

namespace talerwerk::http {
namespace {

// Non-empty decimal digits that fit; "+5", " 5" and overflow give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  // 18 digits stay below 10^18, well inside 64 bits, so longer input is refused before it could
  // overflow, leading zeros included.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  RangeRequest result;
  header = TrimSpace(header);
  if (!header.starts_with("bytes=")) return result;
  std::string_view rest = header.substr(6);
  bool any = false;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = TrimSpace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // Empty items are passed over, so "0-1,,5-6" gives two ranges.
    if (!item.empty()) {
      const std::size_t dash = item.find('-');
      if (dash == std::string_view::npos) return {};
      const std::string_view from = item.substr(0, dash), to = item.substr(dash + 1);
      if (from.empty()) {
        // A suffix: the last n bytes.
        const auto n = number(to);
        if (!n) return {};
        // With size 1000, "-500" gives 500 to 999, and "-2000" is cut to the whole file, 0 to 999.
        // "-0" or an empty file adds no range but still counts as well formed.
        if (*n > 0 && size > 0) result.ranges.push_back({size - std::min(*n, size), size - 1});
      } else {
        const auto first = number(from);
        // An open end becomes the largest value and is cut to the last byte below.
        const auto last = to.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : number(to);
        if (!first || !last || *last < *first) return {};
        // `first` below `size` means `size` is at least 1, so `size - 1` cannot wrap. For 500
        // bytes, "900-" adds nothing yet leaves the header valid.
        if (*first < size) result.ranges.push_back({*first, std::min(*last, size - 1)});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
  }
  result.valid = any;
  if (!any) result.ranges.clear();
  return result;
}

}  // namespace talerwerk::http
