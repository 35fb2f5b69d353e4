#pragma once
// Assertions on the layer's invariants (one writer, no nested transactions,
// the reader pool's bounds), checked in debug and sanitizer builds; a failed
// one names the invariant and aborts.

namespace talerwerk::db {

[[noreturn]] void InvariantBroken(const char* what, const char* file, int line);

#if !defined(NDEBUG) || defined(TALERWERK_CHECKED)
inline constexpr bool kChecked = true;
#else
inline constexpr bool kChecked = false;
#endif

}  // namespace talerwerk::db

#define TW_DB_ASSERT(condition, what)                             \
  do {                                                            \
    if (::talerwerk::db::kChecked && !(condition)) {              \
      ::talerwerk::db::InvariantBroken(what, __FILE__, __LINE__); \
    }                                                             \
  } while (false)
