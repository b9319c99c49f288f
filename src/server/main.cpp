// nailfall-roll: the shared honor roll. It lists a win only when the session posted replays
// to it, and keeps the wins in SQLite or PostgreSQL.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/common/program_place.h"
#include "server/roll_server.h"
#include "server/store.h"

namespace {

// Exit status for a command line that cannot be used; a failure to start gives 1.
constexpr int kUsage = 2;

constexpr const char* kHelp =
    R"(Usage: nailfall-roll serve --db PATH_OR_URL --listen HOST:PORT [options]

Keeps a shared honor roll of Nailfall: a win is listed only when the session file posted
replays, on this server, to that win signed on the roll.

  --db PATH_OR_URL   an SQLite file (created when missing), or a PostgreSQL database as
                     postgresql://USER@HOST/NAME (any libpq URL, its password in
                     ~/.pgpass or PGPASSFILE); the schema is made and migrated by the
                     server
  --listen HOST:PORT the address to serve on (port 0: any free one, printed)
  --web DIR          also serve the built page from DIR
  --workers N        requests handled at once (default 8)
  --rate N           requests a second from one address, on average (default 20; 0: no
                     limit); bursts of three times as many
  --replay-seconds N processor time for one replay (default 10)
  --help, --version

API: POST /api/wins (a session file as the body), GET /api/roll, GET /api/wins
(?speed=S|M|F&order=newest|fastest&after=ID), GET /api/wins/ID/session.
SIGTERM or SIGINT stops it once the requests in flight are answered.
)";

// The whole text must be the number: from_chars stops at the first character it cannot use, so for
// "80x" the end lies before the x and the result is empty. Empty text and a value too large for an
// int come back as errors.
std::optional<int> whole(std::string_view text, int least, int most) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// Returns the status so that main can report a problem and leave in one statement.
int usage(const std::string& problem) {
  std::cerr << "nailfall-roll: " << problem << "\nTry 'nailfall-roll --help'.\n";
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::cout << kHelp;
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "nailfall-roll " NAILFALL_VERSION "\n";
    return 0;
  }
  if (arguments.empty() || arguments[0] != "serve") return usage("the command is serve");
  nailfall::server::ServerOptions options;
  std::string db;
  bool listen = false;
  // Options come in pairs: the step inside the loop takes the value, so a name in last place is
  // refused before it is looked up. When an option is repeated, the last value counts.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    if (i + 1 >= arguments.size()) return usage(std::string(option) + " needs a value");
    const std::string_view value = arguments[++i];
    if (option == "--db") {
      db = value;
    } else if (option == "--listen") {
      // The last colon separates the port, because an IPv6 host has colons of its own.
      const std::size_t colon = value.rfind(':');
      const std::optional<int> port =
          colon == std::string_view::npos ? std::nullopt : whole(value.substr(colon + 1), 0, 65535);
      if (!port || colon == 0) return usage("--listen takes HOST:PORT");
      std::string host(value.substr(0, colon));
      // The brackets around an IPv6 host belong to the HOST:PORT notation; they come off here and
      // go back on when the address is printed.
      if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
      options.host = host;
      options.port = *port;
      listen = true;
    } else if (option == "--web") {
      options.web = value;
    } else if (option == "--workers") {
      const std::optional<int> n = whole(value, 1, 256);
      if (!n) return usage("--workers takes 1 to 256");
      options.workers = *n;
    } else if (option == "--rate") {
      const std::optional<int> n = whole(value, 0, 1'000'000);
      if (!n) return usage("--rate takes a whole number of requests a second");
      options.rate = *n;
      // A rate of 20 gives a burst of 60; a rate of 0 gives 0, which is not used because the limit
      // is then off.
      options.burst = 3.0 * *n;
    } else if (option == "--replay-seconds") {
      const std::optional<int> n = whole(value, 1, 3600);
      if (!n) return usage("--replay-seconds takes 1 to 3600");
      // 10 seconds of processor time allow 30 by the clock, 5 also allow 30, and 20 allow 60.
      options.replay.cpu_seconds = *n;
      // The clock's bound only catches a replay that never gets its processor time.
      options.replay.wall_seconds = std::max(30, 3 * *n);
    } else {
      return usage("unknown option " + std::string(option));
    }
  }
  if (db.empty() || !listen) return usage("serve needs --db and --listen");
  // The program that replays, beside this one in a build tree or where installing puts it.
  for (const std::filesystem::path& candidate :
       nailfall::beside_program("nailfall-roll-verify", NAILFALL_VERIFIER_DIR)) {
    if (access(candidate.c_str(), X_OK) == 0) {
      options.replay.verifier = candidate.string();
      break;
    }
  }
  if (options.replay.verifier.empty()) {
    std::cerr << "nailfall-roll: nailfall-roll-verify, which replays the sessions, is not "
                 "installed beside it\n";
    return 1;
  }

  // The stop signals are taken by one thread of their own; every other thread, and every
  // replay's process, keeps them held.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  // Has to come before the store and the server are made: a thread takes over the signal mask of
  // the one that starts it, and one with these signals open would let them end the process.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // A write to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared before the server, which is given a reference to it, so it is destroyed after the
  // server.
  std::unique_ptr<nailfall::server::Store> store;
  try {
    store = nailfall::server::open_store(db, options.workers);
  } catch (const nailfall::server::StoreError& error) {
    std::cerr << "nailfall-roll: " << error.what() << '\n';
    return 1;
  }
  nailfall::server::RollServer server(*store, options);
  std::string problem;
  // Binding apart from running lets the real port be printed before requests are served, also when
  // port 0 was asked for.
  const int port = server.bind(problem);
  if (port < 0) {
    std::cerr << "nailfall-roll: " << problem << '\n';
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::cout << "nailfall-roll: serving on http://" << (v6 ? "[" : "") << options.host
            << (v6 ? "]" : "") << ":" << port << "/" << std::endl;

  // stop makes run return in the main thread. This thread uses stops and server by reference, so
  // it has to be joined before they go out of scope.
  std::thread stopper([&] {
    int taken = 0;
    sigwait(&stops, &taken);
    server.stop();
  });
  server.run();
  // The server ended without a signal (its socket failed): the signal it waits for, held in
  // every thread, wakes its sigwait.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  std::cout << "nailfall-roll: stopped" << std::endl;
  return 0;
}
