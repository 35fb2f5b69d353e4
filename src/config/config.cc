/*
 * Builds the configuration in layers: defaults from the struct, then at most one YAML file, then
 * environment variables, each layer overwriting what it sets. Plain text settings go straight into
 * the result, while the proxy list and the upload budget are held as text until both sources are
 * in and are parsed only then. Errors travel as strings in std::expected, and the first one ends
 * the load, so a caller never receives a half-filled configuration. The rules that span several
 * database settings are a separate check, which loading does not run.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "models/ip_address.h"
#include "models/text.h"

namespace talerwerk {
namespace {

// Every name is tried in this order; whatever the extension, the file is YAML.
constexpr std::array<std::string_view, 2> kSearchDirs = {".", "./config"};
constexpr std::array<std::string_view, 12> kExtensions = {"json",       "toml",   "yaml", "yml",
                                                          "properties", "props",  "prop", "hcl",
                                                          "tfvars",     "dotenv", "env",  "ini"};

bool isRegularFile(const std::string& path) {
  struct stat st {};
  // A name whose status cannot be read counts as missing.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tries ./config.json through ./config.ini, then the bare ./config, then the same names inside
// ./config/. The first regular file wins and the rest are not read, so files are not merged. A
// directory called ./config fails the regular-file test and does not stop the search.
std::optional<std::string> findConfigFile() {
  for (std::string_view dir : kSearchDirs) {
    const std::string base = fmt::format("{}/config", dir);
    for (std::string_view ext : kExtensions) {
      std::string path = fmt::format("{}.{}", base, ext);
      if (isRegularFile(path)) return path;
    }
    if (isRegularFile(base)) return base;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered data; the read is simply repeated.
      if (errno == EINTR) continue;
      // Kept before the close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(fmt::format("read {}: {}", path, std::strerror(error)));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// A plain YAML integer (decimal, 0o octal, 0x hex) as its decimal text; other
// scalars, quoted ones included, keep the text as written.
std::string scalarText(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  // yaml-cpp tags a plain scalar "?", so a quoted "0x10" leaves here unchanged.
  if (node.Tag() != "?") return text;  // quoted or explicitly tagged
  std::string_view digits = text;
  bool negative = false;
  int base = 10;
  // Examples: 0x1F becomes "31", 0o17 becomes "15" and +80 becomes "80". A leading zero alone does
  // not mean octal, so 010 becomes "10".
  if (digits.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with("0o")) {
    base = 8;
    digits.remove_prefix(2);
  } else if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A sign is accepted only once and only in front of decimal digits; texts such as "+-5" or
  // "0x-5" stay as written.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return text;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return text;
  // The test for zero makes "-0" come out as "0".
  if (negative && value != 0) return fmt::format("-{}", value);
  return fmt::format("{}", value);
}

// The member of a mapping whose key equals `key` without regard to case; the
// last such member wins, as a later line of a file overrides an earlier one.
YAML::Node findMember(const YAML::Node& map, std::string_view key) {
  // Remains a null node when no key matches. The callers treat null like an absent value, so a
  // missing key and "key:" without a value act the same.
  YAML::Node found;
  for (const auto& entry : map) {
    // Keys that are lists or mappings are skipped, as they have no text to compare.
    if (entry.first.IsScalar() && EqualsIgnoreCase(entry.first.Scalar(), key)) {
      found = entry.second;
    }
  }
  return found;
}

// Sets `target` from section.key when the file gives a value; a null keeps it.
std::expected<void, std::string> takeText(const YAML::Node& section, std::string_view section_name,
                                          std::string_view key, std::string& target) {
  const YAML::Node value = findMember(section, key);
  if (!value.IsDefined() || value.IsNull()) return {};
  if (!value.IsScalar()) {
    return std::unexpected(
        fmt::format("{}.{}: a text value is expected, not a list or mapping", section_name, key));
  }
  // Passing through scalarText lets "port: 0x1F90" arrive as "8080". A quoted empty text is a
  // value too and replaces the default, unlike an empty environment variable.
  target = scalarText(value);
  return {};
}

// The truth texts Go's strconv.ParseBool reads; anything else is refused.
std::optional<bool> parseTruth(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

std::expected<void, std::string> setTruth(std::string_view name, std::string_view text,
                                          bool& target) {
  // The target is written only after the text has been understood, so a refused value leaves it as
  // it was.
  const std::optional<bool> value = parseTruth(text);
  if (!value) {
    return std::unexpected(
        fmt::format("{}: a truth value (true or false) is expected, not \"{}\"", name, text));
  }
  target = *value;
  return {};
}

// Sets `target` from section.key when the file gives a truth value; a null keeps it.
std::expected<void, std::string> takeTruth(const YAML::Node& section, std::string_view section_name,
                                           std::string_view key, bool& target) {
  const YAML::Node value = findMember(section, key);
  // Tested here as well because takeText reports success for a null and leaves the text empty,
  // which setTruth would then refuse.
  if (!value.IsDefined() || value.IsNull()) return {};
  std::string text;
  if (auto r = takeText(section, section_name, key, text); !r) return r;
  return setTruth(fmt::format("{}.{}", section_name, key), text, target);
}

// "a, b" → canonical addresses; a text that is no IP address is refused.
std::expected<std::vector<std::string>, std::string> parseAddressList(std::string_view name,
                                                                      std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = TrimSpace(text.substr(0, comma));
    // Without a comma the entry above was the whole remaining text, and the empty view ends the
    // loop. Otherwise the search goes on behind the comma.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (entry.empty()) continue;
    const auto address = CanonicalAddress(entry);
    if (!address) return std::unexpected(fmt::format("{}: \"{}\" is no IP address", name, entry));
    out.push_back(*address);
  }
  return out;
}

// A whole number of MiB from 1 to 65536.
std::expected<std::size_t, std::string> parseMiB(std::string_view name, std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no leading blank or plus sign, and the end comparison refuses a rest: "64"
  // passes, while "64 MiB", "0" and "65537" do not.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65536) {
    return std::unexpected(fmt::format("{}: a number of MiB from 1 to 65536 is expected", name));
  }
  return value;
}

// The section's mapping; an absent or null section leaves its defaults.
std::expected<std::optional<YAML::Node>, std::string> findSection(const YAML::Node& root,
                                                                  std::string_view name) {
  // The result has three outcomes that callers must take apart in this order: an error, success
  // without a section, and success with a mapping.
  const YAML::Node section = findMember(root, name);
  if (!section.IsDefined() || section.IsNull()) return std::nullopt;
  if (!section.IsMap()) return std::unexpected(fmt::format("{}: a mapping is expected", name));
  return section;
}

// Settings read as text from the file and the environment, checked once both are in.
struct SettingTexts {
  std::string trusted_proxies;
  std::string upload_budget;
};

// Stops at the first bad value and may leave config partly filled; Load then returns the error and
// drops it. Keys and sections not asked for here are ignored without a message.
std::expected<void, std::string> applyFile(const YAML::Node& root, Config& config,
                                           SettingTexts& texts) {
  if (!root.IsDefined() || root.IsNull()) return {};  // empty file: the defaults
  if (!root.IsMap()) return std::unexpected("the configuration file must hold a mapping");

  auto server = findSection(root, "server");
  if (!server) return std::unexpected(server.error());
  if (*server) {
    if (auto r = takeText(**server, "server", "port", config.Server.Port); !r) return r;
    if (auto r = takeText(**server, "server", "host", config.Server.Host); !r) return r;
    // Only the raw text is stored, so a bad address in the file raises no error when the
    // environment replaces it.
    if (auto r = takeText(**server, "server", "trusted_proxies", texts.trusted_proxies); !r) {
      return r;
    }
    if (auto r = takeText(**server, "server", "upload_budget_mib", texts.upload_budget); !r) {
      return r;
    }
  }
  auto database = findSection(root, "database");
  if (!database) return std::unexpected(database.error());
  if (*database) {
    if (auto r = takeText(**database, "database", "type", config.Database.Type); !r) return r;
    if (auto r = takeText(**database, "database", "path", config.Database.Path); !r) return r;
    if (auto r = takeText(**database, "database", "url", config.Database.URL); !r) return r;
  }
  auto session = findSection(root, "session");
  if (!session) return std::unexpected(session.error());
  if (*session) {
    if (auto r = takeText(**session, "session", "secret", config.SessionSecret); !r) return r;
  }
  auto recurrence = findSection(root, "recurrence");
  if (!recurrence) return std::unexpected(recurrence.error());
  if (*recurrence) {
    if (auto r = takeTruth(**recurrence, "recurrence", "booking", config.Recurrence.Booking); !r) {
      return r;
    }
  }
  auto registration = findSection(root, "registration");
  if (!registration) return std::unexpected(registration.error());
  if (*registration) {
    if (auto r = takeTruth(**registration, "registration", "open", config.Registration.Open); !r) {
      return r;
    }
  }
  return {};
}

// A variable set to the empty text counts as not set.
void applyEnv(const char* name, std::string& target) {
  // getenv returns null for a variable that is not set; in that case, too, the value from the file
  // or the default stays.
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') target = value;
}

}  // namespace

// The order of the steps is the precedence: whatever is applied later wins. Without a
// configuration file the defaults and the environment are enough.
std::expected<Config, std::string> Load() {
  Config config;
  SettingTexts texts;
  if (const auto path = findConfigFile()) {
    auto text = readFile(*path);
    if (!text) return std::unexpected(text.error());
    YAML::Node root;
    try {
      // Syntax errors are caught apart from errors raised while values are taken out, because the
      // two get different messages; the second names the file.
      root = YAML::Load(*text);
    } catch (const YAML::Exception& e) {
      return std::unexpected(fmt::format("While parsing config: {}", e.what()));
    }
    try {
      if (auto applied = applyFile(root, config, texts); !applied) {
        return std::unexpected(applied.error());
      }
    } catch (const YAML::Exception& e) {
      return std::unexpected(fmt::format("{}: {}", *path, e.what()));
    }
  }
  // The names contain a dot, which a shell assignment does not allow; a tool such as env, or a
  // service manager, can still set them.
  applyEnv("SERVER.PORT", config.Server.Port);
  applyEnv("SERVER.HOST", config.Server.Host);
  applyEnv("SERVER.TRUSTED_PROXIES", texts.trusted_proxies);
  applyEnv("SERVER.UPLOAD_BUDGET_MIB", texts.upload_budget);
  // Parsed after the environment is in, so only the text that won is checked.
  auto proxies = parseAddressList("server.trusted_proxies", texts.trusted_proxies);
  if (!proxies) return std::unexpected(proxies.error());
  config.Server.TrustedProxies = std::move(*proxies);
  // An empty text means neither source gave a budget, and the default of 64 stays.
  if (!texts.upload_budget.empty()) {
    auto budget = parseMiB("server.upload_budget_mib", texts.upload_budget);
    if (!budget) return std::unexpected(budget.error());
    config.Server.UploadBudgetMiB = *budget;
  }
  applyEnv("DATABASE.TYPE", config.Database.Type);
  applyEnv("DATABASE.PATH", config.Database.Path);
  applyEnv("DATABASE.URL", config.Database.URL);
  applyEnv("SESSION.SECRET", config.SessionSecret);
  // Truth values from the file were already checked in applyFile. A bad one there fails the load
  // even if the variable holds a good one, unlike the proxy list and the budget.
  for (auto [name, target] : {std::pair{"RECURRENCE.BOOKING", &config.Recurrence.Booking},
                              std::pair{"REGISTRATION.OPEN", &config.Registration.Open}}) {
    std::string truth;
    applyEnv(name, truth);
    // Goes on before setTruth, which would refuse the empty text of an unset variable.
    if (truth.empty()) continue;
    if (auto r = setTruth(name, truth, *target); !r) return std::unexpected(r.error());
  }
  return config;
}

// False also for an unknown type; CheckDatabaseSettings is what reports that one.
bool DatabaseConfig::UsesPostgres() const {
  return AsciiLowered(Type) == "postgres";
}

std::expected<void, std::string> CheckDatabaseSettings(const Config& config) {
  const std::string type = AsciiLowered(config.Database.Type);
  if (type != "sqlite" && type != "postgres") {
    return std::unexpected("Unbekannter Datenbanktyp in database.type: " + config.Database.Type);
  }
  // SQLite needs neither a URL nor a secret, so both may stay empty from here on.
  if (type == "sqlite") return {};
  if (config.Database.URL.empty()) {
    return std::unexpected("database.type \"postgres\" braucht database.url.");
  }
  if (config.SessionSecret.empty()) {
    return std::unexpected(
        "database.type \"postgres\" braucht session.secret: alle Server-Prozesse an einer "
        "Datenbank müssen denselben Schlüssel haben.");
  }
  return {};
}

}  // namespace talerwerk
