#pragma once
// The serialized form of session values inside the signed cookie. Written by
// hand because the form is this system's own: each entry is
//   <key length>:<key><tag>
// with the tag "n" (null), "u<decimal>;" (unsigned) or "s<length>:<bytes>"
// (text), keys in ascending order. Lengths make every byte of a key or text
// legal, and one map has exactly one serialized text.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "session/session.h"

namespace talerwerk::session {

using Values = std::map<std::string, Value, std::less<>>;

std::string SerializeValues(const Values& values);
// Nothing for any text that SerializeValues does not produce.
std::optional<Values> ParseValues(std::string_view text);

}  // namespace talerwerk::session
