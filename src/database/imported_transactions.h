#pragma once
// Booking the entries of a bank statement into one of the user's accounts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "models/records.h"

namespace talerwerk::db {

struct ImportedEntry {
  Transaction row;  // as it is to be stored (its description cut to length)
  // The entry's text as the file gave it, uncut: its SHA-256 is part of the
  // import key.
  std::string file_description;
  // Other texts a transaction stored for the same entry before keys were
  // kept may show (the earlier import's text, whole and cut to length).
  std::vector<std::string> earlier_descriptions;
};

// Inserts the entries as the user's transactions of the bank account,
// leaving out what the account already holds. An entry's import key is
// (account, date as an instant, amount, type, SHA-256 of file_description);
// the account holds an entry when one of its transactions was imported
// under that key, whatever was edited since, or when one of its
// transactions without a key (typed, booked by a rule, or imported before
// keys were kept) has the entry's date, amount, type and the description
// of row or one of earlier_descriptions. Of the entries sharing a key only as many
// are booked as there are more of them than the account holds: the same
// statement imported twice books nothing the second time, while two equal
// payments on one day in one file are both booked. A transaction without a
// key that an import booked before keys were kept is given the key when it
// is found so; a typed one stays as it is. Every booked row is marked as
// imported with its key. Each row's BankAccountID and UserID are set here.
//
// Inside one Write: two imports at once cannot both book an entry, and a
// failing insert leaves nothing behind. An account that is missing or another
// user's is Failure::NotFound. Answers how many rows were booked.
// `before_insert`, when given, sees each row that is booked right before its
// insert (with its account set), and may fill it in (its category).
Result<int64_t> BookImportedTransactions(
    WriteTxn& tx, uint64_t user_id, uint64_t bank_account_id, std::vector<ImportedEntry> entries,
    const std::function<void(Transaction&)>& before_insert = {});

}  // namespace talerwerk::db
