#pragma once
// The user's second factor: the sealed authenticator secret, the one being
// set up, the last time step used, and the recovery codes' hashes. Every
// operation is scoped to the given user.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "models/time.h"

namespace talerwerk::db {

struct TwoFactor {
  bool Enabled = false;
  std::string Secret;         // sealed; empty while off
  std::string PendingSecret;  // sealed; empty when no set-up is under way
  int64_t LastUsedStep = 0;
};

// The user's row; a user who never began a set-up has none.
Result<std::optional<TwoFactor>> FindTwoFactor(ReadTxn& tx, uint64_t user_id);
// Ids of the users with the second factor on.
Result<std::vector<uint64_t>> UsersWithTwoFactor(ReadTxn& tx);
// Keeps a new pending secret (a row made when missing); the one in use stays.
Result<void> SetPendingSecret(WriteTxn& tx, uint64_t user_id, std::string_view sealed);
// Turns the pending secret on, with `step` used and these recovery codes in
// place of any earlier ones (whole inside its Write). Fails with NotFound
// when the pending secret is no longer `sealed` (another set-up began).
Result<void> EnableTwoFactor(WriteTxn& tx, uint64_t user_id, std::string_view sealed, int64_t step,
                             std::span<const std::string> code_hashes);
// Marks `step` used when it is later than the last one used: true once per
// step, so a code is accepted once even by two requests at the same moment.
Result<bool> UseTimeStep(WriteTxn& tx, uint64_t user_id, int64_t step);
// Marks the unused recovery code with this hash used; false when there is none.
Result<bool> UseRecoveryCode(WriteTxn& tx, uint64_t user_id, std::string_view code_hash);
// Removes the second factor and its recovery codes.
Result<void> DeleteTwoFactor(WriteTxn& tx, uint64_t user_id);

}  // namespace talerwerk::db
