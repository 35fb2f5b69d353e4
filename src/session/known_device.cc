/*
 * Issues and reads a signed cookie that ties a random device key to an email address. Signing, age
 * check and parsing are left to Store; this code only fills the values "email" and "device" and
 * looks them up again.
 */
#include "session/known_device.h"

#include <openssl/rand.h>

#include <array>
#include <variant>

#include "models/text.h"
#include "session/base64url.h"

namespace talerwerk::session {
namespace {

constexpr int64_t kMaxAge = 30 * 24 * 3600;  // the longest a signature is accepted

// Null both for a missing key and for a value that is not text.
const std::string* textValue(const Session& s, std::string_view key) {
  const auto it = s.Values.find(key);
  return it == s.Values.end() ? nullptr : std::get_if<std::string>(&it->second);
}

}  // namespace

void AddKnownDeviceCookie(const Store& store, http::Response& res, std::string_view email) {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return;
  Session device;
  device.Name = std::string(kKnownDeviceCookie);
  device.Values["email"] = std::string(email);
  device.Values["device"] = Base64UrlEncode(
      std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  // SignedAt stays 0 in this new session, so Save signs with the current time and the 30 days
  // start afresh.
  device.Options = {.Path = "/login", .MaxAge = kMaxAge, .HttpOnly = true, .SameSite = "Strict"};
  // Too long to sign (an address near the cookie limit): no cookie, no harm.
  (void)store.Save(res, device);
}

std::string KnownDeviceKey(const Store& store, const http::Request& req, std::string_view email) {
  const Session& device = store.Get(req, kKnownDeviceCookie);
  const std::string* named = textValue(device, "email");
  const std::string* key = textValue(device, "device");
  // A cookie that failed verification arrives as an empty session, so it ends here like one naming
  // another address.
  if (named == nullptr || key == nullptr || !EqualsIgnoreCase(*named, email) || key->empty())
    return {};
  return *key;
}

}  // namespace talerwerk::session
