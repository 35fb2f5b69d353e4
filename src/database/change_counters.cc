/*
 * Keeps one number per name in a table, read as it stands or raised by one.
 */
#include "database/change_counters.h"

namespace talerwerk::db {

std::string UserChangesCounter(uint64_t user_id) {
  return "user:" + std::to_string(user_id);
}

Result<uint64_t> ReadCounter(ReadTxn& tx, std::string_view name) {
  uint64_t generation = 0;
  auto r = tx.Query("SELECT `generation` FROM `change_counters` WHERE `name` = ?", {name},
                    [&](const Row& row) { generation = static_cast<uint64_t>(row.Int(0)); });
  if (!r) return std::unexpected(r.error());
  return generation;
}

Result<void> MoveCounter(WriteTxn& tx, std::string_view name) {
  // The first move stores 1, which already differs from the 0 read before it; the next makes it 2.
  auto r = tx.Exec(
      "INSERT INTO `change_counters` (`name`, `generation`) VALUES (?, 1) ON CONFLICT (`name`) "
      "DO UPDATE SET `generation` = `change_counters`.`generation` + 1",
      {name});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace talerwerk::db
