/*
 * Answers a delete route in JSON: the id is parsed from the path, then the caller's remove does
 * the work and its result picks the status.
 */
#include "handlers/row_commands.h"

#include "session/guard.h"
#include "views/json_writer.h"

namespace talerwerk {

http::Response DeleteAnswer(const http::Request& req, std::string_view bad_id,
                            std::string_view missing,
                            const std::function<db::Result<void>(uint64_t)>& remove) {
  const auto id = forms::ParsePathId(req.Param("id"));
  // Returns before remove runs, so a bad id deletes nothing.
  if (!id) return session::JsonError(400, bad_id);
  if (auto removed = remove(*id); !removed) {
    if (removed.error().IsNotFound()) return session::JsonError(404, missing);
    return session::JsonError(500, "Fehler beim Löschen");
  }
  return http::JsonBody(
      200, views::JsonWriter().BeginObject().Key("success").Bool(true).EndObject().Take());
}

}  // namespace talerwerk
