#pragma once
// The Cookie request header, "a=b; c=\"d\"". Written by hand: Beast parses
// the header line but not the cookie pairs in it.

#include <string_view>

#include "http/request.h"

namespace talerwerk::http {

// Appends the cookies of one Cookie header to `cookies`, in order. A value in
// double quotes is unquoted. A pair with an empty or invalid name, or with a
// byte that RFC 6265 does not allow in a value, is skipped: such a pair cannot
// have come from a Set-Cookie of ours.
void ParseCookieHeader(std::string_view header, Fields& cookies);

}  // namespace talerwerk::http
