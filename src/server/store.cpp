/*
 * Keeps listed wins in one table behind the Store interface, with one implementation over an
 * SQLite file and another over a PostgreSQL server. open_store() picks the implementation from its
 * argument, and the constructor connects and brings the schema up to date before any call can
 * arrive. Both share the same query texts and let the unique hash column decide whether a win is
 * new, so no separate check has to precede an insert. The SQLite side runs its calls one at a time
 * over a single connection and reuses prepared statements; the PostgreSQL side lends a pooled
 * connection to each call. Failures the code detects leave as StoreError.
 */
#include "server/store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace nailfall::server {
namespace {

// The schema's versions in order: each step takes a database from the version before to its
// own. Written once per dialect, for SQLite's and PostgreSQL's names of the same types.
struct Step {
  // Either text may hold several statements separated by semicolons. Both must end in the same
  // column names, since the queries below serve both databases.
  const char* sqlite;
  const char* postgres;
};
// Version n means that the first n steps have run. New steps go at the end: a database already
// past a step never runs it again, so editing an old one would leave existing databases different
// from new ones.
constexpr Step kSteps[] = {
    {"CREATE TABLE wins ("
     " id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " hash TEXT NOT NULL UNIQUE,"
     " name TEXT NOT NULL,"
     " date TEXT NOT NULL,"
     " minutes INTEGER NOT NULL,"
     " speed TEXT NOT NULL,"
     " received TEXT NOT NULL,"
     " session BLOB NOT NULL);"
     "CREATE INDEX wins_fastest ON wins (minutes, id);"
     "CREATE INDEX wins_speed ON wins (speed, id);",
     "CREATE TABLE wins ("
     " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
     " hash TEXT NOT NULL UNIQUE,"
     " name TEXT NOT NULL,"
     " date TEXT NOT NULL,"
     " minutes INTEGER NOT NULL,"
     " speed TEXT NOT NULL,"
     " received TEXT NOT NULL,"
     " session BYTEA NOT NULL);"
     "CREATE INDEX wins_fastest ON wins (minutes, id);"
     "CREATE INDEX wins_speed ON wins (speed, id);"},
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kSteps));

// The statements, with SQLite's numbered parameters; PostgreSQL's are the same with "$".
constexpr const char* kInsert =
    "INSERT INTO wins (hash, name, date, minutes, speed, received, session)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (hash) DO NOTHING RETURNING id";
constexpr const char* kHas = "SELECT 1 FROM wins WHERE hash = ?1";
constexpr const char* kSession = "SELECT session FROM wins WHERE id = ?1";
// Pages continue from an id instead of an offset, so wins arriving meanwhile don't shift them:
// after a page ending at id 41, the next takes ids below 41. The casts give PostgreSQL the
// parameter types, which the calls leave undeclared.
constexpr const char* kNewest =
    "SELECT id, name, date, minutes, speed, received FROM wins"
    " WHERE (CAST(?1 AS TEXT) = '' OR speed = CAST(?1 AS TEXT))"
    " AND (CAST(?2 AS BIGINT) = 0 OR id < CAST(?2 AS BIGINT))"
    " ORDER BY id DESC LIMIT CAST(?3 AS BIGINT)";
// Row comparison orders by minutes, then by id. After an entry with 35 minutes and id 12, the one
// with (35, 20) follows and so does (36, 3), but (35, 9) does not. An id that isn't listed makes
// the subquery NULL, which gives an empty page.
constexpr const char* kFastest =
    "SELECT id, name, date, minutes, speed, received FROM wins"
    " WHERE (CAST(?1 AS TEXT) = '' OR speed = CAST(?1 AS TEXT))"
    " AND (CAST(?2 AS BIGINT) = 0 OR (minutes, id) >"
    " (SELECT minutes, id FROM wins WHERE id = CAST(?2 AS BIGINT)))"
    " ORDER BY minutes, id LIMIT CAST(?3 AS BIGINT)";

