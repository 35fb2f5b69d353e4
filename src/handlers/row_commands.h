#pragma once
// What the update and delete commands of every page share: the row named by
// the path's ":id", the identity an update keeps, and the JSON answer of a
// delete.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "database/records.h"
#include "handlers/form_values.h"
#include "http/request.h"
#include "http/response.h"

namespace talerwerk {

// The user's row named by ":id"; nothing for a bad id, a missing row or
// another user's row, which an update answers alike.
template <class R>
std::optional<R> FindOwnedByPath(db::Database& db, uint64_t user_id, const http::Request& req) {
  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return std::nullopt;
  auto row = db.Read([&](db::ReadTxn& tx) { return db::FindOwned<R>(tx, user_id, *id); });
  if (!row) return std::nullopt;
  return std::move(*row);
}

// An update writes the form's values over the stored row but keeps which row
// it is, whose and since when.
template <class R>
void KeepIdentity(const R& stored, R& updated) {
  updated.ID = stored.ID;
  updated.UserID = stored.UserID;
  updated.CreatedAt = stored.CreatedAt;
}

// Whether an update wrote exactly the one row.
inline bool UpdatedOne(const db::Result<int64_t>& changed) {
  return changed && *changed == 1;
}

// The answer of a delete route: 400 `bad_id` for an id that does not parse,
// 404 `missing` when `remove` reports Failure::NotFound, 500 "Fehler beim Löschen"
// for any other failure, else 200 {"success":true}.
http::Response DeleteAnswer(const http::Request& req, std::string_view bad_id,
                            std::string_view missing,
                            const std::function<db::Result<void>(uint64_t)>& remove);

}  // namespace talerwerk
