#include "handlers/settled_balances.h"

#include "database/current_balances.h"

namespace talerwerk {

void KeepBalancesSettled(db::Database& db, uint64_t user_id, const Time& now) {
  auto old = db.Read([&](db::ReadTxn& tx) { return db::SettledBalancesAreOld(tx, user_id, now); });
  if (!old || !*old) return;
  (void)db.Write([&](db::WriteTxn& tx) { return db::KeepSettledBalances(tx, user_id, now); });
}

}  // namespace talerwerk
