#pragma once
// The transactions list's filter read from the query parameters (first
// value each; a value that does not parse counts as absent). Pure: no
// request, no database.

#include <string>

#include "http/request.h"
#include "models/transaction_filter.h"

namespace talerwerk {

// Category and account ids are taken as they parse; whether they name the
// user's rows is the handler's check.
TransactionFilter ReadTransactionFilter(const http::Fields& query);

}  // namespace talerwerk
