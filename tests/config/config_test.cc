/*
 * Tests how Load finds, reads and merges the settings, and which database settings
 * CheckDatabaseSettings refuses. Load depends on the working directory and the environment, so the
 * fixture gives each test an empty temporary directory and clears the variables. A test then
 * writes files with Write, sets variables and calls Load, mostly through LoadOk or LoadError. Both
 * are state of the whole process, so these tests cannot run in parallel threads.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace talerwerk {
namespace {

namespace fs = std::filesystem;

// SetUp and TearDown pair these names with saved_env_ by index. A variable missing here would keep
// its outside value during the tests, and one set by a test would leak into the next.
constexpr std::array<const char*, 7> kEnvNames = {
    "SERVER.PORT",  "SERVER.HOST",    "DATABASE.TYPE",     "DATABASE.PATH",
    "DATABASE.URL", "SESSION.SECRET", "RECURRENCE.BOOKING"};

// Each test runs in a fresh working directory with the variables unset;
// the previous directory and variables come back afterwards.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "talerwerk-config-XXXXXX").string();
    // mkdtemp overwrites the six trailing X in place, so it needs the string's own writable
    // buffer; afterwards `pattern` is the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
    for (const char* name : kEnvNames) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer. nullopt keeps "was
      // unset" apart from "was empty", so that TearDown can restore either.
      saved_env_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    // The process leaves the directory before it is deleted, so that it never stands in a removed
    // one.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    for (size_t i = 0; i < kEnvNames.size(); ++i) {
      if (saved_env_[i]) {
        setenv(kEnvNames[i], saved_env_[i]->c_str(), 1);
      } else {
        unsetenv(kEnvNames[i]);
      }
    }
  }

  // Replaces an existing file and creates missing parent directories. The temporary stream closes
  // at the end of the statement, so a following Load sees the whole text.
  static void Write(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // Uses EXPECT because ASSERT needs a function returning void. After a failure the test goes on
  // with a default Config, and error() is evaluated only then.
  static Config LoadOk() {
    auto config = Load();
    EXPECT_TRUE(config.has_value()) << config.error();
    return config.value_or(Config{});
  }

  // An unexpected success yields an empty text, so the callers' searches for a key or file name
  // fail as well.
  static std::string LoadError() {
    auto config = Load();
    EXPECT_FALSE(config.has_value());
    return config ? std::string() : config.error();
  }

 private:
  fs::path old_cwd_;
  fs::path dir_;
  std::vector<std::optional<std::string>> saved_env_;
};

// Other tests recognise "no value taken" by these defaults, above all by port 8080.
TEST_F(ConfigTest, NoFileGivesDefaults) {
  const Config c = LoadOk();
  EXPECT_EQ(c.Server.Port, "8080");
  EXPECT_EQ(c.Server.Host, "localhost");
  EXPECT_EQ(c.Database.Type, "sqlite");
  EXPECT_EQ(c.Database.Path, "./data.db");
  EXPECT_EQ(c.SessionSecret, "");
  EXPECT_TRUE(c.Recurrence.Booking);
}

// recurrence.booking from the file and from the environment, which wins; a
// text that is no truth value stops the start with the key's name.
TEST_F(ConfigTest, RecurrenceBooking) {
  struct Case {
    const char* file;             // nullptr: no file
    const char* env;              // nullptr: unset
    std::optional<bool> booking;  // nothing: Load fails
  };
  // The default is true, so a null in the file and an empty variable both give true. "f" and
  // "False" count as truth values, while "yes", "off" and a list do not.
  const Case cases[] = {
      {"recurrence:\n  booking: false\n", nullptr, false},
      {"Recurrence:\n  Booking: FALSE\n", nullptr, false},
      {"recurrence:\n  booking: 0\n", nullptr, false},
      {"recurrence:\n  booking: true\n", nullptr, true},
      {"recurrence:\n  booking: ~\n", nullptr, true},
      {"recurrence:\n  booking: false\n", "true", true},
      {"recurrence:\n  booking: true\n", "f", false},
      {nullptr, "False", false},
      {nullptr, "", true},
      {"recurrence:\n  booking: yes\n", nullptr, std::nullopt},
      {"recurrence:\n  booking: [true]\n", nullptr, std::nullopt},
      {nullptr, "off", std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one directory, so the file of the case before has to go first; removing a
    // file that is not there is no error.
    fs::remove("config.yaml");
    if (c.file) Write("config.yaml", c.file);
    if (c.env) {
      setenv("RECURRENCE.BOOKING", c.env, 1);
    } else {
      unsetenv("RECURRENCE.BOOKING");
    }
    auto config = Load();
    const std::string what = std::string(c.file ? c.file : "-") + " / " + (c.env ? c.env : "-");
    if (c.booking) {
      ASSERT_TRUE(config.has_value()) << what << ": " << config.error();
      EXPECT_EQ(config->Recurrence.Booking, *c.booking) << what;
    } else {
      ASSERT_FALSE(config.has_value()) << what;
      // The error names the key as its source spells it: upper case for the variable, lower case
      // for the file.
      EXPECT_NE(config.error().find(c.env ? "RECURRENCE.BOOKING" : "recurrence.booking"),
                std::string::npos)
          << config.error();
    }
  }
}

TEST_F(ConfigTest, EmptyFileGivesDefaults) {
  Write("config.yaml", "");
  EXPECT_EQ(LoadOk().Server.Port, "8080");
  Write("config.yaml", "# only a comment\n");
  EXPECT_EQ(LoadOk().Server.Port, "8080");
}

// Every candidate holds a port naming itself; removing the winner each time
// shows the next name in the search order.
TEST_F(ConfigTest, SearchOrder) {
  const std::vector<std::string> names = {
      "config.json",  "config.toml", "config.yaml", "config.yml",    "config.properties",
      "config.props", "config.prop", "config.hcl",  "config.tfvars", "config.dotenv",
      "config.env",   "config.ini",  "config"};
  // All thirteen files exist at once with ports 1000 to 1012. First config.json wins with 1000;
  // once it is removed, config.toml answers with 1001, and so on.
  for (size_t i = 0; i < names.size(); ++i) {
    Write(names[i], "server:\n  port: " + std::to_string(1000 + i) + "\n");
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(LoadOk().Server.Port, std::to_string(1000 + i)) << names[i];
    fs::remove(names[i]);
  }
  // The directory ./config is passed over as the name without extension.
  for (size_t i = 0; i < names.size(); ++i) {
    // Write can create the directory ./config only because the loop above has removed the file of
    // that name.
    Write("config/" + names[i], "server:\n  port: " + std::to_string(2000 + i) + "\n");
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(LoadOk().Server.Port, std::to_string(2000 + i)) << "config/" << names[i];
    fs::remove("config/" + names[i]);
  }
  // The emptied directory ./config still exists and does not count as a file, so the defaults
  // return.
  EXPECT_EQ(LoadOk().Server.Port, "8080");
}

TEST_F(ConfigTest, WorkingDirectoryBeatsConfigDirAndJsonIsReadAsYaml) {
  // config.json comes first in the search order, and its text would be a syntax error to a JSON
  // parser.
  Write("config.json", "server:\n  port: 7001\n");  // YAML, not JSON
  Write("config/config.yaml", "server:\n  port: 7002\n");
  EXPECT_EQ(LoadOk().Server.Port, "7001");
}

TEST_F(ConfigTest, DirectoryAndDanglingLinkArePassedOver) {
  // Both names come before config.yml in the search order, so port 7003 shows that each was
  // skipped without an error.
  fs::create_directory("config.yaml");
  fs::create_symlink("missing-target", "config.json");
  Write("config.yml", "server:\n  port: 7003\n");
  EXPECT_EQ(LoadOk().Server.Port, "7003");
}

TEST_F(ConfigTest, UnreadableFileFails) {
  // A regular file by its status whose read fails, even for root.
  fs::create_symlink("/proc/self/mem", "config.yaml");
  EXPECT_NE(LoadError().find("config.yaml"), std::string::npos);
  // The link has to go before the next Write, which would otherwise follow it and open its target.
  fs::remove("config.yaml");
  if (geteuid() != 0) {  // root reads any file despite its mode
    Write("config.yaml", "server:\n  port: 7004\n");
    // TearDown can still delete the file, since removing it needs rights on the directory and not
    // on the file.
    fs::permissions("config.yaml", fs::perms::none);
    EXPECT_NE(LoadError().find("config.yaml"), std::string::npos);
  }
}

TEST_F(ConfigTest, EnvironmentBeatsFileAndEmptyCountsAsUnset) {
  Write("config.yaml",
        "server:\n  port: 8081\n  host: filehost\n"
        "database:\n  type: filetype\n  path: file.db\n"
        "session:\n  secret: filesecret\n");
  setenv("SERVER.PORT", "9090", 1);
  setenv("SERVER.HOST", "envhost", 1);
  setenv("DATABASE.TYPE", "envtype", 1);
  setenv("DATABASE.PATH", "env.db", 1);
  setenv("SESSION.SECRET", "envsecret", 1);
  Config c = LoadOk();
  EXPECT_EQ(c.Server.Port, "9090");
  EXPECT_EQ(c.Server.Host, "envhost");
  EXPECT_EQ(c.Database.Type, "envtype");
  EXPECT_EQ(c.Database.Path, "env.db");
  EXPECT_EQ(c.SessionSecret, "envsecret");

  // Set but empty, in contrast to the unset variables of the other tests: the values from the file
  // must come through again.
  for (const char* name : kEnvNames) setenv(name, "", 1);
  c = LoadOk();
  EXPECT_EQ(c.Server.Port, "8081");
  EXPECT_EQ(c.Server.Host, "filehost");
  EXPECT_EQ(c.Database.Type, "filetype");
  EXPECT_EQ(c.Database.Path, "file.db");
  EXPECT_EQ(c.SessionSecret, "filesecret");
}

TEST_F(ConfigTest, EnvironmentWithoutFile) {
  setenv("SERVER.PORT", "9091", 1);
  EXPECT_EQ(LoadOk().Server.Port, "9091");
}

TEST_F(ConfigTest, KeysIgnoreCaseAndUnknownKeysAreIgnored) {
  // The list under `extra` would be an error for a known key such as port; under an unknown one it
  // is ignored.
  Write("config.yaml",
        "Server:\n  PORT: 9000\n  Host: h\n  extra: [1, 2]\n"
        "DATABASE:\n  Path: x.db\n"
        "sEsSiOn:\n  SeCrEt: s3\n"
        "logging:\n  level: debug\n");
  const Config c = LoadOk();
  EXPECT_EQ(c.Server.Port, "9000");
  EXPECT_EQ(c.Server.Host, "h");
  EXPECT_EQ(c.Database.Type, "sqlite");
  EXPECT_EQ(c.Database.Path, "x.db");
  EXPECT_EQ(c.SessionSecret, "s3");
}

TEST_F(ConfigTest, ScalarValuesAsText) {
  struct Case {
    const char* yaml;
    const char* port;
  };
  // Plain integers come out in decimal: 0x1F90 is 4096 + 3840 + 144 = 8080, 0o17 is 8 + 7 = 15,
  // and 007 loses its zeros. Other plain scalars, such as 1.50 and true, keep their spelling. A
  // quoted empty text is a value and replaces the default, unlike a null or an empty variable.
  const Case cases[] = {
      {"9090", "9090"},
      {"0x1F90", "8080"},
      {"0o17", "15"},
      {"+12", "12"},
      {"007", "7"},
      {"-5", "-5"},
      {"1.50", "1.50"},
      {"1e3", "1e3"},
      {"true", "true"},
      {"99999999999999999999", "99999999999999999999"},  // beyond 64 bits: as written
      {"'0x10'", "0x10"},                                // quoted: text as written
      {"\"9090\"", "9090"},
      {"''", ""},
      {"'~'", "~"},
      // A null keeps the default.
      {"", "8080"},
      {"~", "8080"},
      {"null", "8080"},
  };
  for (const Case& c : cases) {
    Write("config.yaml", std::string("server:\n  port: ") + c.yaml + "\n");
    EXPECT_EQ(LoadOk().Server.Port, c.port) << c.yaml;
  }
}

TEST_F(ConfigTest, NullSectionKeepsDefaults) {
  // One section is null by having nothing after its colon, the other by "~"; neither counts as a
  // wrong type.
  Write("config.yaml", "server:\ndatabase: ~\n");
  EXPECT_EQ(LoadOk().Server.Port, "8080");
}

TEST_F(ConfigTest, ListOrMappingValueFailsNamingTheKey) {
  // A value of the wrong shape is named by its full dotted key, a wrong section by the section
  // alone. For a list at the top there is no key to name, so only the failure is checked.
  Write("config.yaml", "server:\n  port: [1, 2]\n");
  EXPECT_NE(LoadError().find("server.port"), std::string::npos);
  Write("config.yaml", "session:\n  secret:\n    a: b\n");
  EXPECT_NE(LoadError().find("session.secret"), std::string::npos);
  Write("config.yaml", "database: [a]\n");
  EXPECT_NE(LoadError().find("database"), std::string::npos);
  Write("config.yaml", "- just\n- a list\n");
  EXPECT_FALSE(Load().has_value());
}

TEST_F(ConfigTest, SyntaxErrorIsPrefixed) {
  Write("config", "server: [unclosed\n");
  const std::string error = LoadError();
  EXPECT_TRUE(error.starts_with("While parsing config: ")) << error;
  // Something must follow the prefix, so the reason for the syntax error is not lost.
  EXPECT_GT(error.size(), std::string("While parsing config: ").size());
}

TEST_F(ConfigTest, DatabaseTypeAndUrl) {
  // The odd spelling shows that the type is compared without regard to case. The URL is taken
  // whole, with its spaces and equals signs.
  Write("config.yaml", "database:\n  type: PostgreS\n  url: host=/run/pg dbname=tw\n");
  const Config c = LoadOk();
  EXPECT_TRUE(c.Database.UsesPostgres());
  EXPECT_EQ(c.Database.URL, "host=/run/pg dbname=tw");
  setenv("DATABASE.URL", "dbname=other", 1);
  EXPECT_EQ(LoadOk().Database.URL, "dbname=other");
}

TEST_F(ConfigTest, DatabaseSettingsThatCannotStart) {
  struct Case {
    const char* type;
    const char* url;
    const char* secret;
    const char* error;  // empty: starts
  };
  // Each refused postgres row lacks exactly one setting, so its message cannot come from another
  // check. sqlite starts with neither URL nor secret, and an empty type is refused as unknown
  // instead of falling back to sqlite.
  const Case cases[] = {
      {"sqlite", "", "", ""},
      {"SQLite", "", "", ""},
      {"postgres", "dbname=tw", "s", ""},
      {"POSTGRES", "dbname=tw", "s", ""},
      {"mysql", "", "", "Unbekannter Datenbanktyp in database.type: mysql"},
      {"", "", "", "Unbekannter Datenbanktyp in database.type: "},
      {"postgres", "", "s", "database.type \"postgres\" braucht database.url."},
      {"postgres", "dbname=tw", "",
       "database.type \"postgres\" braucht session.secret: alle Server-Prozesse an einer "
       "Datenbank müssen denselben Schlüssel haben."},
  };
  for (const Case& c : cases) {
    // Filled by hand without Load, so an empty text here is really empty and no default takes its
    // place.
    Config config;
    config.Database.Type = c.type;
    config.Database.URL = c.url;
    config.SessionSecret = c.secret;
    const auto checked = CheckDatabaseSettings(config);
    EXPECT_EQ(checked ? "" : checked.error(), c.error) << c.type;
  }
}

}  // namespace
}  // namespace talerwerk
