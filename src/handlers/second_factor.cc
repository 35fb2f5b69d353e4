#include "handlers/second_factor.h"

#include <chrono>
#include <string>

#include "database/two_factor.h"
#include "session/tokens.h"
#include "session/totp.h"

namespace talerwerk {

bool CheckSecondFactor(db::Database& db, const session::SecretBox& box, uint64_t user_id,
                       std::string_view typed, Recovery recovery) {
  auto stored = db.Read([&](db::ReadTxn& tx) { return db::FindTwoFactor(tx, user_id); });
  if (!stored || !*stored || !(*stored)->Enabled) return false;
  std::string code;
  for (char c : typed) {
    if (c != ' ') code += c;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // A secret that no longer opens (session.secret changed) leaves the
  // recovery codes, which are kept as hashes only.
  if (auto secret = box.Open((*stored)->Secret)) {
    if (auto step = session::MatchingTotpStep(*secret, code, now)) {
      // The step is taken in the database: a replayed code, even one sent
      // twice at the same moment, finds it used.
      auto fresh = db.Write([&](db::WriteTxn& tx) { return db::UseTimeStep(tx, user_id, *step); });
      return fresh && *fresh;
    }
  }
  if (recovery == Recovery::NotAllowed) return false;
  const std::string hash = session::Sha256Hex(session::NormalRecoveryCode(code));
  auto used = db.Write([&](db::WriteTxn& tx) { return db::UseRecoveryCode(tx, user_id, hash); });
  return used && *used;
}

}  // namespace talerwerk
