#pragma once
// The sign-in throttle's failures (table `login_failures`): one row per
// failure and counter key, at whole Unix seconds, so that every server
// process on the database counts the same failures.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "database/database.h"

namespace talerwerk::db {

// The failures of `key` after `since`.
Result<int64_t> CountLoginFailures(ReadTxn& tx, std::string_view key, int64_t since);
// One failure at `at` for each key; the failures at `expired` or before go,
// of every key.
Result<void> AddLoginFailure(WriteTxn& tx, std::span<const std::string> keys, int64_t at,
                             int64_t expired);
Result<void> ForgetLoginFailures(WriteTxn& tx, std::string_view key);

}  // namespace talerwerk::db
