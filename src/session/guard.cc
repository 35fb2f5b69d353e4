#include "session/guard.h"

#include <chrono>
#include <memory>
#include <variant>

#include "views/json_writer.h"

namespace talerwerk::session {

std::string_view SessionToken(const Session& s) {
  if (const auto it = s.Values.find("session_id"); it != s.Values.end()) {
    if (const auto* token = std::get_if<std::string>(&it->second)) return *token;
  }
  return {};
}

namespace {

struct CachedSession : http::Request::Extension {
  std::optional<ActiveSession> active;
};

int64_t nowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<ActiveSession> resolve(const Store& store, const http::Request& req) {
  const Session& s = store.Get(req);
  // Only an unsigned integer signs in; logout leaves a null here on purpose.
  const auto it = s.Values.find("user_id");
  const auto* id = it == s.Values.end() ? nullptr : std::get_if<uint64_t>(&it->second);
  // A cookie signed before session records existed carries no id: it no
  // longer signs in.
  const std::string_view token = SessionToken(s);
  if (id == nullptr || token.empty() || store.Records() == nullptr) return std::nullopt;
  return store.Records()->Check(*id, token, nowUnix());
}

// The request's session record, looked up once however often the guard runs
// (the upload check from the head, then the route's filter).
const std::optional<ActiveSession>& activeSession(const Store& store, const http::Request& req) {
  auto& slot = req.extensions["active-session"];
  if (auto* cached = dynamic_cast<CachedSession*>(slot.get())) return cached->active;
  auto fresh = std::make_unique<CachedSession>();
  fresh->active = resolve(store, req);
  slot = std::move(fresh);
  return static_cast<CachedSession*>(slot.get())->active;
}

}  // namespace

std::expected<SignedIn, http::Response> Guard(const Store& store, const http::Request& req,
                                              GuardForm form) {
  if (const auto& active = activeSession(store, req)) {
    return SignedIn{active->user_id, SessionUserName(store, req), active->record_id};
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
