#include "database/postgres/postgres_engine.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/postgres/postgres_dialect.h"
#include "database/postgres/postgres_sql.h"
#include "database/statement_log.h"
#include "models/text.h"

namespace talerwerk::db {
namespace {

// Prepared statements kept per connection; past this many all are dropped
// and prepared again as they come (texts with id lists vary in length).
constexpr size_t kMaxCachedStatements = 256;

// The type ids of PostgreSQL's catalog that read as numbers.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// The kind of a failure by its SQLSTATE: a unique key is a conflict; a lost
// connection, a lack of resources, a shutdown, a deadlock or a serialization
// failure unavailability; any other error a refusal.
Failure failureOf(const char* state) {
  if (state == nullptr) return Failure::Unavailable;
  const std::string_view s(state);
  if (s == "23505") return Failure::Conflict;
  const std::string_view cls = s.substr(0, 2);
  if (cls == "08" || cls == "53" || cls == "57" || cls == "58" || cls == "40" || cls == "XX" ||
      s == "55P03") {
    return Failure::Unavailable;
  }
  return Failure::Refused;
}

std::string trimmed(const char* message) {
  std::string text = message == nullptr ? "" : message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class Result_ {
 public:
  explicit Result_(PGresult* r) : r_(r) {}
  ~Result_() { PQclear(r_); }
  Result_(const Result_&) = delete;
  Result_& operator=(const Result_&) = delete;
  PGresult* get() const { return r_; }

 private:
  PGresult* r_;
};

class ResultRow final : public RowSource {
 public:
  explicit ResultRow(PGresult* r) : r_(r) {}
  void At(int row) { row_ = row; }
  int ColumnCount() const override { return PQnfields(r_); }
  StorageClass ColumnType(int col) const override {
    if (PQgetisnull(r_, row_, col) != 0) return StorageClass::Null;
    switch (PQftype(r_, col)) {
      case kBool:
      case kInt2:
      case kInt4:
      case kInt8:
      case kOid:
        return StorageClass::Integer;
      case kFloat4:
      case kFloat8:
        return StorageClass::Real;
      case kNumeric: {
        // A sum of integers is numeric; it stays an integer while it is whole.
        const std::string_view v = TextView(col);
        return v.find_first_of(".eEN") == std::string_view::npos ? StorageClass::Integer
                                                                 : StorageClass::Real;
      }
      default:
        return StorageClass::Text;
    }
  }
  int64_t Int(int col) const override {
    const std::string_view v = TextView(col);
    if (PQftype(r_, col) == kBool) return v == "t" ? 1 : 0;
    int64_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec == std::errc() && end == v.data() + v.size()) return out;
    // A real read as an integer is cut toward zero, as SQLite does.
    const double d = Real(col);
    if (!std::isfinite(d)) return 0;
    return static_cast<int64_t>(d);
  }
  double Real(int col) const override {
    if (PQftype(r_, col) == kBool) return static_cast<double>(Int(col));
    // strtod reads PostgreSQL's shortest exact form, "Infinity" and "NaN".
    return std::strtod(PQgetvalue(r_, row_, col), nullptr);
  }
  std::string_view TextView(int col) const override {
    if (PQgetisnull(r_, row_, col) != 0) return {};
    return {PQgetvalue(r_, row_, col), static_cast<size_t>(PQgetlength(r_, row_, col))};
  }

 private:
  PGresult* r_;
  int row_ = 0;
};

// A bound text as the database can keep it: SQLite keeps any bytes, a
// PostgreSQL text neither a NUL byte nor, in a UTF8 database, an ill-formed
// sequence. Each such byte becomes U+FFFD, as the JSON documents show it
// (views/json_writer.cc) and a browser a page's. Nullopt: as it is.
size_t keptLength(std::string_view text, size_t at, bool utf8) {
  if (text[at] == '\0') return 0;
  return utf8 ? Utf8SequenceLength(text.substr(at)) : 1;
}

std::optional<std::string> keepable(std::string_view text, bool utf8) {
  size_t i = 0;
  size_t len = 0;
  while (i < text.size() && (len = keptLength(text, i, utf8)) != 0) i += len;
  if (i == text.size()) return std::nullopt;
  std::string out(text.substr(0, i));
  for (; i < text.size(); i += len == 0 ? 1 : len) {
    len = keptLength(text, i, utf8);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, len));
    }
  }
  return out;
}

