#include <algorithm>
#include <string>

#include "database/account.h"
#include "database/records.h"
#include "database/transaction_search.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/session_cookie.h"
#include "models/password.h"
#include "session/guard.h"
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
db::Result<std::vector<Transaction>> transactionsNewestFirst(db::Executor& db, uint64_t user_id) {
  auto rows = db::ListOwned<Transaction>(db, user_id, "ORDER BY `id` DESC");
  if (!rows) return rows;
  if (auto r = db::LoadCategories(db, user_id, *rows); !r) return std::unexpected(r.error());
  if (auto r = db::LoadBankAccounts(db, user_id, *rows); !r) return std::unexpected(r.error());
  std::ranges::stable_sort(*rows, std::ranges::greater{}, &Transaction::Date);
  return rows;
}

}  // namespace

http::Response Handler::ShowSettings(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  return http::HtmlBody(views::SettingsPage({
      .user_name = session::SessionUserName(Store, req),
      .messages = PageMessages(req),
  }));
}

http::Response Handler::ExportTransactionsCsv(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  bookDueRules(*user_id);
  // The transactions page links here with its filter: then the file holds
  // the whole filtered set, in the list's order.
  const TransactionFilter filter = OwnedTransactionFilter(*DB, *user_id, req.Query());
  std::string csv;
  if (filter == TransactionFilter{}) {
    auto rows = transactionsNewestFirst(*DB, *user_id);
    // Never a short file that looks complete.
    if (!rows) return http::PlainText(500, std::string(kExportFailed));
    csv = views::TransactionsCsv(*rows);
  } else {
    csv = views::TransactionsCsv({});
    auto written = db::ForEachFiltered(*DB, *user_id, filter,
                                       [&](auto& rows) { views::AppendCsvRows(csv, rows); });
    if (!written) return http::PlainText(500, std::string(kExportFailed));
  }
  return download(std::move(csv), "text/csv; charset=utf-8", "talerwerk-transaktionen-", ".csv");
}

http::Response Handler::ExportJson(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  bookDueRules(*user_id);
  views::ExportData data;
  auto user = db::FindUser(*DB, *user_id);
  if (!user) return http::SeeOther("/login?error=required");
  data.user = std::move(*user);
  auto categories = db::ListOwned<Category>(*DB, *user_id, "ORDER BY `id`");
  auto accounts = db::ListOwned<BankAccount>(*DB, *user_id, "ORDER BY `id`");
  auto depots = db::ListOwned<Depot>(*DB, *user_id, "ORDER BY `id`");
  auto rules = db::ListOwned<RecurrenceRule>(*DB, *user_id, "ORDER BY `id`");
  auto transactions = db::ListOwned<Transaction>(*DB, *user_id, "ORDER BY `id`");
  if (!categories || !accounts || !depots || !rules || !transactions) {
    return http::PlainText(500, std::string(kExportFailed));
  }
  data.categories = std::move(*categories);
  data.bank_accounts = std::move(*accounts);
  data.depots = std::move(*depots);
  data.recurrence_rules = std::move(*rules);
  data.transactions = std::move(*transactions);
  return download(views::ExportJson(data), "application/json; charset=utf-8", "talerwerk-export-",
                  ".json");
}

http::Response Handler::DeleteAccount(const http::Request& req) {
  auto user_id = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user_id) return std::move(user_id.error());
  auto user = db::FindUser(*DB, *user_id);
  if (!user || !CheckPassword(req.Form().Get("password"), user->PasswordHash)) {
    return http::SeeOther("/settings?error=wrong_password");
  }
  if (!db::DeleteAccount(*DB, *user_id)) return http::SeeOther("/settings?error=delete_failed");
  http::Response res = http::SeeOther("/login?success=account_deleted");
  ClearSession(Store, req, res);
  return res;
}

}  // namespace talerwerk
