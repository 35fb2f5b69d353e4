#pragma once
// The bytes of upload bodies the server holds at once. Each upload reserves
// its declared length (or the body limit, when chunked) before a byte of it
// is read; past the budget the request is answered 503 at once, so a crowd
// of stalled uploads cannot take the memory of the machine.

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace talerwerk::http {

class UploadBudget {
 public:
  explicit UploadBudget(std::size_t bytes) : limit_(bytes) {}

  // Holds its bytes of the budget until destroyed or released.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(UploadBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    Reservation& operator=(Reservation&& other) noexcept {
      if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
      }
      return *this;
    }
    ~Reservation() { Release(); }
    void Release() {
      if (budget_ != nullptr) budget_->used_.fetch_sub(bytes_);
      budget_ = nullptr;
    }

   private:
    UploadBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // A reservation of `bytes`, or nullopt when the budget cannot take them.
  std::optional<Reservation> TryReserve(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (bytes > limit_ || used > limit_ - bytes) return std::nullopt;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return Reservation(*this, bytes);
  }

  std::size_t Used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace talerwerk::http
