#include "session/guard.h"

#include <variant>

#include "views/json_writer.h"

namespace talerwerk::session {

std::expected<uint64_t, http::Response> Guard(const Store& store, const http::Request& req,
                                              GuardForm form) {
  const Session& s = store.Get(req);
  // Only an unsigned integer signs in; logout leaves a null here on purpose.
  if (const auto it = s.Values.find("user_id"); it != s.Values.end()) {
    if (const auto* id = std::get_if<uint64_t>(&it->second)) return *id;
  }
  if (form == GuardForm::Json) return std::unexpected(JsonError(401, "Nicht angemeldet"));
  return std::unexpected(http::SeeOther("/login?error=required"));
}

std::string SessionUserName(const Store& store, const http::Request& req) {
  const Session& s = store.Get(req);
  if (const auto it = s.Values.find("user_name"); it != s.Values.end()) {
    if (const auto* name = std::get_if<std::string>(&it->second)) return *name;
  }
  return {};
}

http::Response JsonError(int status, std::string_view message) {
  views::JsonWriter json;
  json.BeginObject().Key("error").String(message).EndObject();
  return http::JsonBody(status, json.Take());
}

}  // namespace talerwerk::session
