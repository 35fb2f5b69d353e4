#pragma once
// The signed-in user's own row: profile and password changes, and the
// deletion of the whole account.

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/database.h"

namespace talerwerk::db {

// Writes name and e-mail of the user's row. The unique e-mail index refuses
// an address another user holds (exact bytes); that failure is the answer.
Result<void> UpdateUserProfile(WriteTxn& tx, uint64_t user_id, std::string_view name,
                               std::string_view email);
// Writes a new password hash into the user's row and ends every session of
// the user but `keep_session` (none: all of them).
Result<void> UpdateUserPassword(WriteTxn& tx, uint64_t user_id, std::string_view password_hash,
                                std::optional<uint64_t> keep_session);

// Every row of the user in every table (sessions and second factor
// included), then the user row: inside its Write,
// on any failure nothing is gone. The import marks, transfers and
// transactions go first, as they refer to the other rows.
Result<void> DeleteAccount(WriteTxn& tx, uint64_t user_id);

}  // namespace talerwerk::db
