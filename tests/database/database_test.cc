// The transactions, the reader pool and the writer queue, bound values,
// reading of stored values, the kinds of failure and the log.

#include "database/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "database/checks.h"
#include "database/records.h"
#include "database/sqlite/sqlite_engine.h"
#include "log/log.h"
#include "temp_database.h"

namespace talerwerk::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::Open(dir.File("plain.db"));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    db = *opened;
    MustExec(*db, "CREATE TABLE t (id integer PRIMARY KEY, d datetime, b numeric, s text)");
  }
  TempDir dir;
  std::shared_ptr<Database> db;
};

Time readTime(Database& db, std::string_view sql, const Values& args = {}) {
  Time out;
  EXPECT_TRUE(QueryOnce(db, sql, args, [&](const Row& row) { out = row.TimeAt(0); }));
  return out;
}

TEST_F(DatabaseTest, TimeKeepsItsOffsetThroughTheFile) {
  Time written = Time::FromCivil({2025, 3, 14, 9, 26, 53, 123456000}, 3600);
  MustExec(*db, "INSERT INTO t (d) VALUES (?)", {written});
  EXPECT_EQ(QueryText(*db, "SELECT d FROM t"), "2025-03-14 09:26:53.123456+01:00");
  EXPECT_EQ(QueryText(*db, "SELECT typeof(d) FROM t"), "text");

  Time read = readTime(*db, "SELECT d FROM t");
  EXPECT_EQ(read, written);
  EXPECT_EQ(read.OffsetSeconds(), 3600);
  EXPECT_EQ(FormatStored(read), "2025-03-14 09:26:53.123456+01:00");
}

