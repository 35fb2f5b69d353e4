#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace talerwerk {

struct ServerConfig {
  std::string Port = "8080";
  std::string Host = "localhost";
  // server.trusted_proxies: comma-separated IP addresses of reverse proxies
  // whose X-Forwarded-For names the client; none by default. Kept canonical.
  std::vector<std::string> TrustedProxies;
  // server.upload_budget_mib: upload bytes held at once, in MiB.
  std::size_t UploadBudgetMiB = 64;
};

struct DatabaseConfig {
  // database.type: "sqlite" or "postgres", without regard to case.
  std::string Type = "sqlite";
  std::string Path = "./data.db";  // the SQLite file
  std::string URL;                 // database.url: libpq's connection string
  bool UsesPostgres() const;
};

struct RecurrenceConfig {
  bool Booking = true;  // recurrence.booking: rules turn into transactions
};

struct RegistrationConfig {
  bool Open = true;  // registration.open: anyone who reaches /register may sign up
};

struct Config {
  ServerConfig Server;
  DatabaseConfig Database;
  RecurrenceConfig Recurrence;
  RegistrationConfig Registration;
  std::string SessionSecret;  // session.secret; empty when unset
};

// Defaults, then the first file "config" + extension found in "." and
// "./config" (always read as YAML), then the environment (SERVER.PORT, ...).
// A truth value is one of 1, t, T, TRUE, true, True and 0, f, F, FALSE,
// false, False. Fails with the reader's text; a YAML error reads "While parsing config: ...".
std::expected<Config, std::string> Load();

// The start-up's fatal errors of the database settings: an unknown
// database.type, and "postgres" without database.url or session.secret
// (several processes on one database must share the signing key).
std::expected<void, std::string> CheckDatabaseSettings(const Config& config);

}  // namespace talerwerk
