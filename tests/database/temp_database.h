#pragma once
// A fresh directory per test, removed afterwards, and a migrated database in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/connect.h"
#include "database/database.h"

namespace talerwerk::db {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-db-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline Config ConfigFor(const std::string& path) {
  Config config;
  config.Database.Path = path;
  return config;
}

// One statement in a Write of its own.
inline Result<int64_t> ExecOnce(Database& db, std::string_view sql, const Values& args = {}) {
  return db.Write([&](WriteTxn& tx) { return tx.Exec(sql, args); });
}

// One statement in a Read of its own, fn for every row.
inline Result<void> QueryOnce(Database& db, std::string_view sql, const Values& args,
                              const RowFn& fn) {
  return db.Read([&](ReadTxn& tx) { return tx.Query(sql, args, fn); });
}

// Every statement of these tests is expected to work; each is one Write.
inline int64_t MustExec(Database& db, std::string_view sql, const Values& args = {}) {
  auto r = db.Write([&](WriteTxn& tx) { return tx.Exec(sql, args); });
  EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
  return r.value_or(-1);
}

// The first column of the first row as text ("" when there is no row).
inline std::string QueryText(Database& db, std::string_view sql, const Values& args = {}) {
  std::string out;
  bool first = true;
  auto r = db.Read([&](ReadTxn& tx) {
    return tx.Query(sql, args, [&](const Row& row) {
      if (first) out = row.Text(0);
      first = false;
    });
  });
  EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().message);
  return out;
}

class MigratedDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto connected = Connect(ConfigFor(dir.File("data.db")));
    ASSERT_TRUE(connected.has_value()) << connected.error().message;
    db = *connected;
  }
  TempDir dir;
  std::shared_ptr<Database> db;
};

}  // namespace talerwerk::db
