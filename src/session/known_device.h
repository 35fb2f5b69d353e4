#pragma once
// The known-device cookie: after each successful sign-in the browser gets a
// signed cookie naming the address it signed in with and a random device
// key. Showing it again later lets the sign-in throttle tell the owner's
// browser from a stranger guessing passwords (handlers/login_throttle.h).

#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "session/session.h"

namespace talerwerk::session {

inline constexpr std::string_view kKnownDeviceCookie = "known-device";

// Adds the Set-Cookie of a fresh known-device cookie for `email`: 30 days,
// sent only to /login, HttpOnly, SameSite=Strict. Nothing when the random
// key cannot be had.
void AddKnownDeviceCookie(const Store& store, http::Response& res, std::string_view email);

// The device key of the request's known-device cookie when its signature
// holds, it is not older than 30 days and it names `email` (ASCII case
// aside, as the sign-in finds accounts); empty otherwise.
std::string KnownDeviceKey(const Store& store, const http::Request& req, std::string_view email);

}  // namespace talerwerk::session
