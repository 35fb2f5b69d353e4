// The bank statement import: a CAMT, MT940 or CSV file from the import
// dialog becomes transactions of one of the user's bank accounts.
#include "handlers/transactions_import.h"

#include <string>
#include <vector>

#include "database/category_rules.h"
#include "database/imported_transactions.h"
#include "database/records.h"
#include "handlers/form_values.h"
#include "import/statement.h"
#include "models/text.h"

namespace talerwerk {

http::Response ImportHandler::ImportTransactions(const http::Request& req,
                                                 const session::SignedIn& user) {
  // A browser sends an empty file part when no file was chosen: empty is missing.
  const http::FilePart* file = req.File("file");
  const std::string_view account_field = req.Form().Get("bank_account_id");
  if (file == nullptr || file->content.empty() || account_field.empty()) {
    return http::SeeOther("/transactions?error=required_fields");
  }
  // An unusable id names no account of the user's, like another user's id.
  const auto account_id = forms::ParseReferenceId(account_field);
  if (!account_id || !db_.Read([&](db::ReadTxn& tx) {
        return db::FindOwned<BankAccount>(tx, user.UserID, *account_id);
      })) {
    return http::SeeOther("/transactions?error=not_found");
  }

  auto statement = import::ReadStatement(file->content, file->filename);
  if (!statement) return http::SeeOther("/transactions?error=import_failed");

  const Time now = Time::Now();
  std::vector<db::ImportedEntry> entries;
  entries.reserve(statement->entries.size());
  for (import::StatementEntry& entry : statement->entries) {
    db::ImportedEntry imported;
    Transaction& t = imported.row;
    t.Description = std::move(entry.description);
    t.Amount = entry.amount;
    t.Type = std::move(entry.type);
    t.Date = entry.date;
    t.CreatedAt = t.UpdatedAt = now;
    // Imports before the keys stored their text whole at first, later cut.
    const std::string_view earlier_cut = CutUtf8(entry.earlier_description);
    if (earlier_cut.size() != entry.earlier_description.size())
      imported.earlier_descriptions.emplace_back(earlier_cut);
    imported.earlier_descriptions.push_back(std::move(entry.earlier_description));
    imported.file_description = std::move(entry.key_text);
    entries.push_back(std::move(imported));
  }
  const auto read = static_cast<int64_t>(entries.size());
  // Entries arrive without a category: the user's rules sort them, else what
  // earlier choices for the same text agree on. Loaded in the booking's
  // Write, so no category can go in between.
  int64_t categorized = 0;
  auto booked = db_.Write([&](db::WriteTxn& tx) -> db::Result<int64_t> {
    categorized = 0;
    auto sorter = db::LoadCategorySorter(tx, user.UserID, /*learn=*/true);
    if (!sorter) return std::unexpected(sorter.error());
    return db::BookImportedTransactions(
        tx, user.UserID, *account_id, std::move(entries), [&](Transaction& row) {
          if (row.CategoryID) return;
          row.CategoryID = sorter->CategoryFor(row.Description, row.BankAccountID);
          if (row.CategoryID) ++categorized;
        });
  });
  if (!booked) {
    // The account went between the check and the booking, or the write failed.
    return http::SeeOther(booked.error().IsNotFound() ? "/transactions?error=not_found"
                                                      : "/transactions?error=create_failed");
  }
  const int64_t skipped = statement->skipped + (read - *booked);
  return http::SeeOther("/transactions?success=imported&count=" + std::to_string(*booked) +
                        "&skipped=" + std::to_string(skipped) +
                        "&categorized=" + std::to_string(categorized));
}

}  // namespace talerwerk
