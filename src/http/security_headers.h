#pragma once
// The headers every answer carries, so no page can be framed, sniffed into
// another type or leak its address to other sites.

#include "http/response.h"

namespace talerwerk::http {

// Adds X-Content-Type-Options, Content-Security-Policy and Referrer-Policy
// where the handler has not set them itself.
void AddSecurityHeaders(Response& response);

}  // namespace talerwerk::http