TEST_F(DatabaseTest, StoredValuesReadAsTimes) {
  const Time midnight_utc = Time::FromCivil({2025, 3, 14}, 0);
  struct Case {
    std::string stored_sql;  // an SQL literal, so the value keeps its storage class
    Time want;
    int32_t want_offset;
  };
  const Case cases[] = {
      {"'2025-03-14'", midnight_utc, 0},
      {"'2025-03-14 00:00:00Z'", midnight_utc, 0},
      {"'2025-03-14T01:00:00+01:00'", midnight_utc, 3600},
      {"1741910400", midnight_utc, 0},     // Unix seconds
      {"1741910400000", midnight_utc, 0},  // Unix milliseconds
      {"'soon'", Time{}, 0},
      {"''", Time{}, 0},
      {"1.5", Time{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_sql);
    Time t = readTime(*db, "SELECT " + c.stored_sql);
    EXPECT_EQ(t, c.want);
    EXPECT_EQ(t.OffsetSeconds(), c.want_offset);
  }
  EXPECT_TRUE(readTime(*db, "SELECT 'not a time'").IsZero());
}

TEST_F(DatabaseTest, NullsAndOptionals) {
  MustExec(*db, "INSERT INTO t (d, b, s) VALUES (?, ?, ?)",
           {std::optional<Time>{}, std::optional<int64_t>{}, std::optional<std::string>{}});
  bool seen = false;
  ASSERT_TRUE(QueryOnce(*db, "SELECT d, b, s, id FROM t", {}, [&](const Row& row) {
    seen = true;
    EXPECT_EQ(row.OptTime(0), std::nullopt);
    EXPECT_TRUE(row.TimeAt(0).IsZero());
    EXPECT_EQ(row.OptInt(1), std::nullopt);
    EXPECT_FALSE(row.Bool(1));
    EXPECT_EQ(row.Text(2), "");
    EXPECT_EQ(row.OptId(3), std::optional<uint64_t>(1));
  }));
  EXPECT_TRUE(seen);
}

TEST_F(DatabaseTest, TruthValues) {
  MustExec(*db,
           "CREATE TABLE flags (id integer PRIMARY KEY, on_ numeric DEFAULT true, "
           "off_ numeric DEFAULT false)");
  MustExec(*db, "INSERT INTO flags (id) VALUES (1)");
  // The bare keywords of a DEFAULT clause are stored as integers.
  EXPECT_EQ(QueryText(*db, "SELECT typeof(on_) || ',' || on_ || ',' || off_ FROM flags"),
            "integer,1,0");
  MustExec(*db, "INSERT INTO t (b) VALUES (?), (?)", {true, false});
  EXPECT_EQ(QueryText(*db, "SELECT group_concat(b) FROM t"), "1,0");

  struct Case {
    const char* sql;
    bool want;
  };
  for (const Case& c :
       {Case{"SELECT on_ FROM flags", true}, Case{"SELECT off_ FROM flags", false},
        Case{"SELECT 'true'", true}, Case{"SELECT 'false'", false}, Case{"SELECT 'TRUE'", true},
        Case{"SELECT 1.0", true}, Case{"SELECT 0", false}}) {
    bool got = !c.want;
    ASSERT_TRUE(QueryOnce(*db, c.sql, {}, [&](const Row& row) { got = row.Bool(0); }));
    EXPECT_EQ(got, c.want) << c.sql;
  }
}

TEST_F(DatabaseTest, ExecAnswersChangedRows) {
  EXPECT_EQ(MustExec(*db, "INSERT INTO t (s) VALUES (?), (?), (?)", {"a", "b", "c"}), 3);
  EXPECT_EQ(MustExec(*db, "UPDATE t SET s = ? WHERE s <> ?", {"x", "a"}), 2);
  EXPECT_EQ(MustExec(*db, "DELETE FROM t WHERE s = ?", {"nothing"}), 0);
}

TEST_F(DatabaseTest, MisusedStatementsFail) {
  auto too_few = ExecOnce(*db, "INSERT INTO t (s, b) VALUES (?, ?)", {"a"});
  ASSERT_FALSE(too_few.has_value());
  EXPECT_THAT(too_few.error().message, HasSubstr("parameters"));

  // Only one statement per call: a second one would run unbound.
  auto two = ExecOnce(*db, "INSERT INTO t (s) VALUES ('a'); DELETE FROM t");
  ASSERT_FALSE(two.has_value());
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "0");

  auto bad = ExecOnce(*db, "SELECT * FROM missing_table");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().message, HasSubstr("no such table"));
  EXPECT_FALSE(bad.error().IsNotFound());
}

TEST_F(DatabaseTest, CachedStatementIsReusableAfterFailureAndNested) {
  MustExec(*db, "CREATE UNIQUE INDEX t_s ON t (s)");
  const char* insert = "INSERT INTO t (s) VALUES (?)";
  MustExec(*db, insert, {"a"});
  EXPECT_FALSE(ExecOnce(*db, insert, {"a"}).has_value());  // unique index
  MustExec(*db, insert, {"b"});

  // A row callback may run the very statement that is still stepping.
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) -> Result<void> {
    std::vector<std::string> seen;
    const char* sql = "SELECT s FROM t WHERE s >= ? ORDER BY s";
    auto outer = tx.Query(sql, {"a"}, [&](const Row& row) {
      std::string s = row.Text(0);
      auto inner = tx.Query(sql, {s}, [&](const Row& r) { seen.push_back(s + r.Text(0)); });
      EXPECT_TRUE(inner.has_value());
    });
    EXPECT_TRUE(outer.has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"aa", "ab", "bb"}));
    return {};
  }));
}

