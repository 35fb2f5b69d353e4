#pragma once
// The record operations that take a condition of the caller's, for the
// database layer itself and for tests. A handler never includes this: its
// user-scoped rows go through the owned operations of records.h, which add
// the ownership filter themselves. The build defines
// TALERWERK_DATABASE_INTERNAL only for src/database and the tests.
#ifndef TALERWERK_DATABASE_INTERNAL
#error "records_by_condition.h is internal to the database layer; use database/records.h"
#endif

#include <cstdint>
#include <vector>

#include "database/records.h"

namespace talerwerk::db {

// One INSERT of every column but `id`, answering the new id (RETURNING).
// CreatedAt and UpdatedAt become the current local time when zero; on success
// the record carries its id. Members holding other records are not written.
template <class R>
Result<void> Insert(WriteTxn& tx, R& record);

// The matching row with the lowest id. No row: Error{not_found = true}
// ("record not found"), logged like a failed statement.
template <class R>
Result<R> First(ReadTxn& tx, Sql where, const Values& args);

// All matching rows; `suffix` carries ORDER BY / LIMIT, e.g.
// "ORDER BY date DESC LIMIT 50". An empty `where` matches every row.
// No rows: an empty list.
template <class R>
Result<std::vector<R>> List(ReadTxn& tx, Sql where, const Values& args, Sql suffix = "");

// One UPDATE of every column of the row with record.ID; UpdatedAt becomes
// the current local time. Answers the number of rows changed (0 or 1).
template <class R>
Result<int64_t> Update(WriteTxn& tx, R& record);

// One DELETE of the matching rows, answering how many went.
template <class R>
Result<int64_t> Delete(WriteTxn& tx, Sql where, const Values& args);

}  // namespace talerwerk::db
