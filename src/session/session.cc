// The cookie value framing is this system's own, so it is written here:
//   base64url( <signing time> "|" base64url(values) "|" base64url(MAC) )
// with MAC = HMAC-SHA256(key, name "|" time "|" base64url(values)).
#include "session/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "http/http_date.h"
#include "session/base64url.h"
#include "session/value_codec.h"

namespace talerwerk::session {
namespace {

// Counts the outer base64url text, without the cookie's name and attributes; Encode and Decode
// apply the same limit.
constexpr size_t kMaxCookieValue = 4096;
// Exactly 2592000 seconds still passes in Decode, one more is refused.
constexpr int64_t kMaxSignedAge = 2592000;  // 30 days; independent of the cookie's Max-Age
constexpr int64_t kMaxFutureSkew = 300;     // 5 minutes of clock drift

using Mac = std::array<unsigned char, 32>;

// The cookie name is part of the signed message, so a value signed for one cookie does not verify
// under another name. Neither the decimal time nor base64url can contain "|", which keeps the
// boundary between time and values unambiguous.
std::optional<Mac> sign(std::string_view key, std::string_view name, std::string_view time,
                        std::string_view encoded_values) {
  const std::string message = fmt::format("{}|{}|{}", name, time, encoded_values);
  Mac mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(),
           &length) == nullptr ||
      length != mac.size()) {
    return std::nullopt;
  }
  return mac;
}

// The signing time in its canonical decimal form, as Encode writes it.
std::optional<int64_t> parseTime(std::string_view text) {
  // from_chars would read "007" as 7; refusing leading zeros leaves one text for each time. "0"
  // alone passes.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow shows in ec, trailing characters in ptr; a minus sign is accepted by from_chars, so
  // negative values need their own test.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The per-request cache, so every Get of one name answers the same object.
struct CachedSession : http::Request::Extension {
  Session session;
};

}  // namespace

Store::Store(std::string signing_key, std::shared_ptr<SessionRecords> records)
    : key_(std::move(signing_key)), records_(std::move(records)) {}

// The values are encoded twice, which costs length: 100 serialized bytes become 134 characters,
// the frame with a 10-digit time and a 43-character MAC has 189, and the cookie value 252. At that
// time length, 2262 serialized bytes are the most that fit.
std::expected<std::string, std::string> Store::Encode(std::string_view name, const Values& values,
                                                      int64_t now_unix) const {
  const std::string time = fmt::format("{}", now_unix);
  const std::string encoded_values = Base64UrlEncode(SerializeValues(values));
  const auto mac = sign(key_, name, time, encoded_values);
  if (!mac) return std::unexpected("the session values could not be signed");
  const std::string framed = fmt::format(
      "{}|{}|{}", time, encoded_values,
      Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac->data()), mac->size())));
  std::string value = Base64UrlEncode(framed);
  if (value.size() > kMaxCookieValue) {
    return std::unexpected(fmt::format("the session cookie would be {} characters long, over {}",
                                       value.size(), kMaxCookieValue));
  }
  return value;
}

// Checks run from cheap to trusting: length, framing, signature, age, and the values last. Each
// failure returns its own error text, and Get treats them all alike.
std::expected<Values, std::string> Store::Decode(std::string_view name,
                                                 std::string_view cookie_value, int64_t now_unix,
                                                 int64_t* signed_at_out) const {
  if (cookie_value.size() > kMaxCookieValue) return std::unexpected("cookie value too long");
  const auto framed = Base64UrlDecode(cookie_value);
  if (!framed) return std::unexpected("cookie value is not base64url");

  const std::string_view text = *framed;
  const size_t first = text.find('|');
  // A missing first separator is carried on as npos, so the next test covers none, one, and more
  // than two separators together.
  const size_t second = first == std::string_view::npos ? first : text.find('|', first + 1);
  if (second == std::string_view::npos || text.find('|', second + 1) != std::string_view::npos) {
    return std::unexpected("cookie value is not framed as time|values|mac");
  }
  const std::string_view time = text.substr(0, first);
  const std::string_view encoded_values = text.substr(first + 1, second - first - 1);
  const auto given_mac = Base64UrlDecode(text.substr(second + 1));
  const auto signed_at = parseTime(time);
  if (!signed_at || !given_mac) return std::unexpected("cookie value is malformed");

  // Signs the time and values exactly as received, not a re-encoded form, under the name the
  // caller asked for.
  const auto expected_mac = sign(key_, name, time, encoded_values);
  // Constant-time comparison, so the time to refuse tells nothing about the MAC.
  if (!expected_mac || given_mac->size() != expected_mac->size() ||
      CRYPTO_memcmp(given_mac->data(), expected_mac->data(), expected_mac->size()) != 0) {
    return std::unexpected("cookie signature does not verify");
  }
  if (now_unix - *signed_at > kMaxSignedAge) return std::unexpected("cookie signed too long ago");
  // A little clock drift between restarts is tolerated; a time far ahead
  // would make the cookie outlive its maximum age, so it is refused.
  if (*signed_at - now_unix > kMaxFutureSkew) return std::unexpected("cookie signed in the future");

  // Reached only once signature and age hold, so ParseValues sees only bytes signed with this key.
  const auto serialized = Base64UrlDecode(encoded_values);
  auto values = serialized ? ParseValues(*serialized) : std::nullopt;
  if (!values) return std::unexpected("cookie values cannot be read");
  // Written on success only; after a failure the caller's variable keeps its old value.
  if (signed_at_out != nullptr) *signed_at_out = *signed_at;
  return std::move(*values);
}