TEST_F(DatabaseTest, FailuresAreLoggedWithoutBoundValues) {
  MustExec(*db, "CREATE TABLE users (password_hash text NOT NULL, name text NOT NULL)");
  FlushLog();
  ::testing::internal::CaptureStdout();
  auto r = ExecOnce(*db, "INSERT INTO users (password_hash, name) VALUES (?, ?)",
                    {"$2a$10$secrethashvalue", nullptr});
  FlushLog();
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(log, HasSubstr("INSERT INTO users (password_hash, name) VALUES (?, ?)"));
  EXPECT_THAT(log, HasSubstr("NOT NULL"));
  EXPECT_THAT(log, Not(HasSubstr("secrethashvalue")));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(DatabaseTest, SlowStatementsAreLogged) {
  auto engine = OpenSqliteEngine(dir.File("plain.db"));
  ASSERT_TRUE(engine.has_value());
  auto conn = (*engine)->Open(Role::Reader);
  ASSERT_TRUE(conn.has_value());
  auto sleep = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(argv[0])));
    sqlite3_result_null(ctx);
  };
  sqlite3_create_function(SqliteHandle(**conn), "sleep_ms", 1, SQLITE_UTF8, nullptr, sleep, nullptr,
                          nullptr);
  FlushLog();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE((*conn)->Run("SELECT sleep_ms(?) AS quick", {5}, nullptr).has_value());
  EXPECT_TRUE((*conn)->Run("SELECT sleep_ms(?) AS slow", {250}, nullptr).has_value());
  FlushLog();
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(log, HasSubstr("SELECT sleep_ms(?) AS slow"));
  EXPECT_THAT(log, Not(HasSubstr("quick")));
}

TEST(DatabaseOpen, MissingDirectoryFails) {
  TempDir dir;
  auto db = Database::Open(dir.File("no/such/dir/data.db"));
  ASSERT_FALSE(db.has_value());
  EXPECT_THAT(db.error().message, HasSubstr("unable to open"));
}

// Request threads share the handle with no lock of their own: the writers
// queue for the one writer connection, the readers borrow from the pool.
TEST_F(DatabaseTest, ConcurrentWritersAndReaders) {
  constexpr int kThreads = 8, kRowsEach = 40;
  std::vector<std::thread> threads;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) {
        auto id = db->Write([&](WriteTxn& tx) {
          return tx.InsertReturningId("INSERT INTO t (s) VALUES (?)", {std::to_string(t)});
        });
        if (id) ids[t].push_back(*id);
        if (!id) ++failures;
        if (!QueryOnce(*db, "SELECT count(*) FROM t", {}, [](const Row&) {})) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::set<uint64_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), size_t{kThreads * kRowsEach});
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), std::to_string(kThreads * kRowsEach));
}

// Writers that queue up while another one's closure runs are committed
// together: a refused statement, or a closure that fails after writing,
// fails alone and leaves nothing of itself; every other write is there and
// answers its own changed-row count.
TEST_F(DatabaseTest, WritersCommittedTogetherFailAlone) {
  MustExec(*db, "CREATE TABLE g (id integer PRIMARY KEY, s text NOT NULL)");
  MustExec(*db, "INSERT INTO g (s) VALUES ('old'), ('old')");
  constexpr int kThreads = 12;
  std::vector<std::thread> threads;
  std::vector<Result<int64_t>> results(kThreads, 0);
  std::atomic<int> started = 0;
  // The first Write keeps the writer until every other writer has queued.
  EXPECT_TRUE(db->Write([&](WriteTxn& tx) -> Result<void> {
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++started;
        results[t] = db->Write([&](WriteTxn& w) -> Result<int64_t> {
          if (t % 4 == 3) return w.Exec("INSERT INTO g (s) VALUES (NULL)");
          if (t == 6) return w.Exec("UPDATE g SET s = 'new' WHERE s = 'old'");
          auto made = w.Exec("INSERT INTO g (s) VALUES (?)", {std::to_string(t)});
          if (t == 5 && made) return std::unexpected(Error{Failure::Refused, "changed its mind"});
          return made;
        });
      });
    }
    while (started < kThreads) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (auto r = tx.Exec("INSERT INTO g (s) VALUES ('held')"); !r)
      return std::unexpected(r.error());
    return {};
  }));
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    if (t % 4 == 3 || t == 5) {
      EXPECT_FALSE(results[t].has_value()) << t;
    } else {
      ASSERT_TRUE(results[t].has_value()) << t << ": " << results[t].error().message;
      EXPECT_EQ(*results[t], t == 6 ? 2 : 1) << t;
    }
  }
  EXPECT_EQ(results[5].error().message, "changed its mind");
  // The two old rows, the held one, and eight inserts less the one undone.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM g"), "10");
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM g WHERE s = '5'"), "0");
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM g WHERE s = 'new'"), "2");
}

