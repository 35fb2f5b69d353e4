#pragma once
// The longest text a form may store per field: no page shows more, and
// without a bound one request could store megabytes per row.

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "models/text.h"

namespace talerwerk::forms {

inline constexpr std::size_t kUserNameLimit = 200;           // bytes
inline constexpr std::size_t kEmailLimit = 254;              // the longest address mail allows
inline constexpr std::size_t kTextLimit = kStoredTextLimit;  // every other text field

// True when any of the texts is longer than `limit` bytes.
inline bool AnyLongerThan(std::size_t limit, std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    if (text.size() > limit) return true;
  }
  return false;
}

}  // namespace talerwerk::forms
