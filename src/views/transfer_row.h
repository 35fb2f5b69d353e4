#pragma once
// A transfer as the lists show it: with the names of its two accounts, and
// the one writer of its row in the transactions list.

#include <string>
#include <vector>

#include "models/records.h"
#include "views/html.h"

namespace talerwerk::views {

struct TransferRow {
  Transfer transfer;
  std::string from_name;
  std::string to_name;
};

// Each transfer with its accounts' names from `accounts` (the user's); an
// account not among them is named "Unbekanntes Konto".
std::vector<TransferRow> NamedTransfers(std::vector<Transfer> transfers,
                                        const std::vector<BankAccount>& accounts);

// "Von → Auf": the account column of the list and the CSV.
std::string TransferAccountsText(const TransferRow& row);

// The transfer's row of the transactions list (written beside the list's
// other rows in transactions_page.cc): "🔁" and its description (or
// "Umbuchung"), the two accounts, "Umbuchung" as its category, the amount
// unsigned in grey, and its own edit and delete buttons (classes
// `edit-transfer` and `delete-transfer`, never a transaction's classes,
// since a transfer's id may equal a transaction's). The edit button opens
// `transferModal`.
void TransferListRow(Html& out, const TransferRow& row);

}  // namespace talerwerk::views