// Turns "?1" into "$1". Every question mark is replaced, so the shared statements can't contain
// one for another purpose, such as inside a quoted string.
std::string postgres_form(const char* sql) {
  std::string text = sql;
  for (char& c : text) {
    if (c == '?') c = '$';
  }
  return text;
}

// ---- SQLite --------------------------------------------------------------------------------

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    // NOMUTEX turns off SQLite's own locking of the connection, so mutex_ must be held around its
    // use once other threads can reach the store.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle, which carries the message and has to be
      // closed. The message is copied first because closing invalidates it.
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    // Waits up to ten seconds for another process's lock before failing. Set first, so that the
    // statements below already benefit from it.
    sqlite3_busy_timeout(db_, 10'000);
    run("PRAGMA journal_mode = WAL");
    // In WAL mode, FULL syncs the log at each commit, so a committed win survives a power loss.
    run("PRAGMA synchronous = FULL");
    migrate();
  }
  ~SqliteStore() override {
    // Statements go before the connection: sqlite3_close refuses to close while any is left
    // unfinalized.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  std::optional<Entry> add(const Win& win, const std::string& hash, const std::string& session,
                           const std::string& received) override {
    std::lock_guard lock(mutex_);
    // Declared after the lock, so it is destroyed first: the statement is reset while the mutex is
    // still held.
    Statement statement(*this, kInsert);
    bind(statement, 1, hash);
    bind(statement, 2, win.name);
    bind(statement, 3, win.date);
    sqlite3_bind_int(statement.get(), 4, win.minutes);
    bind(statement, 5, win.speed);
    bind(statement, 6, received);
    // STATIC means SQLite keeps the pointer without copying. The caller's strings outlive the
    // statement, whose destructor clears the bindings.
    sqlite3_bind_blob64(statement.get(), 7, session.data(), session.size(), SQLITE_STATIC);
    // RETURNING gives a row just when the insert happened. A hash already present hits DO NOTHING,
    // which ends without a row and without an error.
    if (!statement.step()) return std::nullopt;
    return Entry{sqlite3_column_int64(statement.get(), 0), win, received};
  }

  bool has(const std::string& hash) override {
    std::lock_guard lock(mutex_);
    Statement statement(*this, kHas);
    bind(statement, 1, hash);
    return statement.step();
  }

  std::vector<Entry> list(const Query& query) override {
    std::lock_guard lock(mutex_);
    Statement statement(*this, query.fastest ? kFastest : kNewest);
    bind(statement, 1, query.speed);
    sqlite3_bind_int64(statement.get(), 2, query.after);
    sqlite3_bind_int64(statement.get(), 3, query.limit);
    std::vector<Entry> entries;
    while (statement.step()) {
      Entry entry;
      // The column numbers follow the SELECT list that kNewest and kFastest have in common; a
      // change there must be made in both queries and in both stores.
      entry.id = sqlite3_column_int64(statement.get(), 0);
      entry.win.name = column(statement, 1);
      entry.win.date = column(statement, 2);
      entry.win.minutes = sqlite3_column_int(statement.get(), 3);
      entry.win.speed = column(statement, 4);
      entry.received = column(statement, 5);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::optional<std::string> session(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    Statement statement(*this, kSession);
    sqlite3_bind_int64(statement.get(), 1, id);
    if (!statement.step()) return std::nullopt;
    // SQLite returns a null pointer for a blob of zero length. The bytes belong to the statement
    // and are copied before its reset makes them invalid.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(size));
  }

 private:
  // A prepared statement of the cache, reset when done with.
  class Statement {
   public:
    Statement(SqliteStore& store, const char* sql) : store_(store) {
      // A first use inserts a null entry, which the prepare fills through the reference. If the
      // prepare fails the entry stays null, and the next call tries again.
      sqlite3_stmt*& cached = store.statements_[sql];
      if (cached == nullptr && sqlite3_prepare_v3(store.db_, sql, -1, SQLITE_PREPARE_PERSISTENT,
                                                  &cached, nullptr) != SQLITE_OK) {
        store.fail("preparing a statement");
      }
      statement_ = cached;
    }
    ~Statement() {
      // Without the reset, a statement stopped at a row would keep its transaction open and could
      // not take new bindings.
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }
    // Whether a row came; false when done.
    bool step() {
      const int result = sqlite3_step(statement_);
      if (result == SQLITE_ROW) return true;
      if (result != SQLITE_DONE) store_.fail("running a statement");
      return false;
    }

   private:
    SqliteStore& store_;
    sqlite3_stmt* statement_ = nullptr;
  };

  // Reads the connection's latest error, so call it before any other SQLite call replaces that
  // message.
  [[noreturn]] void fail(const std::string& what) {
    throw StoreError(what + ": " + sqlite3_errmsg(db_));
  }
  // For SQL without parameters or wanted rows; sqlite3_exec runs every statement in the text,
  // which the schema steps rely on.
  void run(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "failed";
      sqlite3_free(error);
      throw StoreError(std::string("the database: ") + message);
    }
  }
  // Keeps a pointer to the text, so the string must live until the statement is reset and cleared;
  // a temporary would dangle.
  static void bind(Statement& statement, int index, const std::string& text) {
    sqlite3_bind_text64(statement.get(), index, text.data(), text.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
  }
  static std::string column(Statement& statement, int index) {
    const auto* text = sqlite3_column_text(statement.get(), index);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

  void migrate() {
    // Takes the write lock before the version is read. A second process starting on the same file
    // waits here, then finds the version already raised and runs no steps.
    run("BEGIN IMMEDIATE");
    try {
      run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      int version = 0;
      {
        // The inner block resets this read before the schema changes begin.
        Statement statement(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        if (statement.step()) version = sqlite3_column_int(statement.get(), 0);
      }
      if (version > kSchemaVersion) {
        throw StoreError("the database's schema (" + std::to_string(version) +
                         ") is newer than this server's (" + std::to_string(kSchemaVersion) + ")");
      }
      // With one step defined, a new database reads version 0, runs kSteps[0] and records 1; the
      // next start reads 1 and runs nothing.
      for (int step = version; step < kSchemaVersion; ++step) run(kSteps[step].sqlite);
      if (version < kSchemaVersion) {
        // The old row is replaced, so the table holds a single version.
        run("DELETE FROM schema_version");
        Statement statement(*this, "INSERT INTO schema_version (version) VALUES (?1)");
        sqlite3_bind_int(statement.get(), 1, kSchemaVersion);
        statement.step();
      }
      run("COMMIT");
    } catch (...) {
      // Calls SQLite directly and ignores the result, so a failing rollback can't replace the
      // exception being passed on.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Guards db_ and statements_.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // The keys are views that don't own their text, so statements must come from string literals or
  // other text that outlives the store.
  std::map<std::string_view, sqlite3_stmt*> statements_;
};

// ---- PostgreSQL ----------------------------------------------------------------------------

// A result freed when it goes.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  // PQclear accepts null, which libpq returns when it runs out of memory.
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

// Queries run outside the mutex, which covers just the list of free connections. As many calls run
// at once as there are connections; further ones wait for a lease.
class PostgresStore final : public Store {
 public:
  // Needs at least one connection: migrate() leases one and would wait forever on an empty pool.
  PostgresStore(const std::string& url, int connections) {
    for (int i = 0; i < connections; ++i) {
      PGconn* connection = PQconnectdb(url.c_str());
      // PQconnectdb gives an object even when connecting fails; it holds the message and must
      // still be finished.
      if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw StoreError("cannot reach the PostgreSQL database: " + first_line(message));
      }
      free_.push_back(connection);
    }
    // free_ shrinks while connections are lent out, so this full copy is what the destructor
    // closes.
    all_ = free_;
    migrate();
  }
  ~PostgresStore() override {
    for (PGconn* connection : all_) PQfinish(connection);
  }

  std::optional<Entry> add(const Win& win, const std::string& hash, const std::string& session,
                           const std::string& received) override {
    const std::string minutes = std::to_string(win.minutes);
    const char* values[] = {hash.c_str(),      win.name.c_str(), win.date.c_str(), minutes.c_str(),
                            win.speed.c_str(), received.c_str(), session.data()};
    // Lengths count just for binary parameters. The six texts end at their terminating zero, while
    // the session, marked binary by the 1 below, may contain zero bytes and needs its size.
    const int lengths[] = {0, 0, 0, 0, 0, 0, static_cast<int>(session.size())};
    const int formats[] = {0, 0, 0, 0, 0, 0, 1};
    Lease lease(*this);
    Result result(execute(lease, insert_, 7, values, lengths, formats, 0));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return Entry{std::atoll(PQgetvalue(result.get(), 0, 0)), win, received};
  }

  bool has(const std::string& hash) override {
    const char* values[] = {hash.c_str()};
    Lease lease(*this);
    Result result(execute(lease, has_, 1, values, nullptr, nullptr, 0));
    return PQntuples(result.get()) > 0;
  }

  std::vector<Entry> list(const Query& query) override {
    const std::string after = std::to_string(query.after);
    const std::string limit = std::to_string(query.limit);
    const char* values[] = {query.speed.c_str(), after.c_str(), limit.c_str()};
    Lease lease(*this);
    Result result(
        execute(lease, query.fastest ? fastest_ : newest_, 3, values, nullptr, nullptr, 0));
    std::vector<Entry> entries;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      Entry entry;
      entry.id = std::atoll(PQgetvalue(result.get(), row, 0));
      entry.win.name = PQgetvalue(result.get(), row, 1);
      entry.win.date = PQgetvalue(result.get(), row, 2);
      entry.win.minutes = std::atoi(PQgetvalue(result.get(), row, 3));
      entry.win.speed = PQgetvalue(result.get(), row, 4);
      entry.received = PQgetvalue(result.get(), row, 5);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::optional<std::string> session(std::int64_t id) override {
    const std::string key = std::to_string(id);
    const char* values[] = {key.c_str()};
    Lease lease(*this);
    // The final 1 asks for a binary result: the session arrives as raw bytes instead of escaped
    // text, and its length comes from PQgetlength.
    Result result(execute(lease, session_, 1, values, nullptr, nullptr, 1));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return std::string(PQgetvalue(result.get(), 0, 0),
                       static_cast<std::size_t>(PQgetlength(result.get(), 0, 0)));
  }

 private:
  // A connection of the pool, for one call.
  class Lease {
   public:
    explicit Lease(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store.mutex_);
      // Waiting releases the mutex, so other calls can return connections. The condition is
      // checked again on waking, because another call may have taken the connection first.
      store.returned_.wait(lock, [&] { return !store.free_.empty(); });
      connection_ = store.free_.back();
      store.free_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard lock(store_.mutex_);
        store_.free_.push_back(connection_);
      }
      // One connection came back, so one waiter is woken, after the mutex is released so that it
      // needn't block on it again.
      store_.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return connection_; }

   private:
    PostgresStore& store_;
    PGconn* connection_ = nullptr;
  };

  // Without a newline, find gives npos and substr keeps the whole text.
  static std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

  // Runs a statement with its parameters bound; a connection that broke is reset and the
  // statement tried once more.
  PGresult* execute(Lease& lease, const std::string& sql, int count, const char* const* values,
                    const int* lengths, const int* formats, int result_format) {
    for (int attempt = 0;; ++attempt) {
      PGresult* result = PQexecParams(lease.get(), sql.c_str(), count, nullptr, values, lengths,
                                      formats, result_format);
      const ExecStatusType status = PQresultStatus(result);
      // The caller owns the returned result and wraps it in a Result to free it.
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;
      const std::string message = first_line(PQresultErrorMessage(result));
      PQclear(result);
      // An SQL error on a working connection throws at once. Just a broken connection on attempt 0
      // leads to a second try, and a failure on attempt 1 throws.
      if (attempt == 0 && PQstatus(lease.get()) == CONNECTION_BAD) {
        PQreset(lease.get());
        continue;
      }
      throw StoreError("the PostgreSQL database: " + message);
    }
  }

  // PQexec accepts several statements in one text, as the schema steps need, but takes no
  // parameters.
  void run(PGconn* connection, const char* sql) {
    Result result(PQexec(connection, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw StoreError("the PostgreSQL database: " +
                       first_line(PQresultErrorMessage(result.get())));
    }
  }

  void migrate() {
    Lease lease(*this);
    PGconn* connection = lease.get();
    // Servers that start together migrate one after another.
    run(connection, "BEGIN");
    try {
      // The lock ends by itself with the transaction, on commit or rollback. It comes before the
      // CREATE because simultaneous creations can collide despite IF NOT EXISTS. The number has to
      // be the same in every server.
      run(connection, "SELECT pg_advisory_xact_lock(7412190523)");
      run(connection, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      Result found(PQexec(connection, "SELECT COALESCE(MAX(version), 0) FROM schema_version"));
      if (PQresultStatus(found.get()) != PGRES_TUPLES_OK) {
        throw StoreError("the PostgreSQL database: " +
                         first_line(PQresultErrorMessage(found.get())));
      }
      // MAX without grouping always yields one row, and COALESCE makes it 0 for an empty table, so
      // there is a value to read.
      const int version = std::atoi(PQgetvalue(found.get(), 0, 0));
      if (version > kSchemaVersion) {
        throw StoreError("the database's schema (" + std::to_string(version) +
                         ") is newer than this server's (" + std::to_string(kSchemaVersion) + ")");
      }
      for (int step = version; step < kSchemaVersion; ++step)
        run(connection, kSteps[step].postgres);
      if (version < kSchemaVersion) {
        run(connection, "DELETE FROM schema_version");
        const std::string value = std::to_string(kSchemaVersion);
        const char* values[] = {value.c_str()};
        Result(execute(lease, "INSERT INTO schema_version (version) VALUES ($1)", 1, values,
                       nullptr, nullptr, 0));
      }
      run(connection, "COMMIT");
    } catch (...) {
      PQclear(PQexec(connection, "ROLLBACK"));
      throw;
    }
  }

  const std::string insert_ = postgres_form(kInsert);
  const std::string has_ = postgres_form(kHas);
  const std::string session_ = postgres_form(kSession);
  const std::string newest_ = postgres_form(kNewest);
  const std::string fastest_ = postgres_form(kFastest);
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> free_;
  // Owns the connections; unchanged after construction, so it needs no lock.
  std::vector<PGconn*> all_;
};

}  // namespace

// Text without either URL prefix is taken as a file path. There `connections` has no effect, as
// SqliteStore uses a single connection.
std::unique_ptr<Store> open_store(const std::string& where, int connections) {
  if (where.starts_with("postgresql://") || where.starts_with("postgres://")) {
    // A password in the URL (user:password@ or ?password=) would stand in the process list
    // for every user to read. The database library reads the URL as it will connect.
    char* fault = nullptr;
    // Fills in just the options the URL spells out and leaves the others null, so a password kept
    // in a password file or the environment isn't counted here.
    PQconninfoOption* options = PQconninfoParse(where.c_str(), &fault);
    if (options == nullptr) {
      const std::string why = fault != nullptr ? fault : "out of memory";
      PQfreemem(fault);
      throw StoreError("the database URL cannot be read: " + why);
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      // An empty password passes, since it reveals nothing.
      password |= std::string_view(option->keyword) == "password" && option->val != nullptr &&
                  *option->val != '\0';
    }
    // Freed before the throw, which is why the finding is kept in a flag.
    PQconninfoFree(options);
    if (password) {
      throw StoreError(
          "the database URL holds a password: put it in ~/.pgpass or the file that PGPASSFILE "
          "names instead, where only the server's user reads it");
    }
    return std::make_unique<PostgresStore>(where, connections);
  }
  return std::make_unique<SqliteStore>(where);
}

}  // namespace nailfall::server
