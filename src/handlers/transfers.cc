/*
 * Handles transfers between two of a user's bank accounts by handing one constant flow description
 * to the shared record commands. The flow names the form check, the messages and the removal, so
 * create and update share them. The form check stops at its first failure, so the order of its
 * tests decides which error code comes back.
 */
#include "handlers/transfers.h"

#include <expected>
#include <string>

#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
#include "models/amount.h"

namespace talerwerk {
namespace {

// The transfer the form describes (without its times), or the code of the
// first failed check: required fields, lengths, amount (above 0), date, the
// accounts (both the user's own), two different accounts.
std::expected<Transfer, std::string_view> transferOfForm(db::ReadTxn& tx, const http::Fields& form,
                                                         uint64_t user_id) {
  const std::string_view from = form.Get("from_account_id"), to = form.Get("to_account_id"),
                         amount = form.Get("amount"), date = form.Get("date"),
                         description = form.Get("description");
  // The description is left out of this test: a transfer may be stored without one.
  if (from.empty() || to.empty() || amount.empty() || date.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description})) {
    return std::unexpected("error=too_long");
  }
  const auto value = ReadAmount(amount);
  // The negated comparison refuses a NaN as well as 0 or -5. No sign is dropped here, since the
  // two accounts give the direction.
  if (!value || !(*value > 0)) return std::unexpected("error=invalid_amount");
  const auto day = forms::ParseDay(date);
  if (!day) return std::unexpected("error=invalid_date");
  const auto from_id = forms::ParseReferenceId(from), to_id = forms::ParseReferenceId(to);
  // Both ids must have parsed before they are dereferenced. Unlike a transaction's optional
  // account, an unusable one ends the check with an error.
  if (!from_id || !to_id || !db::FindOwned<BankAccount>(tx, user_id, *from_id) ||
      !db::FindOwned<BankAccount>(tx, user_id, *to_id)) {
    return std::unexpected("error=not_found");
  }
  // Tested after ownership, so sending another user's account 9 on both sides yields not_found,
  // not same_account.
  if (*from_id == *to_id) return std::unexpected("error=same_account");

  Transfer t;
  t.FromAccountID = *from_id;
  t.ToAccountID = *to_id;
  t.Amount = *value;
  t.Date = *day;
  t.Description = description;
  return t;
}

// Neither .keep nor .complete_new is given, unlike for transactions: the flow names no stored
// fields to carry into an update.
constexpr RecordFlow<Transfer> kTransfers{
    .page = "/transactions",
    .created = "transfer_created",
    .updated = "transfer_updated",
    .bad_id = "Ungültige Umbuchungs-ID",
    .missing = "Umbuchung nicht gefunden",
    .of_form = transferOfForm,
    .remove = DeleteOwnedRow<Transfer>,
};

}  // namespace

http::Response TransfersHandler::CreateTransfer(const http::Request& req,
                                                const session::SignedIn& user) {
  return CreateRecord(db_, kTransfers, req, user);
}

http::Response TransfersHandler::UpdateTransfer(const http::Request& req,
                                                const session::SignedIn& user) {
  return UpdateRecord(db_, kTransfers, req, user);
}

http::Response TransfersHandler::DeleteTransfer(const http::Request& req,
                                                const session::SignedIn& user) {
  return DeleteRecord(db_, kTransfers, req, user);
}

}  // namespace talerwerk
