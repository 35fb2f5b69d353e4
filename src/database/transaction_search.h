#pragma once
// The transactions list narrowed by a filter: one page of it, the count and
// sums of the whole filtered set, the whole set for the export, and changes
// of many of the user's rows at once. Every statement names the user.
//
// The search words are found through an FTS5 trigram index over the
// descriptions (`transactions_search`), kept in step by triggers inside the
// writing transaction and made again at start when it or a trigger is
// missing. The index narrows the candidates; each word is then checked
// exactly, so the index's own case folding never decides a match. The
// count and sums of a filter by days, kind, category or account come from
// running sums per day and per category and account (`transactions_day_sums`,
// `transactions_reference_sums`), kept by triggers in the same way.

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "database/database.h"
#include "models/records.h"
#include "models/transaction_filter.h"

namespace talerwerk::db {

// One row of the list: a transaction or a transfer.
using ListedRow = std::variant<TransactionView, Transfer>;

struct FilterTotals {
  int64_t count = 0;  // transactions and transfers
  // Transactions only: transfers are neither income nor expense.
  double income = 0;    // type "income"
  double expenses = 0;  // every other type, as the sums count it
};

struct FilteredListing {
  // The filter's page (filter.page, kRowsPerPage rows) of transactions and
  // transfers together, newest first by date, then created_at, then id; each
  // transaction with its category and bank account loaded.
  std::vector<ListedRow> rows;
  // Count and sums of every row the filter matches (the page ignored).
  FilterTotals totals;
};
Result<FilteredListing> FilteredList(ReadTxn& tx, uint64_t user_id,
                                     const TransactionFilter& filter);
// Every matching transaction in page order with its category and bank
// account loaded, read in chunks; and the matching transfers (few) in the
// same order: the filtered export puts them together.
Result<void> ForEachFilteredTransaction(ReadTxn& tx, uint64_t user_id,
                                        const TransactionFilter& filter,
                                        const std::function<void(const TransactionView&)>& fn);
Result<std::vector<Transfer>> FilteredTransfers(ReadTxn& tx, uint64_t user_id,
                                                const TransactionFilter& filter);

// Sets category_id (NULL without one) of the user's rows among `ids`;
// answers how many rows that was. A category that is not the user's is
// NotFound with nothing changed. One statement: all rows or none.
Result<int64_t> CategorizeOwned(WriteTxn& tx, uint64_t user_id, const std::vector<uint64_t>& ids,
                                std::optional<uint64_t> category_id);
// Deletes the user's rows among `ids` (one statement); answers how many.
Result<int64_t> DeleteOwnedMany(WriteTxn& tx, uint64_t user_id, const std::vector<uint64_t>& ids);

// Makes the search index and the running sums, with their triggers, when
// one of their objects is missing or not as this build writes it (or the
// sums were made under another time zone), and fills them from the table.
Result<void> EnsureListIndexes(Database& db);

}  // namespace talerwerk::db
