// The transfer commands of the transactions page: create or update a
// transfer from its dialog, delete one from the page script.
#include <expected>
#include <string>

#include "database/records.h"
#include "database/transfers.h"
#include "handlers/form_values.h"
#include "handlers/handler.h"
#include "handlers/row_commands.h"
#include "handlers/text_limits.h"
#include "models/amount.h"
#include "session/guard.h"

namespace talerwerk {
namespace {

http::Response backToPage(std::string_view query) {
  return http::SeeOther("/transactions?" + std::string(query));
}

// The transfer the form describes (without its times), or the code of the
// first failed check: required fields, lengths, amount, date, the accounts'
// ids, two different accounts. Whether both are the user's is checked where
// the row is written.
std::expected<Transfer, std::string_view> transferOfForm(const http::Fields& form) {
  const std::string_view from = form.Get("from_account_id"), to = form.Get("to_account_id"),
                         amount = form.Get("amount"), date = form.Get("date"),
                         description = form.Get("description");
  if (from.empty() || to.empty() || amount.empty() || date.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description})) {
    return std::unexpected("error=too_long");
  }
  const auto value = ReadAmount(amount);
  if (!value || !(*value > 0)) return std::unexpected("error=invalid_amount");
  const auto day = forms::ParseDay(date);
  if (!day) return std::unexpected("error=invalid_date");
  const auto from_id = forms::ParseReferenceId(from), to_id = forms::ParseReferenceId(to);
  if (!from_id || !to_id) return std::unexpected("error=not_found");
  if (*from_id == *to_id) return std::unexpected("error=same_account");

  Transfer t;
  t.FromAccountID = *from_id;
  t.ToAccountID = *to_id;
  t.Amount = *value;
  t.Date = *day;
  t.Description = description;
  return t;
}

}  // namespace

http::Response Handler::CreateTransfer(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto t = transferOfForm(req.Form());
  if (!t) return backToPage(t.error());
  t->CreatedAt = t->UpdatedAt = Time::Now();
  if (auto saved = db::InsertTransfer(*DB, *user, *t); !saved) {
    return backToPage(saved.error().not_found ? "error=not_found" : "error=create_failed");
  }
  return backToPage("success=transfer_created");
}

http::Response Handler::UpdateTransfer(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto stored = FindOwnedByPath<Transfer>(*DB, *user, req);
  if (!stored) return backToPage("error=not_found");
  auto t = transferOfForm(req.Form());
  if (!t) return backToPage(t.error());
  KeepIdentity(*stored, *t);
  if (auto saved = db::UpdateTransfer(*DB, *user, *t); !saved) {
    return backToPage(saved.error().not_found ? "error=not_found" : "error=update_failed");
  }
  return backToPage("success=transfer_updated");
}

http::Response Handler::DeleteTransfer(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Umbuchungs-ID", "Umbuchung nicht gefunden",
                      [&](uint64_t id) -> db::Result<void> {
                        auto deleted = db::DeleteOwned<Transfer>(*DB, *user, id);
                        if (!deleted) return std::unexpected(deleted.error());
                        if (*deleted == 0) return std::unexpected(db::NotFound());
                        return {};
                      });
}

}  // namespace talerwerk
