// The accounts page and its commands: create, update and delete bank
// accounts and depots.
#include <expected>
#include <string>

#include "database/clearing_deletes.h"
#include "database/current_balances.h"
#include "database/records.h"
#include "handlers/accounts.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/settled_balances.h"
#include "handlers/text_limits.h"
#include "models/amount.h"
#include "models/iban.h"
#include "views/accounts_page.h"

namespace talerwerk {
namespace {

// A balance or total value: 0 when empty, else the amount read; an
// unreadable one is refused (an empty balance is the usual new account).
std::optional<double> amountOrZero(std::string_view text) {
  // Zero is a real answer here, so callers test the optional and not the number.
  if (text.empty()) return 0.0;
  return ReadAmount(text);
}

// The bank account the form describes, or the code of its first failed check.
std::expected<BankAccount, std::string_view> bankAccountOfForm(db::ReadTxn&,
                                                               const http::Fields& form, uint64_t) {
  // The checks run in a fixed order and the first failure decides the code: a form with no name
  // and an unreadable balance answers required_fields, not invalid_amount. The transaction and the
  // user id go unused; they are parameters because both form readers share the signature that
  // `of_form` takes. The owner is not set here either.
  BankAccount account;
  account.Name = form.Get("name");
  account.Bank = form.Get("bank_name");
  account.AccountType = form.Get("account_type");
  account.IBAN = form.Get("iban");
  if (account.Name.empty() || account.Bank.empty() || account.AccountType.empty()) {
    return std::unexpected("error=required_fields");
  }
  // The IBAN is measured as typed, before CheckedIban may return it in another form.
  if (forms::AnyLongerThan(forms::kTextLimit,
                           {account.Name, account.Bank, account.AccountType, account.IBAN})) {
    return std::unexpected("error=too_long");
  }
  const auto balance = amountOrZero(form.Get("balance"));
  if (!balance) return std::unexpected("error=invalid_amount");
  account.Balance = *balance;
  // The IBAN is optional: an empty one skips the check and stays empty. Otherwise the account
  // keeps the text CheckedIban returns, not the typed one.
  if (!account.IBAN.empty()) {
    auto iban = CheckedIban(account.IBAN);
    if (!iban) return std::unexpected("error=invalid_iban");
    account.IBAN = std::move(*iban);
  }
  return account;
}

// Follows the same order as the bank account form. The depot number may be empty, so only its
// length is checked.
std::expected<Depot, std::string_view> depotOfForm(db::ReadTxn&, const http::Fields& form,
                                                   uint64_t) {
  Depot depot;
  depot.Name = form.Get("name");
  depot.Broker = form.Get("broker_name");
  depot.DepotNumber = form.Get("depot_number");
  if (depot.Name.empty() || depot.Broker.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {depot.Name, depot.Broker, depot.DepotNumber})) {
    return std::unexpected("error=too_long");
  }
  const auto value = amountOrZero(form.Get("total_value"));
  if (!value) return std::unexpected("error=invalid_amount");
  depot.TotalValue = *value;
  return depot;
}

// What the shared record commands need to know about bank accounts: where the page is, the codes
// and texts to answer with, how to read the form and how to delete. A change here reaches each
// command below that is given this flow.
constexpr RecordFlow<BankAccount> kBankAccounts{
    .page = "/accounts",
    .created = "bank_created",
    .updated = "bank_updated",
    .bad_id = "Ungültige Konto-ID",
    .missing = "Konto nicht gefunden",
    .of_form = bankAccountOfForm,
    // Transactions and rules of the account stay, without their account.
    .remove = db::DeleteBankAccountClearingReferences,
};

// Depots live on the same page as bank accounts but have message codes of their own. Their removal
// is the plain one for an owned row, with no clearing of references.
constexpr RecordFlow<Depot> kDepots{
    .page = "/accounts",
    .created = "depot_created",
    .updated = "depot_updated",
    .bad_id = "Ungültige Depot-ID",
    .missing = "Depot nicht gefunden",
    .of_form = depotOfForm,
    .remove = DeleteOwnedRow<Depot>,
};

}  // namespace

http::Response AccountsHandler::ShowAccounts(const http::Request& req,
                                             const session::SignedIn& user) {
  // A failing query shows its list empty, with the empty-state card.
  std::vector<BankAccount> accounts;
  std::vector<Depot> depots;
  db::CurrentBalances balances;
  // Taken once, so that settling and the current balances are worked out for the same instant even
  // when the request runs across midnight.
  const Time now = Time::Now();
  // Called before the read transaction opens, and handed the database itself rather than a
  // transaction.
  KeepBalancesSettled(db_, user.UserID, now);
  (void)db_.Read([&](db::ReadTxn& tx) -> db::Result<void> {
    // Each query falls back by itself, so a failure of one leaves the other results on the page.
    accounts = db::ListOwned<BankAccount>(tx, user.UserID).value_or(std::vector<BankAccount>{});
    depots = db::ListOwned<Depot>(tx, user.UserID).value_or(std::vector<Depot>{});
    // Without the current balances the typed ones are shown.
    balances =
        ReadCurrentBalancesKept(tx, user.UserID, now, balances_).value_or(db::CurrentBalances{});
    // Failures were already replaced by empty values above, so the closure reports success. Should
    // the read fail before it runs, the lists keep their initial empty state, which is why its
    // result can be dropped.
    return {};
  });
  return http::HtmlBody(views::AccountsPage({
      .user_name = user.UserName,
      .accounts = std::move(accounts),
      .current_balances = std::move(balances),
      .depots = std::move(depots),
      .messages = PageMessages(req),
  }));
}

http::Response AccountsHandler::CreateBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
  // The flow passed in is all that sets this apart from CreateDepot; the checks belong in
  // `of_form`, not here.
  return CreateRecord(db_, kBankAccounts, req, user);
}

http::Response AccountsHandler::UpdateBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
  return UpdateRecord(db_, kBankAccounts, req, user);
}

http::Response AccountsHandler::DeleteBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
  // Removal goes through the flow's own `remove`, which for bank accounts also clears references
  // to the account.
  return DeleteRecord(db_, kBankAccounts, req, user);
}

http::Response AccountsHandler::CreateDepot(const http::Request& req,
                                            const session::SignedIn& user) {
  return CreateRecord(db_, kDepots, req, user);
}

http::Response AccountsHandler::UpdateDepot(const http::Request& req,
                                            const session::SignedIn& user) {
  return UpdateRecord(db_, kDepots, req, user);
}

http::Response AccountsHandler::DeleteDepot(const http::Request& req,
                                            const session::SignedIn& user) {
  // Must be given the depot flow: both kinds share one page, so the page alone would not reveal a
  // mix-up.
  return DeleteRecord(db_, kDepots, req, user);
}

}  // namespace talerwerk