// The bound values as PostgreSQL's text forms; NaN binds as NULL (as SQLite
// stores it), the infinities by name.
class TextParameters {
 public:
  // utf8: the database checks every text to be well-formed UTF-8.
  explicit TextParameters(bool utf8) : utf8_(utf8) {}
  Result<void> Fill(const Values& args) {
    texts_.assign(args.size(), std::string());
    pointers_.assign(args.size(), nullptr);
    for (size_t i = 0; i < args.size(); ++i) {
      std::string& text = texts_[i];
      bool null = false;
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              null = true;
            } else if constexpr (std::is_same_v<T, int64_t>) {
              text = std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
              if (std::isnan(x)) {
                null = true;
              } else if (std::isinf(x)) {
                text = x > 0 ? "Infinity" : "-Infinity";
              } else {
                char buf[32];
                auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
                text.assign(buf, end);
              }
            } else if (auto kept = keepable(x, utf8_)) {
              text = std::move(*kept);
            } else {
              text = x;
            }
          },
          args[i].Stored());
      if (!null) pointers_[i] = text.c_str();
    }
    return {};
  }
  const char* const* Pointers() const { return pointers_.data(); }

 private:
  bool utf8_;
  std::vector<std::string> texts_;
  std::vector<const char*> pointers_;
};

