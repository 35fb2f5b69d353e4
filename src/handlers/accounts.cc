// The accounts page and its commands: create, update and delete bank
// accounts and depots.
#include <cmath>
#include <expected>
#include <string>

#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/accounts.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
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

// The bank account the form describes, or the code of its first failed check.
std::expected<BankAccount, std::string_view> bankAccountOfForm(db::Database&,
                                                               const http::Fields& form, uint64_t) {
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

std::expected<Depot, std::string_view> depotOfForm(db::Database&, const http::Fields& form,
                                                   uint64_t) {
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
  auto accounts = db::ListOwned<BankAccount>(db_, user.UserID);
  auto depots = db::ListOwned<Depot>(db_, user.UserID);
  return http::HtmlBody(views::AccountsPage({
      .user_name = user.UserName,
      .accounts = accounts.value_or(std::vector<BankAccount>{}),
      .depots = depots.value_or(std::vector<Depot>{}),
      .messages = PageMessages(req),
  }));
}

http::Response AccountsHandler::CreateBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
  return CreateRecord(db_, kBankAccounts, req, user);
}

http::Response AccountsHandler::UpdateBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
  return UpdateRecord(db_, kBankAccounts, req, user);
}

http::Response AccountsHandler::DeleteBankAccount(const http::Request& req,
                                                  const session::SignedIn& user) {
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
  return DeleteRecord(db_, kDepots, req, user);
}

}  // namespace talerwerk
