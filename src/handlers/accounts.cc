#include <cmath>

#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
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

  const http::Fields& form = req.Form();
  BankAccount account;
  account.Name = form.Get("name");
  account.Bank = form.Get("bank_name");
  account.AccountType = form.Get("account_type");
  account.IBAN = form.Get("iban");
  account.Balance = amountOrZero(form.Get("balance"));
  if (account.Name.empty() || account.Bank.empty() || account.AccountType.empty()) {
    return http::SeeOther("/accounts?error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit,
                           {account.Name, account.Bank, account.AccountType, account.IBAN})) {
    return http::SeeOther("/accounts?error=too_long");
  }
  if (!db::InsertOwned(*DB, *user, account)) return http::SeeOther("/accounts?error=create_failed");
  return http::SeeOther("/accounts?success=bank_created");
}

http::Response Handler::CreateDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  const http::Fields& form = req.Form();
  Depot depot;
  depot.Name = form.Get("name");
  depot.Broker = form.Get("broker_name");
  depot.DepotNumber = form.Get("depot_number");
  depot.TotalValue = amountOrZero(form.Get("total_value"));
  if (depot.Name.empty() || depot.Broker.empty()) {
    return http::SeeOther("/accounts?error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {depot.Name, depot.Broker, depot.DepotNumber})) {
    return http::SeeOther("/accounts?error=too_long");
  }
  if (!db::InsertOwned(*DB, *user, depot)) return http::SeeOther("/accounts?error=create_failed");
  return http::SeeOther("/accounts?success=depot_created");
}

}  // namespace talerwerk
