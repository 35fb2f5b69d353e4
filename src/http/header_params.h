#pragma once
// "type/subtype; name=value; name=\"quoted\"" as Content-Type and
// Content-Disposition write it. Written by hand: Beast offers no parser for
// header parameters.

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"

namespace talerwerk::http {

struct HeaderValue {
  std::string value;  // the part before the first ";", lower case, trimmed
  Fields params;      // names lower case, values unquoted
};

// Never fails: a malformed parameter ends the list, keeping those before it.
HeaderValue ParseHeaderValue(std::string_view text);

}  // namespace talerwerk::http
