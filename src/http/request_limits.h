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

// The longest multipart boundary RFC 2046 allows.
inline constexpr std::size_t kMaxBoundaryLength = 70;

// True for a multipart/form-data Content-Type without a usable boundary
// (none, empty, or longer than kMaxBoundaryLength): decided from the head,
// before a byte of the body is read, as no part of such a body can be found.
bool HasUnusableMultipartBoundary(std::optional<std::string_view> content_type);

// True for a POST or DELETE that another site made a browser send: an Origin
// (or, without one, a Referer) naming another scheme or host than the
// request's (the scheme a trusted proxy reports, else "http"), or
// Sec-Fetch-Site "cross-site". Without any of these headers the request is
// taken as it always was (scripts, older browsers).
bool IsCrossSiteRequest(const Request& req);

}  // namespace talerwerk::http