// A Read sees one state from its first statement to its last, whatever is
// committed meanwhile; the next Read sees the new state.
TEST_F(DatabaseTest, AReadIsOneSnapshot) {
  MustExec(*db, "INSERT INTO t (s) VALUES ('a')");
  std::string first, second;
  ASSERT_TRUE(db->Read([&](ReadTxn& tx) -> Result<void> {
    auto count = [&](std::string& out) {
      return tx.Query("SELECT count(*) FROM t", {}, [&](const Row& row) { out = row.Text(0); });
    };
    if (auto r = count(first); !r) return r;
    std::thread([&] { MustExec(*db, "INSERT INTO t (s) VALUES ('b')"); }).join();
    return count(second);
  }));
  EXPECT_EQ(first, "1");
  EXPECT_EQ(second, "1");
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "2");
}

// A reader connection refuses every write, so a write can only come through
// the writer queue.
TEST_F(DatabaseTest, AReadCannotWrite) {
  auto r = QueryOnce(*db, "INSERT INTO t (s) VALUES ('x')", {}, [](const Row&) {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Failure::Refused);
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "0");
}

// A write is started only from outside every transaction: through the
// operations, the types refuse it...
template <class Txn>
concept InsertsThrough = requires(Txn& tx, Category& c) {
  InsertOwned(tx, uint64_t{1}, c);
};
template <class Txn>
concept ReadsThrough = requires(Txn& tx) {
  FindOwned<Category>(tx, uint64_t{1}, uint64_t{1});
};
static_assert(InsertsThrough<WriteTxn>);
static_assert(!InsertsThrough<ReadTxn>, "a read snapshot cannot write");
static_assert(!InsertsThrough<Database>, "an operation never takes the pool");
static_assert(ReadsThrough<ReadTxn> && ReadsThrough<WriteTxn>, "a write can read");
static_assert(!ReadsThrough<Database>);
static_assert(!std::is_copy_constructible_v<ReadTxn> && !std::is_copy_constructible_v<WriteTxn>);
static_assert(!std::is_constructible_v<WriteTxn&, ReadTxn&>);

// ...and the handle itself, called from inside a closure, stops the program
// in checked builds and fails everywhere else: it would wait for itself.
TEST_F(DatabaseTest, TransactionsDoNotNest) {
  auto nestedWrite = [&] {
    return db->Write([&](WriteTxn&) {
      return db->Write([](WriteTxn& tx) { return tx.Exec("INSERT INTO t (s) VALUES ('x')"); });
    });
  };
  auto nestedRead = [&] {
    return db->Read(
        [&](ReadTxn&) { return db->Read([](ReadTxn&) -> Result<void> { return {}; }); });
  };
  if constexpr (kChecked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)nestedWrite(), "Read and Write do not nest");
    EXPECT_DEATH((void)nestedRead(), "Read and Write do not nest");
  } else {
    EXPECT_FALSE(nestedWrite().has_value());
    EXPECT_FALSE(nestedRead().has_value());
    EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "0");
  }
}

