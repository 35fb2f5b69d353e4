#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>

#include "database/account.h"
#include "database/budgets.h"
#include "database/category_rules.h"
#include "database/current_balances.h"
#include "database/export_rows.h"
#include "database/records.h"
#include "database/transaction_search.h"
#include "handlers/page_messages.h"
#include "handlers/session_cookie.h"
#include "handlers/settings.h"
#include "handlers/transactions.h"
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

// Pieces of some 256 KiB: few writes, and at most two pieces in memory (one
// being sent while the next is filled).
constexpr std::size_t kPieceBytes = 256 * 1024;

// Appends the file to `out` from the snapshot `tx`, calling `flush` after
// each record; flush sends `out` once it holds a piece.
using ExportWriter = std::function<db::Result<void>(db::ReadTxn& tx, std::string& out,
                                                    const std::function<void()>& flush)>;

// A download sent as it is read, from one read snapshot, whatever its
// length. A failed read or a client gone ends it unfinished (no last chunk),
// so a short file never looks complete.
http::Response streamedDownload(db::Database& db, std::string_view content_type,
                                std::string_view name_start, std::string_view extension,
                                ExportWriter write) {
  http::Response res = download({}, content_type, name_start, extension);
  res.stream = [&db, write = std::move(write)](const http::Response::PieceSink& send) {
    std::string out;
    bool gone = false;
    const auto flush = [&] {
      if (out.size() < kPieceBytes) return;
      if (!gone) gone = !send(out);
      out.clear();
    };
    const auto read = db.Read([&](db::ReadTxn& tx) { return write(tx, out, flush); });
    return read && !gone && (out.empty() || send(out));
  };
  return res;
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

http::Response SettingsHandler::ExportTransactionsCsv(const http::Request& req,
                                                      const session::SignedIn& user) {
  const uint64_t user_id = user.UserID;
  // The transactions page links here with its filter: then the file holds
  // the whole filtered set, in the list's order.
  auto filter = db_.Read([&](db::ReadTxn& tx) -> db::Result<TransactionFilter> {
    return OwnedTransactionFilter(tx, user_id, req.Query());
  });
  if (!filter) return http::PlainText(500, std::string(kExportFailed));
  if (*filter != TransactionFilter{}) {
    return streamedDownload(
        db_, "text/csv; charset=utf-8", "talerwerk-transaktionen-", ".csv",
        [user_id, filter = *filter](db::ReadTxn& tx, std::string& out,
                                    const std::function<void()>& flush) -> db::Result<void> {
          auto accounts = db::ListOwned<BankAccount>(tx, user_id);
          if (!accounts) return std::unexpected(accounts.error());
          auto transfers = db::FilteredTransfers(tx, user_id, filter);
          if (!transfers) return std::unexpected(transfers.error());
          const auto named = views::NamedTransfers(std::move(*transfers), *accounts);
          views::TransactionsCsvStream csv(named);
          csv.Head(out);
          auto rows =
              db::ForEachFilteredTransaction(tx, user_id, filter, [&](const TransactionView& t) {
                csv.Row(out, t.row, t.category ? t.category->Name : "",
                        t.account ? t.account->Name : "");
                flush();
              });
          if (!rows) return rows;
          csv.End(out);
          return {};
        });
  }
  return streamedDownload(
      db_, "text/csv; charset=utf-8", "talerwerk-transaktionen-", ".csv",
      [user_id](db::ReadTxn& tx, std::string& out,
                const std::function<void()>& flush) -> db::Result<void> {
        // The transfers are few beside the transactions: read whole, put
        // between the rows by their dates.
        auto transfers = transfersNewestFirst(tx, user_id);
        if (!transfers) return std::unexpected(transfers.error());
        views::TransactionsCsvStream csv(*transfers);
        csv.Head(out);
        auto rows = db::ForEachTransactionNewestFirst(
            tx, user_id,
            [&](const Transaction& t, std::string_view category, std::string_view account) {
              csv.Row(out, t, category, account);
              flush();
            });
        if (!rows) return rows;
        csv.End(out);
        return {};
      });
}

http::Response SettingsHandler::ExportJson(const http::Request&,
                                           const session::SignedIn& signed_in) {
  const uint64_t user_id = signed_in.UserID;
  auto user = db_.Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user_id); });
  // A session whose user row is gone signs in afresh.
  if (!user && user.error().IsNotFound()) return http::SeeOther("/login?error=required");
  if (!user) return http::PlainText(500, std::string(kExportFailed));
  return streamedDownload(
      db_, "application/json; charset=utf-8", "talerwerk-export-", ".json",
      [user_id, user = std::move(*user)](db::ReadTxn& tx, std::string& out,
                                         const std::function<void()>& flush) -> db::Result<void> {
        views::ExportJsonStream json;
        json.Begin(out, user);
        // Each list read row by row from the snapshot, in id order.
        const auto each = [&]<class R>(std::string_view key, std::type_identity<R>,
                                       auto&&... extra) -> db::Result<void> {
          json.List(out, key);
          return db::ForEachOwned<R>(tx, user_id, "ORDER BY `id`", [&](const R& r) {
            json.Record(out, r, extra(r)...);
            flush();
          });
        };
        auto balances = db::ReadCurrentBalances(tx, user_id, Time::Now());
        if (!balances) return std::unexpected(balances.error());
        const auto current = [&](const BankAccount& a) {
          const auto found = balances->find(a.ID);
          return found == balances->end() ? a.Balance : found->second;
        };
        // Rules and budgets: a few rows per category, read whole.
        const auto whole = [&](std::string_view key, auto rows) -> db::Result<void> {
          if (!rows) return std::unexpected(rows.error());
          json.List(out, key);
          for (const auto& r : *rows) json.Record(out, r);
          flush();
          return {};
        };
        for (auto done : {each("categories", std::type_identity<Category>{}),
                          whole("category_rules", db::ListCategoryRules(tx, user_id)),
                          whole("budgets", db::ListBudgets(tx, user_id)),
                          each("bank_accounts", std::type_identity<BankAccount>{}, current),
                          each("depots", std::type_identity<Depot>{}),
                          each("recurrence_rules", std::type_identity<RecurrenceRule>{}),
                          each("transactions", std::type_identity<Transaction>{}),
                          each("transfers", std::type_identity<Transfer>{})}) {
          if (!done) return done;
        }
        json.End(out);
        return {};
      });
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
