/*
 * Serves the roll over HTTP: takes in a session, has it replayed, stores the win it proves, and
 * gives out lists of wins and the stored sessions. A request first passes the pre-routing handler,
 * which can end it, and then reaches a handler in Parts; that one calls the store through
 * with_store, so a failing database becomes a 503. The handlers run on BoundedPool's threads at
 * the same time, which is why the rate buckets sit behind a mutex. The calls go constructor, bind,
 * run; stop comes from another thread and makes run return.
 */
#include "server/roll_server.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace nailfall::server {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Workers that take connections from a queue of bounded length: when it is full, the server
// takes no more connections until a worker is free, and the system's backlog holds the rest.
class BoundedPool final : public httplib::TaskQueue {
 public:
  // The threads start in the constructor's body, when every member, shutdown_ too, has its value.
  // The bound counts waiting jobs, not running ones: 8 workers and 16 queued hold 24 connections
  // in all.
  BoundedPool(int workers, int queued) : most_(static_cast<std::size_t>(queued)) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  // Blocks the thread that accepts connections while the queue is full, which is what holds new
  // ones back; shutdown ends the wait too. The lock is released before the wake-up so that the
  // worker finds it free.
  void enqueue(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < most_ || shutdown_; });
    jobs_.push_back(std::move(job));
    lock.unlock();
    ready_.notify_one();
  }
  void shutdown() override {
    {
      // Set under the lock, or a worker between its check and its sleep would miss the wake-up.
      // The lock is given back before the joins, because the workers need it to finish.
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        // Connections already taken are served before the pool ends.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      // Runs outside the lock, so the workers can serve at the same time.
      job();
    }
  }

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool shutdown_ = false;
};

// Requests from each client address, as a bucket of tokens that fills at `rate` a second up
// to `burst`.
class RateLimit {
 public:
  RateLimit(double rate, double burst) : rate_(rate), burst_(burst) {}
  // Whether a request from the address may go on now.
  bool take(const std::string& address) {
    if (rate_ <= 0) return true;
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100'000) forget_full(now);
    // A new address starts with a full bucket; a known one keeps its own.
    auto [bucket, added] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& b = bucket->second;
    // The tokens gained since the last request are added now, with no timer: at rate 20 and burst
    // 60 an empty bucket has one after 0.05 seconds and is full after 3.
    b.tokens = std::min(burst_, b.tokens + seconds(now - b.time) * rate_);
    // Moved on a refusal too, since the time up to now is already paid out in tokens.
    b.time = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point time;
  };
  static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  // Drops the addresses whose bucket has filled again: they are as if never seen.
  void forget_full(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& item) {
      return item.second.tokens + seconds(now - item.second.time) * rate_ >= burst_;
    });
  }

  double rate_;
  double burst_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

// The time now in UTC, as 2026-12-24T11:57:02Z.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// An empty speed becomes null. The id is read back by post for the Location header.
Json entry_json(const Entry& entry) {
  return Json{{"id", entry.id},
              {"name", entry.win.name},
              {"date", entry.win.date},
              {"minutes", entry.win.minutes},
              {"speed", entry.win.speed.empty() ? Json(nullptr) : Json(entry.win.speed)},
              {"received", entry.received},
              {"session", "/api/wins/" + std::to_string(entry.id) + "/session"}};
}

Json entries_json(const std::vector<Entry>& entries) {
  Json list = Json::array();
  for (const Entry& entry : entries) list.push_back(entry_json(entry));
  return list;
}

// Bytes that are not UTF-8 are replaced; by default dump would throw on them.
void send_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  // Names are text, whatever they hold: JSON escapes it, and nothing served reads as markup.
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void send_error(httplib::Response& response, int status, const std::string& message) {
  send_json(response, status, Json{{"error", message}});
}

