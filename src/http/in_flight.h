#pragma once
// The requests a server has taken on and not yet answered, for a clean
// shutdown: once it starts, no new request is taken, and the server waits
// until the count reaches zero (or a time limit passes) before it stops.

#include <atomic>
#include <cstddef>

namespace talerwerk::http {

class InFlight {
 public:
  // Held from the moment a request is handed to a worker until its answer is
  // written or the connection goes away.
  class Ticket {
   public:
    Ticket() = default;
    explicit Ticket(InFlight& owner) : owner_(&owner) { owner.count_.fetch_add(1); }
    Ticket(Ticket&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        Release();
        owner_ = other.owner_;
        other.owner_ = nullptr;
      }
      return *this;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { Release(); }
    void Release() {
      if (owner_ != nullptr) owner_->count_.fetch_sub(1);
      owner_ = nullptr;
    }

   private:
    InFlight* owner_ = nullptr;
  };

  void StartDraining() { draining_.store(true); }
  bool Draining() const { return draining_.load(); }
  std::size_t Count() const { return count_.load(); }

 private:
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> draining_{false};
};

}  // namespace talerwerk::http