// A read of one statement answers its rows; a second statement in it stops
// the program in checked builds and fails everywhere else (on PostgreSQL it
// would not see the first one's snapshot).
TEST_F(DatabaseTest, AOneStatementReadRunsOneStatement) {
  MustExec(*db, "INSERT INTO t (s) VALUES ('a')");
  std::string count;
  ASSERT_TRUE(db->ReadStatement([&](ReadTxn& tx) {
    return tx.Query("SELECT count(*) FROM t", {}, [&](const Row& row) { count = row.Text(0); });
  }));
  EXPECT_EQ(count, "1");
  auto twice = [&] {
    return db->ReadStatement([&](ReadTxn& tx) -> Result<void> {
      if (auto r = tx.Query("SELECT 1", {}, [](const Row&) {}); !r) return r;
      return tx.Query("SELECT 2", {}, [](const Row&) {});
    });
  };
  if constexpr (kChecked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)twice(), "a ReadStatement ran a second statement");
  } else {
    auto r = twice();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Failure::Refused);
  }
  // The connection serves the next read as before.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "1");
}

// More Reads at once than the pool holds connections: each waits its turn.
TEST_F(DatabaseTest, ManyReadersShareTheBoundedPool) {
  constexpr int kThreads = 100;
  std::atomic<int> answered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      auto r = db->Read([&](ReadTxn& tx) -> Result<void> {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return tx.Query("SELECT count(*) FROM t", {}, [](const Row&) {});
      });
      if (r) ++answered;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(answered, kThreads);
}

// What failed, by kind: a caller tells a taken address from a broken database.
TEST_F(DatabaseTest, FailuresSayWhatFailed) {
  MustExec(*db, "CREATE UNIQUE INDEX t_s ON t (s)");
  MustExec(*db, "CREATE TABLE n (v text NOT NULL)");
  MustExec(*db, "INSERT INTO t (s) VALUES ('taken')");
  struct Case {
    const char* sql;
    Failure want;
  };
  for (const Case& c : {Case{"INSERT INTO t (s) VALUES ('taken')", Failure::Conflict},
                        Case{"INSERT INTO t (id) VALUES (1)", Failure::Conflict},
                        Case{"INSERT INTO n (v) VALUES (NULL)", Failure::Refused},
                        Case{"SELECT * FROM missing_table", Failure::Refused}}) {
    auto r = ExecOnce(*db, c.sql);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().kind, c.want) << c.sql;
  }
  TempDir other;
  auto missing = Database::Open(other.File("no/such/dir/data.db"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Failure::Unavailable);
}

TEST_F(DatabaseTest, ConnectionsAreSetUpAlike) {
  // A reader and the writer: the same settings, and only the writer writes.
  auto settings = [](ReadTxn& tx) -> Result<std::string> {
    std::string got;
    for (const char* pragma :
         {"PRAGMA journal_mode", "PRAGMA locking_mode", "PRAGMA synchronous", "PRAGMA foreign_keys",
          "PRAGMA wal_autocheckpoint", "PRAGMA journal_size_limit", "PRAGMA query_only"}) {
      if (auto r = tx.Query(pragma, {}, [&](const Row& row) { got += row.Text(0) + ","; }); !r) {
        return std::unexpected(r.error());
      }
    }
    return got;
  };
  // WAL, synchronous FULL (2), a checkpoint every 1000 pages, the -wal file
  // cut back to 8 MiB.
  EXPECT_EQ(db->Read(settings), "wal,normal,2,0,1000,8388608,1,");
  EXPECT_EQ(db->Write([&](WriteTxn& tx) { return settings(tx); }),
            "wal,normal,2,0,1000,8388608,0,");
}

