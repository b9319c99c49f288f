// The roll server's HTTP side: the API over the store, the built page beside it, and the
// limits that keep any one client from taking the server.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/store.h"
#include "server/verify.h"

namespace nailfall::server {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;    // 0: any free port
  std::string web;    // the folder of the built page, or empty
  int workers = 8;    // requests handled at once
  int queued = 64;    // connections accepted beyond those, waiting for a worker
  double rate = 20;   // requests a second from one address, on average
  double burst = 60;  // requests from one address at once
  std::size_t largest_body = std::size_t{8} << 20;
  int timeout_seconds = 10;  // to read a request or write a response; a connection's idle time
  ReplayLimits replay;
};

class RollServer {
 public:
  RollServer(Store& store, const ServerOptions& options);
  ~RollServer();
  RollServer(const RollServer&) = delete;
  RollServer& operator=(const RollServer&) = delete;

  // Binds the address; the port bound, or -1 with `error` set.
  int bind(std::string& error);
  // Serves until stop(); the requests taken by then are answered first.
  void run();
  // Stops taking requests; may be called from any thread.
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The SHA-256 of the bytes, in hexadecimal: a session's identity in the roll.
std::string content_hash(const std::string& bytes);

// The answer to a request: its status and its JSON body.
struct Answer {
  int status = 200;
  std::string body;
};
// How a posted session is replayed (verify_in_child, or verify_session in process).
using Verifier = std::function<Verdict(std::string_view)>;
// The answer to POST /api/wins with this body: 201 and the entry listed, or 409, 413, 422 or
// 503 and {"error": "..."}. Throws StoreError when the database fails.
Answer post_win(Store& store, const std::string& body, std::size_t largest_body,
                const Verifier& verify);

}  // namespace nailfall::server
