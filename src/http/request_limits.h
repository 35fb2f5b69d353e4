#pragma once
// Checks a request must pass before a handler runs: the size of form bodies,
// the number of their fields, and where a state-changing request comes from.
// Pure functions of the request view, so they are tested without a socket.

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/request.h"

namespace talerwerk::http {

// A form (URL-encoded, or multipart without an upload) is small text; an
// upload route takes up to the server's body limit instead.
inline constexpr std::size_t kFormBodyLimit = 64 * 1024;
// The bulk change of the transactions list takes up to 1000 ids besides its
// few other fields, and answers more ids itself ("too_many").
inline constexpr std::size_t kMaxFormFields = 1100;

// True when the body, read as the form its Content-Type names, holds more
// than kMaxFormFields fields. Counts without building them, so a body of
// "a&a&a..." costs no memory per field.
bool HasTooManyFormFields(const Request& req);

// True for a POST or DELETE that another site made a browser send: an Origin
// (or, without one, a Referer) naming another host than the Host header, or
// Sec-Fetch-Site "cross-site". Without any of these headers the request is
// taken as it always was (scripts, older browsers).
bool IsCrossSiteRequest(const Request& req);

}  // namespace talerwerk::http
