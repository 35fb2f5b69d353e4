#include "handlers/session_cookie.h"

#include <variant>

namespace talerwerk {

void ClearSession(const session::Store& store, const http::Request& req, http::Response& res) {
  session::Session& s = store.Get(req);
  for (auto& [key, value] : s.Values) value = std::monostate{};
  s.Options.MaxAge = -1;
  (void)store.Save(res, s);
}

}  // namespace talerwerk
