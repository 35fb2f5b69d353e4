#pragma once
// Booking the recurrence rules' due dates as transactions: for one user in
// front of the routes that name BooksDueRules, and for every user at start.

#include <cstdint>
#include <thread>

#include "database/database.h"

namespace talerwerk {

class Booking {
 public:
  // `enabled` is recurrence.booking; off, nothing is ever booked. Booked
  // rows move the user's change counter.
  Booking(db::Database& db, bool enabled) : db_(db), enabled_(enabled) {}

  bool Enabled() const { return enabled_; }
  // Books the user's due rules. A failed run is no reason to refuse the
  // page: it shows what is stored, and the next load books what is still due.
  void BookDueRules(uint64_t user_id) const;
  // The same for every user: the run at start.
  void BookDueRulesOfAllUsers() const;
  // That run on a thread of its own, so the port opens meanwhile.
  [[nodiscard]] std::jthread StartRun() const;

 private:
  db::Database& db_;
  bool enabled_;
};

}  // namespace talerwerk
