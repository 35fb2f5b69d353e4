/*
 * Settling looks in a read transaction first, so a write starts only when that read succeeds and
 * reports old parts. The cached read matches on change counter and local day together.
 */
#include "handlers/settled_balances.h"

#include "database/change_counters.h"
#include "database/current_balances.h"

namespace talerwerk {

void KeepBalancesSettled(db::Database& db, uint64_t user_id, const Time& now) {
  auto old = db.Read([&](db::ReadTxn& tx) { return db::SettledBalancesAreOld(tx, user_id, now); });
  if (!old || !*old) return;
  (void)db.Write([&](db::WriteTxn& tx) { return db::KeepSettledBalances(tx, user_id, now); });
}

db::Result<db::CurrentBalances> ReadCurrentBalancesKept(db::ReadTxn& tx, uint64_t user_id,
                                                        const Time& now, KeptBalances& kept) {
  const auto generation = db::ReadCounter(tx, db::UserChangesCounter(user_id));
  if (!generation) return db::ReadCurrentBalances(tx, user_id, now);
  std::string day = FormatIsoDate(now.InLocal());
  // An equal counter is not enough: balances kept on 1 March are passed over on 2 March and read
  // afresh.
  if (auto found = kept.Find(user_id, *generation); found && found->day == day) {
    return std::move(found->balances);
  }
  auto balances = db::ReadCurrentBalances(tx, user_id, now);
  // A failed read is returned but not kept.
  if (balances) kept.Keep(user_id, *generation, {std::move(day), *balances});
  return balances;
}

}  // namespace talerwerk
