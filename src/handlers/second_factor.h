#pragma once
// Checking a typed second factor against the user's stored one.

#include <cstdint>
#include <string_view>

#include "database/database.h"
#include "session/secret_box.h"

namespace talerwerk {

enum class Recovery { Allowed, NotAllowed };

// True for a current authenticator code not used before (its step is then
// used), or, where allowed, an unused recovery code (then used). Blanks in
// the typed text are ignored. A database failure refuses.
bool CheckSecondFactor(db::Database& db, const session::SecretBox& box, uint64_t user_id,
                       std::string_view typed, Recovery recovery);

}  // namespace talerwerk
