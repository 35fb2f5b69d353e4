#include <algorithm>
#include <string>

#include "database/account.h"
#include "database/budgets.h"
#include "database/category_rules.h"
#include "database/current_balances.h"
#include "database/records.h"
#include "handlers/page_messages.h"
#include "handlers/session_cookie.h"
#include "handlers/settings.h"
#include "models/password.h"
#include "views/data_export.h"
#include "views/settings_page.h"

namespace talerwerk {
namespace {

constexpr std::string_view kExportFailed =
    "Der Export ist fehlgeschlagen. Bitte versuche es erneut.";

http::Response download(std::string body, std::string_view content_type,
                        std::string_view name_start, std::string_view extension) {
  http::Response res;
  res.body = std::move(body);
  res.SetHeader("Content-Type", content_type);
  // Only digits and dashes join the fixed name, so nothing needs quoting.
  res.SetHeader("Content-Disposition", std::string("attachment; filename=\"") +
                                           std::string(name_start) + FormatIsoDate(Time::Now()) +
                                           std::string(extension) + "\"");
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

// The user's transactions, newest date first (by instant, not by text; the
// later id first on one date), with category and bank account.
db::Result<std::vector<Transaction>> transactionsNewestFirst(db::ReadTxn& tx, uint64_t user_id) {
  auto rows = db::ListOwned<Transaction>(tx, user_id, "ORDER BY `id` DESC");
  if (!rows) return rows;
  if (auto r = db::LoadCategories(tx, user_id, *rows); !r) return std::unexpected(r.error());
  if (auto r = db::LoadBankAccounts(tx, user_id, *rows); !r) return std::unexpected(r.error());
  std::ranges::stable_sort(*rows, std::ranges::greater{}, &Transaction::Date);
  return rows;
}

// The user's transfers in the same order, with their accounts' names.
db::Result<std::vector<views::TransferRow>> transfersNewestFirst(db::ReadTxn& tx,
                                                                 uint64_t user_id) {
  auto rows = db::ListOwned<Transfer>(tx, user_id, "ORDER BY `id` DESC");
  if (!rows) return std::unexpected(rows.error());
  auto accounts = db::ListOwned<BankAccount>(tx, user_id);
  if (!accounts) return std::unexpected(accounts.error());
  std::ranges::stable_sort(*rows, std::ranges::greater{}, &Transfer::Date);
  return views::NamedTransfers(std::move(*rows), *accounts);
}

}  // namespace

http::Response SettingsHandler::ShowSettings(const http::Request& req,
                                             const session::SignedIn& user) {
  return http::HtmlBody(views::SettingsPage({
      .user_name = user.UserName,
      .messages = PageMessages(req),
  }));
}

http::Response SettingsHandler::ExportTransactionsCsv(const http::Request&,
                                                      const session::SignedIn& user) {
  // One snapshot: the transfers are those of the transactions' moment.
  std::optional<db::Result<std::vector<views::TransferRow>>> transfers;
  auto rows = db_.Read([&](db::ReadTxn& tx) {
    transfers = transfersNewestFirst(tx, user.UserID);
    return transactionsNewestFirst(tx, user.UserID);
  });
  // Never a short file that looks complete.
  if (!rows || !transfers || !*transfers) return http::PlainText(500, std::string(kExportFailed));
  return download(views::TransactionsCsv(*rows, **transfers), "text/csv; charset=utf-8",
                  "talerwerk-transaktionen-", ".csv");
}

http::Response SettingsHandler::ExportJson(const http::Request&,
                                           const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  // One snapshot: the file never holds a transaction whose rule or category
  // was written after the lists before it were read.
  auto read = db_.Read([&](db::ReadTxn& tx) -> db::Result<views::ExportData> {
    views::ExportData data;
    auto user = db::FindUser(tx, user_id);
    if (!user) return std::unexpected(user.error());
    data.user = std::move(*user);
    auto categories = db::ListOwned<Category>(tx, user_id, "ORDER BY `id`");
    auto accounts = db::ListOwned<BankAccount>(tx, user_id, "ORDER BY `id`");
    auto depots = db::ListOwned<Depot>(tx, user_id, "ORDER BY `id`");
    auto rules = db::ListOwned<RecurrenceRule>(tx, user_id, "ORDER BY `id`");
    auto transactions = db::ListOwned<Transaction>(tx, user_id, "ORDER BY `id`");
    auto transfers = db::ListOwned<Transfer>(tx, user_id, "ORDER BY `id`");
    auto category_rules = db::ListCategoryRules(tx, user_id);
    auto budgets = db::ListBudgets(tx, user_id);
    auto balances = db::ReadCurrentBalances(tx, user_id, Time::Now());
    for (const db::Error* failed :
         {categories ? nullptr : &categories.error(), accounts ? nullptr : &accounts.error(),
          depots ? nullptr : &depots.error(), rules ? nullptr : &rules.error(),
          transactions ? nullptr : &transactions.error(), transfers ? nullptr : &transfers.error(),
          balances ? nullptr : &balances.error(),
          category_rules ? nullptr : &category_rules.error(),
          budgets ? nullptr : &budgets.error()}) {
      if (failed != nullptr) return std::unexpected(*failed);
    }
    data.categories = std::move(*categories);
    data.category_rules = std::move(*category_rules);
    data.budgets = std::move(*budgets);
    data.bank_accounts = std::move(*accounts);
    data.depots = std::move(*depots);
    data.recurrence_rules = std::move(*rules);
    data.transactions = std::move(*transactions);
    data.transfers = std::move(*transfers);
    data.current_balances = std::move(*balances);
    return data;
  });
  // A session whose user row is gone signs in afresh; any other failure is
  // never a short file that looks complete.
  if (!read && read.error().IsNotFound()) return http::SeeOther("/login?error=required");
  if (!read) return http::PlainText(500, std::string(kExportFailed));
  const views::ExportData& data = *read;
  return download(views::ExportJson(data), "application/json; charset=utf-8", "talerwerk-export-",
                  ".json");
}

http::Response SettingsHandler::DeleteAccount(const http::Request& req,
                                              const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  // A database that cannot read the row is a failed delete, never a wrong password.
  auto user = db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user_id); });
  if (!user) return http::SeeOther("/settings?error=delete_failed");
  if (!CheckPassword(req.Form().Get("password"), user->PasswordHash)) {
    return http::SeeOther("/settings?error=wrong_password");
  }
  if (!db_.Write([&](db::WriteTxn& tx) { return db::DeleteAccount(tx, user_id); })) {
    return http::SeeOther("/settings?error=delete_failed");
  }
  http::Response res = http::SeeOther("/login?success=account_deleted");
  ClearSession(store_, req, res);
  return res;
}

}  // namespace talerwerk
