#include "session/signing_key.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "log/log.h"

namespace talerwerk::session {
namespace {
constexpr std::size_t kMinSecretBytes = 32;
}  // namespace

std::string SigningKey(const std::string& configured) {
  if (!configured.empty()) {
    // A short key can be guessed offline from one cookie; it still works, so
    // that an existing set-up keeps its sessions, but it is named at start.
    if (configured.size() < kMinSecretBytes) {
      LogLine(
          "Warnung: session.secret ist kürzer als 32 Bytes; ein kurzer Schlüssel lässt sich "
          "aus einem Sitzungs-Cookie erraten");
    }
    return configured;
  }
  std::string key(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    Fatal("Fehler beim Erzeugen des Sitzungsschlüssels:", reason);
  }
  // Only the fact is logged, never the key.
  LogLine(
      "Warnung: session.secret ist nicht gesetzt; ein zufälliger Schlüssel gilt bis zum "
      "Neustart, danach sind alle Sitzungen beendet");
  return key;
}

}  // namespace talerwerk::session
