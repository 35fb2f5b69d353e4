#pragma once
// The create, update and delete commands that bank accounts, depots,
// categories, transactions and recurrence rules share: a dialog form posts a
// create or an update and the page comes back with a message code; the page
// script deletes a row and reads a JSON answer. Each kind describes its flow
// once in a RecordFlow; these templates are the flow.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "database/records.h"
#include "handlers/form_values.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"
#include "views/json_writer.h"

namespace talerwerk {

template <class R>
struct RecordFlow {
  std::string_view page;     // "/accounts": where the form commands answer
  std::string_view created;  // the success codes: "bank_created"
  std::string_view updated;
  std::string_view bad_id;   // the delete's JSON messages: "Ungültige Konto-ID"
  std::string_view missing;  // "Konto nicht gefunden"
  // The record the form describes (without identity and times), or the code
  // of its first failed check ("error=required_fields"). It runs in the
  // Write that stores the record, so a reference it checks cannot go in
  // between.
  std::expected<R, std::string_view> (*of_form)(db::ReadTxn&, const http::Fields&,
                                                uint64_t user_id);
  // Removes the user's row with that id; a missing row or another user's
  // row is Failure::NotFound.
  db::Result<void> (*remove)(db::WriteTxn&, uint64_t user_id, uint64_t id);
  // What an update keeps of the stored row beyond which row it is, whose and
  // since when (a booked transaction stays the booking of its rule).
  void (*keep)(const R& stored, R& updated) = nullptr;
  // A new record completed from stored data before its insert (a
  // transaction without a category takes the one its rules choose).
  db::Result<void> (*complete_new)(db::ReadTxn&, uint64_t user_id, R& record) = nullptr;
  // What the form holds beyond the record's own row, written after it in the
  // same Write on create and update (a category's budget).
  db::Result<void> (*write_also)(db::WriteTxn&, const http::Fields&, uint64_t user_id,
                                 const R& record) = nullptr;
};

// The default `remove`: the user's row alone, a count of 0 is not found.
template <class R>
db::Result<void> DeleteOwnedRow(db::WriteTxn& tx, uint64_t user_id, uint64_t id) {
  auto deleted = db::DeleteOwned<R>(tx, user_id, id);
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted == 0) return std::unexpected(db::NotFound());
  return {};
}

// An update writes the form's values over the stored row but keeps which row
// it is, whose and since when.
template <class R>
void KeepIdentity(const R& stored, R& updated) {
  updated.ID = stored.ID;
  updated.UserID = stored.UserID;
  updated.CreatedAt = stored.CreatedAt;
}

namespace record_commands {

inline http::Response backTo(std::string_view page, std::string_view query) {
  return http::SeeOther(std::string(page) + "?" + std::string(query));
}

}  // namespace record_commands

template <class R>
http::Response CreateRecord(db::Database& db, const RecordFlow<R>& flow, const http::Request& req,
                            const session::SignedIn& user) {
  using record_commands::backTo;
  std::string_view refused;
  auto made = db.Write([&](db::WriteTxn& tx) -> db::Result<void> {
    auto record = flow.of_form(tx, req.Form(), user.UserID);
    if (!record) {
      refused = record.error();
      return {};
    }
    record->CreatedAt = record->UpdatedAt = Time::Now();
    if (flow.complete_new != nullptr) {
      if (auto r = flow.complete_new(tx, user.UserID, *record); !r) return r;
    }
    // NaN reaches this point on purpose: SQLite binds it as NULL and the NOT
    // NULL column refuses the row.
    if (auto r = db::InsertOwned(tx, user.UserID, *record); !r) return r;
    if (flow.write_also != nullptr) return flow.write_also(tx, req.Form(), user.UserID, *record);
    return {};
  });
  if (!refused.empty()) return backTo(flow.page, refused);
  if (!made) return backTo(flow.page, "error=create_failed");
  return backTo(flow.page, "success=" + std::string(flow.created));
}

// A bad id, a missing row and another user's row all answer not_found. The
// stored row is read and written in one Write, so what an update keeps of it
// (a rule's state, a booking's rule) is that of this moment.
template <class R>
http::Response UpdateRecord(db::Database& db, const RecordFlow<R>& flow, const http::Request& req,
                            const session::SignedIn& user) {
  using record_commands::backTo;
  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return backTo(flow.page, "error=not_found");
  std::string_view refused;
  auto written = db.Write([&](db::WriteTxn& tx) -> db::Result<void> {
    auto stored = db::FindOwned<R>(tx, user.UserID, *id);
    if (!stored) return std::unexpected(stored.error());
    auto record = flow.of_form(tx, req.Form(), user.UserID);
    if (!record) {
      refused = record.error();
      return {};
    }
    KeepIdentity(*stored, *record);
    if (flow.keep != nullptr) flow.keep(*stored, *record);
    auto changed = db::UpdateOwned(tx, user.UserID, *record);
    if (!changed) return std::unexpected(changed.error());
    if (*changed != 1) return std::unexpected(db::NotFound());
    if (flow.write_also != nullptr) return flow.write_also(tx, req.Form(), user.UserID, *record);
    return {};
  });
  if (!written && written.error().IsNotFound()) return backTo(flow.page, "error=not_found");
  if (!refused.empty()) return backTo(flow.page, refused);
  if (!written) return backTo(flow.page, "error=update_failed");
  return backTo(flow.page, "success=" + std::string(flow.updated));
}

// 400 `bad_id` for an id that does not parse, 404 `missing` when the row is
// not the user's, 500 "Fehler beim Löschen" for any other failure, else 200
// {"success":true}.
template <class R>
http::Response DeleteRecord(db::Database& db, const RecordFlow<R>& flow, const http::Request& req,
                            const session::SignedIn& user) {
  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return session::JsonError(400, flow.bad_id);
  if (auto removed = db.Write([&](db::WriteTxn& tx) { return flow.remove(tx, user.UserID, *id); });
      !removed) {
    if (removed.error().IsNotFound()) return session::JsonError(404, flow.missing);
    return session::JsonError(500, "Fehler beim Löschen");
  }
  return http::JsonBody(
      200, views::JsonWriter().BeginObject().Key("success").Bool(true).EndObject().Take());
}

}  // namespace talerwerk
