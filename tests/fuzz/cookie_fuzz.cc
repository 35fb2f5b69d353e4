// The session cookie from the outside in: the Cookie header, the base64url
// text, the framing and MAC check of the store, and the value form behind it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/cookie_header.h"
#include "session/base64url.h"
#include "session/session.h"
#include "session/value_codec.h"

using namespace talerwerk;

namespace {

const session::Store& store() {
  static const session::Store instance("fuzz-signing-key");
  return instance;
}

constexpr int64_t kNow = 1767225600;  // 2026-01-01

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A forged value never verifies; whatever it holds, reading it is safe.
  (void)store().Decode(session::kCookieName, input, kNow);
  http::Fields cookies;
  http::ParseCookieHeader(input, cookies);
  for (const auto& [name, value] : cookies.Entries()) {
    (void)store().Decode(name, value, kNow);
  }

  // Both inner forms are canonical: what they accept, they write back alike.
  if (const auto bytes = session::Base64UrlDecode(input)) {
    FUZZ_CHECK(session::Base64UrlEncode(*bytes) == input);
  }
  if (const auto values = session::ParseValues(input)) {
    FUZZ_CHECK(session::SerializeValues(*values) == input);
  }

  // What the store signs, it reads back unchanged, any text in the name.
  uint64_t id = 0;
  if (size > 0) std::memcpy(&id, data, std::min(size, sizeof id));
  const session::Values values{{"user_id", id}, {"user_name", std::string(input)}};
  if (const auto cookie = store().Encode(session::kCookieName, values, kNow)) {
    FUZZ_CHECK(cookie->size() <= 4096);
    const auto decoded = store().Decode(session::kCookieName, *cookie, kNow);
    FUZZ_CHECK(decoded && *decoded == values);
    FUZZ_CHECK(!store().Decode("other-cookie", *cookie, kNow));
    FUZZ_CHECK(!store().Decode(session::kCookieName, *cookie, kNow + 2592001));
    // Any one character changed, and the value no longer verifies.
    if (size >= 2) {
      std::string tampered = *cookie;
      char& c = tampered[data[0] % tampered.size()];
      if (c != static_cast<char>(data[1])) {
        c = static_cast<char>(data[1]);
        FUZZ_CHECK(!store().Decode(session::kCookieName, tampered, kNow));
      }
    }
  }
  return 0;
}
