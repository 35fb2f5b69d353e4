#include "session/signing_key.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include "log/log.h"

namespace talerwerk::session {

std::string SigningKey(const std::string& configured) {
  if (!configured.empty()) return configured;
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