void SetRemembered(Session& s, bool remember) {
  // Must be stored as uint64_t, because Get reads it back as that type and takes another type as
  // unticked.
  s.Values["remember"] = uint64_t{remember ? 1u : 0u};
  s.Options.MaxAge = remember ? kRememberSeconds : 0;
}

// Returns a reference into the request's extensions, so a change to the session is seen by later
// calls for the same name in this request. It reaches the browser only through Save, and the
// reference must not outlive the request.
Session& Store::Get(const http::Request& req, std::string_view name) const {
  const std::string slot_name = fmt::format("session:{}", name);
  // The first access creates an empty slot; the cast then gives null and the session is built
  // below.
  auto& slot = req.extensions[slot_name];
  if (auto* cached = dynamic_cast<CachedSession*>(slot.get())) return cached->session;

  auto fresh = std::make_unique<CachedSession>();
  fresh->session.Name = std::string(name);
  fresh->session.Options = defaults_;
  // Any verification failure leaves the session empty, which is not signed in.
  if (const auto value = req.Cookies().Find(name)) {
    int64_t signed_at = 0;
    if (auto values = Decode(name, *value, nowUnix(), &signed_at)) {
      fresh->session.Values = std::move(*values);
      fresh->session.SignedAt = signed_at;
    }
  }
  // Runs after the defaults are set, since it overrides their MaxAge. Without a "remember" value
  // the default 7 days stay; with 1 it becomes 30 days, with anything else a browser-session
  // cookie.
  if (const auto it = fresh->session.Values.find("remember"); it != fresh->session.Values.end()) {
    const auto* remember = std::get_if<uint64_t>(&it->second);
    SetRemembered(fresh->session, remember != nullptr && *remember == 1);
  }
  slot = std::move(fresh);
  return static_cast<CachedSession*>(slot.get())->session;
}

// With SignedAt 0, saving this session starts a new signature age, unlike saving one that came
// from a cookie.
Session Store::Fresh(std::string_view name) const {
  return {.Name = std::string(name), .Values = {}, .Options = defaults_, .SignedAt = 0};
}

std::expected<void, std::string> Store::Save(http::Response& res, const Session& s) const {
  if (s.Name.empty()) return std::unexpected("the session has no cookie name");
  const int64_t now = nowUnix();
  // A cookie signed on day 0 and saved again on day 20 is still refused after day 30, although its
  // Expires is counted from day 20.
  auto value = Encode(s.Name, s.Values, s.SignedAt != 0 ? s.SignedAt : now);
  if (!value) return std::unexpected(value.error());
  res.AddHeader("Set-Cookie", FormatSetCookie(s.Name, *value, s.Options, now));
  return {};
}

// Name, value and attributes are written unescaped; the base64url values that Save passes need no
// escaping. Expires and Max-Age come from the same number, so 604800 gives a date seven days after
// now_unix.
std::string FormatSetCookie(std::string_view name, std::string_view value, const Attributes& attrs,
                            int64_t now_unix) {
  std::string out = fmt::format("{}={}", name, value);
  if (!attrs.Path.empty()) fmt::format_to(std::back_inserter(out), "; Path={}", attrs.Path);
  if (attrs.MaxAge > 0) {
    fmt::format_to(std::back_inserter(out), "; Expires={}; Max-Age={}",
                   http::FormatHttpDate(now_unix + attrs.MaxAge), attrs.MaxAge);
  } else if (attrs.MaxAge < 0) {
    // Expire at once: a date one second after the epoch and Max-Age 0.
    out += "; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0";
  }  // MaxAge 0: a cookie for the browser session, with neither attribute.
  if (attrs.HttpOnly) out += "; HttpOnly";
  if (!attrs.SameSite.empty())
    fmt::format_to(std::back_inserter(out), "; SameSite={}", attrs.SameSite);
  return out;
}

}  // namespace talerwerk::session
