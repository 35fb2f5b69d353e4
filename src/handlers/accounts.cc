// The accounts page and its commands: create, update and delete bank
// accounts and depots.
#include <cmath>
#include <expected>
#include <string>

#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/row_commands.h"
#include "handlers/text_limits.h"
#include "session/guard.h"
#include "views/accounts_page.h"

namespace talerwerk {
namespace {

// A balance or total value: 0 when empty or when the text does not read as a
// finite number. Deliberately silent, the create goes on; a non-finite value
// would turn every total it enters into infinity or NaN.
double amountOrZero(std::string_view text) {
  auto value = forms::ParseFloat(text);
  return value && std::isfinite(*value) ? *value : 0.0;
}

http::Response backToPage(std::string_view query) {
  return http::SeeOther("/accounts?" + std::string(query));
}

// The bank account the form describes, or the code of its first failed check.
std::expected<BankAccount, std::string_view> bankAccountOfForm(const http::Fields& form) {
  BankAccount account;
  account.Name = form.Get("name");
  account.Bank = form.Get("bank_name");
  account.AccountType = form.Get("account_type");
  account.IBAN = form.Get("iban");
  account.Balance = amountOrZero(form.Get("balance"));
  if (account.Name.empty() || account.Bank.empty() || account.AccountType.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit,
                           {account.Name, account.Bank, account.AccountType, account.IBAN})) {
    return std::unexpected("error=too_long");
  }
  return account;
}

std::expected<Depot, std::string_view> depotOfForm(const http::Fields& form) {
  Depot depot;
  depot.Name = form.Get("name");
  depot.Broker = form.Get("broker_name");
  depot.DepotNumber = form.Get("depot_number");
  depot.TotalValue = amountOrZero(form.Get("total_value"));
  if (depot.Name.empty() || depot.Broker.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {depot.Name, depot.Broker, depot.DepotNumber})) {
    return std::unexpected("error=too_long");
  }
  return depot;
}

}  // namespace

http::Response Handler::ShowAccounts(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  const std::string name = session::SessionUserName(Store, req);

  // A failing query shows its list empty, with the empty-state card.
  std::vector<BankAccount> accounts;
  std::vector<Depot> depots;
  (void)DB->Read([&](db::ReadTxn& tx) -> db::Result<void> {
    accounts = db::ListOwned<BankAccount>(tx, *user).value_or(std::vector<BankAccount>{});
    depots = db::ListOwned<Depot>(tx, *user).value_or(std::vector<Depot>{});
    return {};
  });
  return http::HtmlBody(views::AccountsPage({
      .user_name = name,
      .accounts = std::move(accounts),
      .depots = std::move(depots),
      .messages = PageMessages(req),
  }));
}

http::Response Handler::CreateBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto account = bankAccountOfForm(req.Form());
  if (!account) return backToPage(account.error());
  if (!DB->Write([&](db::WriteTxn& tx) { return db::InsertOwned(tx, *user, *account); }))
    return backToPage("error=create_failed");
  return backToPage("success=bank_created");
}

http::Response Handler::UpdateBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto stored = FindOwnedByPath<BankAccount>(*DB, *user, req);
  if (!stored) return backToPage("error=not_found");
  auto account = bankAccountOfForm(req.Form());
  if (!account) return backToPage(account.error());
  KeepIdentity(*stored, *account);
  if (!UpdatedOne(
          DB->Write([&](db::WriteTxn& tx) { return db::UpdateOwned(tx, *user, *account); })))
    return backToPage("error=update_failed");
  return backToPage("success=bank_updated");
}

http::Response Handler::DeleteBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Konto-ID", "Konto nicht gefunden", [&](uint64_t id) {
    return DB->Write(
        [&](db::WriteTxn& tx) { return db::DeleteBankAccountClearingReferences(tx, *user, id); });
  });
}

http::Response Handler::CreateDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto depot = depotOfForm(req.Form());
  if (!depot) return backToPage(depot.error());
  if (!DB->Write([&](db::WriteTxn& tx) { return db::InsertOwned(tx, *user, *depot); }))
    return backToPage("error=create_failed");
  return backToPage("success=depot_created");
}

http::Response Handler::UpdateDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto stored = FindOwnedByPath<Depot>(*DB, *user, req);
  if (!stored) return backToPage("error=not_found");
  auto depot = depotOfForm(req.Form());
  if (!depot) return backToPage(depot.error());
  KeepIdentity(*stored, *depot);
  if (!UpdatedOne(DB->Write([&](db::WriteTxn& tx) { return db::UpdateOwned(tx, *user, *depot); })))
    return backToPage("error=update_failed");
  return backToPage("success=depot_updated");
}

http::Response Handler::DeleteDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Depot-ID", "Depot nicht gefunden", [&](uint64_t id) {
    return DB->Write([&](db::WriteTxn& tx) -> db::Result<void> {
      auto deleted = db::DeleteOwned<Depot>(tx, *user, id);
      if (!deleted) return std::unexpected(deleted.error());
      if (*deleted == 0) return std::unexpected(db::NotFound());
      return {};
    });
  });
}

}  // namespace talerwerk
