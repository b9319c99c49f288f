// Where the roll server keeps its wins: an SQLite file, or a PostgreSQL database shared by
// any number of servers. The server holds no state of its own beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/verify.h"

namespace nailfall::server {

// A listed win.
struct Entry {
  std::int64_t id = 0;
  Win win;
  std::string received;  // when the server took it, UTC, as 2026-12-24T11:57:02Z
};

// Which wins a page lists.
struct Query {
  std::string speed;       // "S", "M", "F", or empty for all
  bool fastest = false;    // fewest minutes first (then the earliest), else the newest first
  std::int64_t after = 0;  // the page after the entry with this id; 0 from the start
  int limit = 50;
};

// A database that cannot be reached or used.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database behind the server. Every call may be made from any thread; each throws
// StoreError when the database fails.
class Store {
 public:
  virtual ~Store() = default;
  // Lists the win with its session; none when a session with this hash is listed already.
  virtual std::optional<Entry> add(const Win& win, const std::string& hash,
                                   const std::string& session, const std::string& received) = 0;
  // Whether a session with this hash is listed.
  virtual bool has(const std::string& hash) = 0;
  virtual std::vector<Entry> list(const Query& query) = 0;
  // The session of a listed win, byte for byte.
  virtual std::optional<std::string> session(std::int64_t id) = 0;
};

// Opens the database that `where` names (a postgresql:// or postgres:// URL, else the path of
// an SQLite file, created when missing) and makes or migrates its schema. `connections`:
// how many calls may run at once.
std::unique_ptr<Store> open_store(const std::string& where, int connections);

}  // namespace nailfall::server