// A whole positive number of at most 18 digits.
std::optional<std::int64_t> positive(const std::string& text) {
  // With 18 digits the value stays below 10^18 and cannot overflow 64 bits, so the loop needs no
  // check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::string content_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// Goes from the cheap checks to the costly ones: size, hash, replay, storing. A session whose hash
// the store already has is refused without a replay.
Answer post_win(Store& store, const std::string& body, std::size_t largest_body,
                const Verifier& verify) {
  const auto refusal = [](int status, const std::string& message) {
    return Answer{status,
                  Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace)};
  };
  if (body.size() > largest_body) {
    return refusal(413, "a session is at most " + std::to_string(largest_body >> 20) + " MiB");
  }
  const std::string hash = content_hash(body);
  if (store.has(hash)) return refusal(409, "this session is listed already");
  const Verdict verdict = verify(body);
  if (!verdict.win) return refusal(verdict.unavailable ? 503 : 422, verdict.error);
  // The same session may have been added by another worker during the replay, so an empty result
  // is answered like a hit in the first lookup.
  const std::optional<Entry> entry = store.add(*verdict.win, hash, body, utc_now());
  if (!entry) return refusal(409, "this session is listed already");
  return Answer{201, entry_json(*entry).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The handlers capture this object's address, so it has to stay in place; RollServer keeps it
// behind a pointer. The store is only referred to and must outlive it, while the options are a
// copy.
struct RollServer::Parts {
  Parts(Store& s, const ServerOptions& o) : store(s), options(o), limit(o.rate, o.burst) {}

  Store& store;
  ServerOptions options;
  RateLimit limit;
  httplib::Server http;

  // Runs a call on the store; a database that fails is a 503, logged.
  template <typename Call>
  void with_store(httplib::Response& response, const Call& call) {
    // The error's own text goes to the log; the client gets a fixed sentence.
    try {
      call();
    } catch (const StoreError& error) {
      std::cerr << "nailfall-roll: " << error.what() << '\n';
      send_error(response, 503, "the roll's database is not available now");
    }
  }

  void post(const httplib::Request& request, httplib::Response& response) {
    with_store(response, [&] {
      const Answer answer =
          post_win(store, request.body, options.largest_body,
                   [this](std::string_view text) { return verify_in_child(text, options.replay); });
      response.status = answer.status;
      if (answer.status == 201) {
        // post_win returns just a status and a text, so the new id is parsed out of that text.
        response.set_header(
            "Location",
            "/api/wins/" + std::to_string(Json::parse(answer.body)["id"].get<long long>()));
      }
      response.set_content(answer.body, "application/json; charset=utf-8");
    });
  }

  void get_roll(httplib::Response& response) {
    with_store(response, [&] {
      Query query;
      query.limit = 6;
      send_json(response, 200, Json{{"entries", entries_json(store.list(query))}});
    });
  }

  // The parameters are checked before the store is asked, so a wrong one is a 400 even while the
  // database fails. A missing speed or order arrives as an empty string and is accepted.
  void get_wins(const httplib::Request& request, httplib::Response& response) {
    Query query;
    const std::string speed = request.get_param_value("speed");
    if (!speed.empty() && speed != "S" && speed != "M" && speed != "F") {
      send_error(response, 400, "speed is S, M or F");
      return;
    }
    query.speed = speed;
    const std::string order = request.get_param_value("order");
    if (!order.empty() && order != "newest" && order != "fastest") {
      send_error(response, 400, "order is newest or fastest");
      return;
    }
    query.fastest = order == "fastest";
    if (request.has_param("after")) {
      const std::optional<std::int64_t> after = positive(request.get_param_value("after"));
      if (!after) {
        send_error(response, 400, "after is the id of an entry");
        return;
      }
      query.after = *after;
    }
    with_store(response, [&] {
      const std::vector<Entry> entries = store.list(query);
      Json body{{"entries", entries_json(entries)}, {"next", nullptr}};
      // A full page may have more behind it, so its last id is offered as the next after. With a
      // limit of 50 and 100 entries the second page still offers one, and the third is empty with
      // a null next.
      if (entries.size() == static_cast<std::size_t>(query.limit)) body["next"] = entries.back().id;
      send_json(response, 200, body);
    });
  }

  void get_session(const httplib::Request& request, httplib::Response& response) {
    // The route lets digits of any length through; 0 and numbers over 18 digits end as an unknown
    // id does.
    const std::optional<std::int64_t> id = positive(request.matches[1]);
    if (!id) {
      send_error(response, 404, "no such entry");
      return;
    }
    with_store(response, [&] {
      const std::optional<std::string> session = store.session(*id);
      if (!session) {
        send_error(response, 404, "no such entry");
        return;
      }
      response.set_header("Content-Disposition",
                          "attachment; filename=\"nailfall-" + std::to_string(*id) + ".session\"");
      response.set_content(*session, "text/plain; charset=us-ascii");
    });
  }

  void routes() {
    // The library owns the pool and deletes it when it stops listening.
    http.new_task_queue = [this] { return new BoundedPool(options.workers, options.queued); };
    http.set_payload_max_length(options.largest_body);
    http.set_read_timeout(options.timeout_seconds, 0);
    http.set_write_timeout(options.timeout_seconds, 0);
    http.set_keep_alive_timeout(options.timeout_seconds);
    http.set_keep_alive_max_count(100);
    // A response's head and body go out at once, not held back for the client's ack.
    http.set_tcp_nodelay(true);
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    http.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
      // Comes first, so a request refused further down has cost a token too.
      if (!limit.take(request.remote_addr)) {
        response.set_header("Retry-After", "1");
        send_error(response, 429, "too many requests from this address");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (request.headers.size() > 64) {
        send_error(response, 431, "too many header lines");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A form's body would be parsed as fields (and bounded far below a session's size).
      if (request.method == "POST" && request.get_header_value("Content-Type")
                                          .starts_with("application/x-www-form-urlencoded")) {
        send_error(response, 415, "a session is sent as text/plain or application/octet-stream");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      // Answers filled by send_error keep their text; those that arrive empty are refusals made by
      // the library itself.
      if (!response.body.empty()) return;
      const char* message = response.status == 413   ? "a session is at most 8 MiB"
                            : response.status == 404 ? "not found"
                                                     : "the request was refused";
      send_error(response, response.status, message);
    });
    http.Post("/api/wins", [this](const httplib::Request& request, httplib::Response& response) {
      post(request, response);
    });
    http.Get("/api/roll",
             [this](const httplib::Request&, httplib::Response& response) { get_roll(response); });
    http.Get("/api/wins", [this](const httplib::Request& request, httplib::Response& response) {
      get_wins(request, response);
    });
    http.Get(R"(/api/wins/([0-9]+)/session)",
             [this](const httplib::Request& request, httplib::Response& response) {
               get_session(request, response);
             });
  }
};

RollServer::RollServer(Store& store, const ServerOptions& options)
    : parts_(std::make_unique<Parts>(store, options)) {
  parts_->routes();
}

RollServer::~RollServer() = default;

int RollServer::bind(std::string& error) {
  const ServerOptions& options = parts_->options;
  if (!options.web.empty() && !parts_->http.set_mount_point("/", options.web)) {
    error = "no folder " + options.web + " to serve";
    return -1;
  }
  int port = options.port;
  // Port 0 lets the system choose; the library returns the chosen port, or a negative number on
  // failure.
  if (port == 0) {
    port = parts_->http.bind_to_any_port(options.host);
  } else if (!parts_->http.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) error = "cannot listen on " + options.host + ":" + std::to_string(options.port);
  return port;
}

// Blocks until stop is called or the socket fails; bind has to have succeeded before.
void RollServer::run() {
  parts_->http.listen_after_bind();
}

// 500 rounds of 10 ms bound the wait at about 5 seconds, so this goes on even when the server
// never runs or has already ended.
void RollServer::stop() {
  // A stop that comes as the server starts waits for it to listen, so that it is not lost.
  for (int i = 0; i < 500 && !parts_->http.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  parts_->http.stop();
}

}  // namespace nailfall::server
