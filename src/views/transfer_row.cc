// TransferListRow lives in transactions_page.cc, beside the list's other rows
// and the cell looks they share.
#include "views/transfer_row.h"

#include <unordered_map>

namespace talerwerk::views {

std::vector<TransferRow> NamedTransfers(std::vector<Transfer> transfers,
                                        const std::vector<BankAccount>& accounts) {
  // Holds pointers into `accounts`, so it is good only while that vector stays unchanged, here
  // until the return. If an id occurred twice, emplace would keep the first account.
  std::unordered_map<uint64_t, const BankAccount*> by_id;
  for (const BankAccount& a : accounts) by_id.emplace(a.ID, &a);
  const auto nameOf = [&](uint64_t id) -> std::string {
    auto it = by_id.find(id);
    return it == by_id.end() ? "Unbekanntes Konto" : it->second->Name;
  };
  std::vector<TransferRow> rows;
  rows.reserve(transfers.size());
  for (Transfer& t : transfers) {
    // Both ids are read before the next line moves `t` away; afterwards its contents could not be
    // relied on.
    std::string from = nameOf(t.FromAccountID), to = nameOf(t.ToAccountID);
    rows.push_back({std::move(t), std::move(from), std::move(to)});
  }
  return rows;
}

std::string TransferAccountsText(const TransferRow& row) {
  return row.from_name + " → " + row.to_name;
}

}  // namespace talerwerk::views