void ignoreNotice(void*, const char*) {}

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(PGconn* conn, bool utf8, bool reader)
      : conn_(conn), reader_(reader), params_(utf8) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Result<void> Run(std::string_view sql, const Values& args, const RowFn* fn) override {
    auto started = std::chrono::steady_clock::now();
    auto fail = [&](Error err) -> Result<void> {
      LogFailedStatement(sql, err.message);
      return std::unexpected(std::move(err));
    };
    readRestOfStream();
    if (auto filled = params_.Fill(args); !filled) return fail(filled.error());
    PGresult* raw = nullptr;
    if (preparable(sql)) {
      auto name = prepared(sql, args.size());
      if (!name) return fail(name.error());
      if (fn != nullptr) {
        if (auto streamed = stream(*name, args.size(), *fn); !streamed)
          return fail(streamed.error());
        logIfSlow(sql, started);
        return {};
      }
      raw = PQexecPrepared(conn_, name->c_str(), static_cast<int>(args.size()), params_.Pointers(),
                           nullptr, nullptr, 0);
    } else {
      // Schema statements run once each and cannot be prepared; still one
      // statement only (libpq refuses more in a call with parameters).
      const PostgresText text = ForPostgres(sql);
      if (static_cast<size_t>(text.parameters) != args.size()) {
        return fail(parameterMismatch(text.parameters, args.size()));
      }
      raw = PQexecParams(conn_, text.text.c_str(), static_cast<int>(args.size()), nullptr,
                         params_.Pointers(), nullptr, nullptr, 0);
    }
    Result_ res(raw);
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      return fail(errorOf(res.get()));
    }
    const char* changed = PQcmdTuples(res.get());
    changes_ = changed != nullptr && *changed != '\0' ? std::atoll(changed) : 0;
    if (fn != nullptr && status == PGRES_TUPLES_OK) {
      ResultRow row(res.get());
      const int rows = PQntuples(res.get());
      for (int i = 0; i < rows; ++i) {
        row.At(i);
        (*fn)(Row(row));
      }
    }
    logIfSlow(sql, started);
    return {};
  }
  int64_t Changes() const override { return changes_; }
  Result<uint64_t> InsertReturningId(std::string_view sql, const Values& args) override {
    std::optional<uint64_t> id;
    const RowFn read = [&](const Row& row) { id = row.Id(0); };
    if (auto r = Run(std::string(sql) + " RETURNING id", args, &read); !r) {
      return std::unexpected(r.error());
    }
    if (!id) return std::unexpected(Error{Failure::Refused, "insert made no row"});
    return *id;
  }

  Result<void> Begin(Role role) override {
    // A reader's snapshot holds for its whole Read; the writer reads what
    // is committed at each statement and takes row locks where work must
    // happen once (see LockUser).
    return command(role == Role::Writer ? "BEGIN"
                                        : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  Result<void> Commit() override {
    // After a failed statement PostgreSQL answers COMMIT by rolling back:
    // that is no success.
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Rollback();
      return std::unexpected(
          Error{Failure::Refused, "the transaction was aborted by a failed statement"});
    }
    return command("COMMIT");
  }
  void Rollback() override {
    if (InTransaction()) (void)command("ROLLBACK");
  }
  bool InTransaction() const override {
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
  }
  // A statement in autocommit is its own snapshot; a reader's connection
  // refuses writes (default_transaction_read_only, openConnection).
  bool StatementIsSnapshot() const override { return reader_; }
  Result<void> Savepoint() override { return command("SAVEPOINT tw_write"); }
  Result<void> RollbackToSavepoint() override { return command("ROLLBACK TO SAVEPOINT tw_write"); }
  Result<void> ReleaseSavepoint() override { return command("RELEASE SAVEPOINT tw_write"); }

  Result<void> RunAlone(std::string_view sql) override { return command(sql); }
  // PostgreSQL keeps its own log; a clean shutdown needs nothing of us.
  Result<void> Checkpoint() override { return {}; }
  bool Reusable() const override { return PQstatus(conn_) == CONNECTION_OK; }
  const Dialect& SqlDialect() const override { return PostgresDialect(); }

  // A statement without parameters, run as written (session settings, DDL).
  Result<void> command(std::string_view sql) {
    readRestOfStream();
    Result_ res(PQexec(conn_, std::string(sql).c_str()));
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Error err = errorOf(res.get());
      LogFailedStatement(sql, err.message);
      return std::unexpected(std::move(err));
    }
    return {};
  }

 private:
  // The rows of a query one at a time (libpq's single-row mode), so that a
  // long result never sits in memory whole. The connection answers one
  // statement at a time: a statement that fn runs first reads the rest of
  // this result into memory (readRestOfStream), and the rows come from there.
  struct Stream {
    std::deque<PGresult*> buffered;
    bool finished = false;  // libpq has given every result of the statement
    ~Stream() {
      for (PGresult* r : buffered) PQclear(r);
    }
  };

  void readRestOfStream() {
    Stream* s = std::exchange(streaming_, nullptr);
    if (s == nullptr) return;
    while (!s->finished) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        s->finished = true;
      } else {
        s->buffered.push_back(r);
      }
    }
  }

  PGresult* nextResult(Stream& s) {
    if (!s.buffered.empty()) {
      PGresult* r = s.buffered.front();
      s.buffered.pop_front();
      return r;
    }
    if (s.finished) return nullptr;
    PGresult* r = PQgetResult(conn_);
    if (r == nullptr) s.finished = true;
    return r;
  }

  Result<void> stream(const std::string& name, size_t args, const RowFn& fn) {
    if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(args), params_.Pointers(),
                            nullptr, nullptr, 0) == 0) {
      return std::unexpected(errorOf(nullptr));
    }
    PQsetSingleRowMode(conn_);
    Stream s;
    streaming_ = &s;
    // Whatever ends this call (fn may throw), the connection is left idle.
    struct Idle {
      PostgresConnection& conn;
      Stream& s;
      ~Idle() {
        if (conn.streaming_ == &s) conn.readRestOfStream();
      }
    } idle{*this, s};
    std::optional<Error> failed;
    while (PGresult* r = nextResult(s)) {
      Result_ res(r);
      const ExecStatusType status = PQresultStatus(r);
      if (status == PGRES_SINGLE_TUPLE) {
        if (failed) continue;
        ResultRow row(r);
        fn(Row(row));
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
        failed = errorOf(r);
      }
    }
    changes_ = 0;
    if (failed) return std::unexpected(std::move(*failed));
    return {};
  }

  static void logIfSlow(std::string_view sql, std::chrono::steady_clock::time_point started) {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    if (took > kSlowStatement) LogSlowStatement(sql, took);
  }

  Error errorOf(PGresult* res) const {
    const char* state = res != nullptr ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    Error err{failureOf(state), trimmed(res != nullptr ? PQresultErrorMessage(res) : nullptr)};
    if (err.message.empty()) err.message = trimmed(PQerrorMessage(conn_));
    if (PQstatus(conn_) != CONNECTION_OK) err.kind = Failure::Unavailable;
    return err;
  }

  // The name of the statement prepared for this text, preparing it once.
  Result<std::string> prepared(std::string_view sql, size_t args) {
    auto found = statements_.find(std::string(sql));
    if (found == statements_.end()) {
      if (statements_.size() >= kMaxCachedStatements) {
        if (auto dropped = command("DEALLOCATE ALL"); !dropped)
          return std::unexpected(dropped.error());
        statements_.clear();
      }
      const PostgresText text = ForPostgres(sql);
      std::string name = "tw" + std::to_string(++named_);
      Result_ res(PQprepare(conn_, name.c_str(), text.text.c_str(), 0, nullptr));
      if (PQresultStatus(res.get()) != PGRES_COMMAND_OK) return std::unexpected(errorOf(res.get()));
      found =
          statements_.emplace(std::string(sql), Prepared{std::move(name), text.parameters}).first;
    }
    if (static_cast<size_t>(found->second.parameters) != args) {
      return std::unexpected(parameterMismatch(found->second.parameters, args));
    }
    return found->second.name;
  }

  static Error parameterMismatch(int wanted, size_t got) {
    return Error{Failure::Refused, "statement has " + std::to_string(wanted) + " parameters, got " +
                                       std::to_string(got)};
  }

  // Queries and row changes are prepared once and kept; PostgreSQL prepares
  // nothing else.
  static bool preparable(std::string_view sql) {
    size_t at = sql.find_first_not_of(" \t\r\n(");
    if (at == std::string_view::npos) return false;
    std::string word;
    for (; at < sql.size() && std::isalpha(static_cast<unsigned char>(sql[at])) != 0; ++at) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at])));
    }
    return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
           word == "WITH" || word == "VALUES";
  }

  struct Prepared {
    std::string name;
    int parameters = 0;
  };

  PGconn* conn_;
  bool reader_;
  Stream* streaming_ = nullptr;  // the query whose rows are being read
  int64_t changes_ = 0;
  uint64_t named_ = 0;
  TextParameters params_;
  std::unordered_map<std::string, Prepared> statements_;
};