TEST_F(DatabaseTest, TheGroupCheckRunsFirstInTheGroupsOwnTransaction) {
  bool refuse = false;
  db->BeforeEachWriteGroup([&](WriteTxn& tx) -> Result<void> {
    if (refuse) return std::unexpected(Error{Failure::Unavailable, "not ready"});
    auto r = tx.Exec("INSERT INTO t (s) VALUES ('check')");
    if (!r) return std::unexpected(r.error());
    return {};
  });
  const auto written = [&] { return QueryText(*db, "SELECT group_concat(s) FROM t"); };
  EXPECT_TRUE(ExecOnce(*db, "INSERT INTO t (s) VALUES ('write')"));
  EXPECT_EQ(written(), "check,write");
  // A failing closure undoes the check's write with its own.
  EXPECT_FALSE(ExecOnce(*db, "INSERT INTO nowhere VALUES (1)"));
  EXPECT_EQ(written(), "check,write");
  // A failing check fails the group before any of its writes.
  refuse = true;
  auto r = ExecOnce(*db, "INSERT INTO t (s) VALUES ('refused')");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not ready");
  EXPECT_EQ(written(), "check,write");
}

TEST_F(DatabaseTest, CheckpointEmptiesTheWalFile) {
  const std::string wal = dir.File("plain.db") + "-wal";
  for (int i = 0; i < 20; ++i) MustExec(*db, "INSERT INTO t (s) VALUES (?)", {std::to_string(i)});
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  ASSERT_TRUE(db->Checkpoint().has_value());
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM t"), "20");
}

// The commit stamp the session lookups are kept by: it moves with each commit
// of this process's writer and of another connection to the file (another
// server process), and with nothing else, a read or a write that failed.
TEST_F(DatabaseTest, CommitStampMovesWithEveryCommitOfAnyConnection) {
  auto other = Database::Open(dir.File("plain.db"));
  ASSERT_TRUE(other.has_value()) << other.error().message;
  const auto stamp = [&] {
    auto s = db->CommitStamp();
    EXPECT_TRUE(s.has_value());
    return s.value_or(0);
  };
  uint64_t before = stamp();
  const struct {
    const char* what;
    std::function<void()> act;
    bool moves;
  } cases[] = {
      {"nothing", [] {}, false},
      {"a read", [&] { QueryText(*db, "SELECT count(*) FROM t"); }, false},
      {"a write of this process", [&] { MustExec(*db, "INSERT INTO t (s) VALUES ('a')"); }, true},
      {"a failed write",
       [&] { EXPECT_FALSE(ExecOnce(*db, "INSERT INTO missing_table VALUES (1)")); }, false},
      {"a write of another connection",
       [&] { MustExec(**other, "INSERT INTO t (s) VALUES ('b')"); }, true},
      {"a second one", [&] { MustExec(**other, "UPDATE t SET s = 'c'"); }, true},
  };
  for (const auto& c : cases) {
    c.act();
    const uint64_t after = stamp();
    EXPECT_EQ(after != before, c.moves) << c.what;
    before = after;
  }
}

// The header as SQLite lays it out: two equal copies make a stamp, any word
// of them moves it; copies that differ (a commit writing), another version
// or an uninitialised header make none.
TEST(WalIndexHeaderStamp, ReadsOnlyAWholeKnownHeader) {
  const auto header = [](uint32_t max_frame, uint32_t version, uint8_t init) {
    std::array<unsigned char, 136> h{};
    for (int copy = 0; copy < 2; ++copy) {
      unsigned char* at = h.data() + copy * 48;
      std::memcpy(at, &version, 4);
      at[12] = init;
      std::memcpy(at + 16, &max_frame, 4);
    }
    return h;
  };
  const auto base = WalIndexHeaderStamp(header(7, 3007000, 1).data());
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(WalIndexHeaderStamp(header(7, 3007000, 1).data()), base);
  EXPECT_NE(WalIndexHeaderStamp(header(8, 3007000, 1).data()), base);
  auto torn = header(7, 3007000, 1);
  torn[16] = 9;  // the first copy new, the second not yet
  EXPECT_FALSE(WalIndexHeaderStamp(torn.data()).has_value());
  EXPECT_FALSE(WalIndexHeaderStamp(header(7, 3007001, 1).data()).has_value());
  EXPECT_FALSE(WalIndexHeaderStamp(header(7, 3007000, 0).data()).has_value());
}

}  // namespace
}  // namespace talerwerk::db
