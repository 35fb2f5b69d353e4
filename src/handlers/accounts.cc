// The accounts page and its commands: create, update and delete bank
// accounts and depots.
#include <expected>
#include <string>

#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/row_commands.h"
#include "handlers/text_limits.h"
#include "models/amount.h"
#include "models/iban.h"
#include "session/guard.h"
#include "views/accounts_page.h"

namespace talerwerk {
namespace {

// A balance or total value: 0 when empty, else the amount read; an
// unreadable one is refused (an empty balance is the usual new account).
std::optional<double> amountOrZero(std::string_view text) {
  if (text.empty()) return 0.0;
  return ReadAmount(text);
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
  if (account.Name.empty() || account.Bank.empty() || account.AccountType.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit,
                           {account.Name, account.Bank, account.AccountType, account.IBAN})) {
    return std::unexpected("error=too_long");
  }
  const auto balance = amountOrZero(form.Get("balance"));
  if (!balance) return std::unexpected("error=invalid_amount");
  account.Balance = *balance;
  if (!account.IBAN.empty()) {
    auto iban = CheckedIban(account.IBAN);
    if (!iban) return std::unexpected("error=invalid_iban");
    account.IBAN = std::move(*iban);
  }
  return account;
}

std::expected<Depot, std::string_view> depotOfForm(const http::Fields& form) {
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

}  // namespace

http::Response Handler::ShowAccounts(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  const std::string name = session::SessionUserName(Store, req);

  // A failing query shows its list empty, with the empty-state card.
  auto accounts = db::ListOwned<BankAccount>(*DB, *user);
  auto depots = db::ListOwned<Depot>(*DB, *user);
  return http::HtmlBody(views::AccountsPage({
      .user_name = name,
      .accounts = accounts.value_or(std::vector<BankAccount>{}),
      .depots = depots.value_or(std::vector<Depot>{}),
      .messages = PageMessages(req),
  }));
}

http::Response Handler::CreateBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto account = bankAccountOfForm(req.Form());
  if (!account) return backToPage(account.error());
  if (!db::InsertOwned(*DB, *user, *account)) return backToPage("error=create_failed");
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
  if (!UpdatedOne(db::UpdateOwned(*DB, *user, *account))) return backToPage("error=update_failed");
  return backToPage("success=bank_updated");
}

http::Response Handler::DeleteBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Konto-ID", "Konto nicht gefunden", [&](uint64_t id) {
    return db::DeleteBankAccountClearingReferences(*DB, *user, id);
  });
}

http::Response Handler::CreateDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto depot = depotOfForm(req.Form());
  if (!depot) return backToPage(depot.error());
  if (!db::InsertOwned(*DB, *user, *depot)) return backToPage("error=create_failed");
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
  if (!UpdatedOne(db::UpdateOwned(*DB, *user, *depot))) return backToPage("error=update_failed");
  return backToPage("success=depot_updated");
}

http::Response Handler::DeleteDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Depot-ID", "Depot nicht gefunden",
                      [&](uint64_t id) -> db::Result<void> {
                        auto deleted = db::DeleteOwned<Depot>(*DB, *user, id);
                        if (!deleted) return std::unexpected(deleted.error());
                        if (*deleted == 0) return std::unexpected(db::NotFound());
                        return {};
                      });
}

}  // namespace talerwerk
