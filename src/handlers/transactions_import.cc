// The bank statement import: a CAMT.053 or CSV file from the import dialog
// becomes transactions of one of the user's bank accounts.
#include <string>
#include <vector>

#include "database/imported_transactions.h"
#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/transactions_import.h"
#include "import/statement.h"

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
  if (!account_id || !db::FindOwned<BankAccount>(db_, user.UserID, *account_id)) {
    return http::SeeOther("/transactions?error=not_found");
  }

  auto statement = import::ReadStatement(file->content);
  if (!statement) return http::SeeOther("/transactions?error=import_failed");

  const Time now = Time::Now();
  std::vector<Transaction> rows;
  rows.reserve(statement->entries.size());
  for (import::StatementEntry& entry : statement->entries) {
    Transaction t;
    t.Description = std::move(entry.description);
    t.Amount = entry.amount;
    t.Type = std::move(entry.type);
    t.Date = entry.date;
    t.CreatedAt = t.UpdatedAt = now;
    rows.push_back(std::move(t));
  }
  const auto entries = static_cast<int64_t>(rows.size());
  auto booked = db::BookImportedTransactions(db_, user.UserID, *account_id, std::move(rows));
  if (!booked) {
    // The account went between the check and the booking, or the write failed.
    return http::SeeOther(booked.error().not_found ? "/transactions?error=not_found"
                                                   : "/transactions?error=create_failed");
  }
  const int64_t skipped = statement->skipped + (entries - *booked);
  return http::SeeOther("/transactions?success=imported&count=" + std::to_string(*booked) +
                        "&skipped=" + std::to_string(skipped));
}

}  // namespace talerwerk