Result<std::unique_ptr<Connection>> openConnection(const std::string& url, Role role) {
  PGconn* raw = PQconnectdb(url.c_str());
  if (raw == nullptr || PQstatus(raw) != CONNECTION_OK) {
    // libpq's message names the server, never the password.
    Error err{Failure::Unavailable,
              "Die Datenbank aus database.url ist nicht erreichbar: " +
                  trimmed(raw != nullptr ? PQerrorMessage(raw) : "out of memory")};
    PQfinish(raw);
    return std::unexpected(std::move(err));
  }
  PQsetNoticeProcessor(raw, ignoreNotice, nullptr);
  // Texts are UTF-8. A UTF8 database checks them (ill-formed bytes are
  // replaced, keepable above); an SQL_ASCII one keeps their bytes as
  // SQLite does, as long as the client's encoding is SQL_ASCII too (else
  // PostgreSQL checks them as that). Any other encoding would change the
  // bytes or refuse letters.
  const char* found = PQparameterStatus(raw, "server_encoding");
  const std::string encoding = found != nullptr ? found : "";
  if (encoding != "UTF8" && encoding != "SQL_ASCII") {
    PQfinish(raw);
    return std::unexpected(Error{
        Failure::Refused, "Die Datenbank aus database.url hat die Zeichenkodierung " + encoding +
                              "; Talerwerk braucht UTF8 (oder SQL_ASCII). Lege sie mit "
                              "ENCODING 'UTF8' an."});
  }
  auto conn = std::make_unique<PostgresConnection>(raw, encoding == "UTF8", role == Role::Reader);
  // Stored times carry their offsets; one without is UTC, as SQLite reads
  // it. Floats come in their shortest exact form. A reader refuses writes.
  std::string settings = "SET client_encoding = '" + encoding +
                         "'; SET TimeZone = 'UTC'; SET extra_float_digits = 1; "
                         "SET client_min_messages = warning; ";
  settings += role == Role::Reader ? "SET default_transaction_read_only = on"
                                   : "SET default_transaction_read_only = off";
  if (auto set = conn->command(settings); !set) return std::unexpected(set.error());
  return conn;
}

class PostgresEngine final : public Engine {
 public:
  explicit PostgresEngine(std::string url) : url_(std::move(url)) {}
  Result<std::unique_ptr<Connection>> Open(Role role) override {
    return openConnection(url_, role);
  }
  const Dialect& SqlDialect() const override { return PostgresDialect(); }

 private:
  std::string url_;
};

}  // namespace

Result<std::unique_ptr<Engine>> OpenPostgresEngine(const std::string& url) {
  auto engine = std::make_unique<PostgresEngine>(url);
  if (auto first = engine->Open(Role::Writer); !first) return std::unexpected(first.error());
  return engine;
}

}  // namespace talerwerk::db
