// The built roll server against a real SQLite file and a real PostgreSQL cluster: wins
// listed, every session that proves none refused with the roll unchanged, duplicates, a
// restart, a stop with requests in flight, and load from several clients on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "server/roll_fixture.h"
#include "support/temp_dir.h"

namespace nailfall::testing {
namespace {

using Json = nlohmann::json;

// Won sessions of distinct names, recorded once for every test of the process.
const std::vector<std::string>& wins() {
  static const std::vector<std::string> sessions = [] {
    std::vector<std::string> made;
    for (int i = 0; i < 60; ++i) made.push_back(recorded_session("PLAYER " + std::to_string(i)));
    return made;
  }();
  return sessions;
}

PostgresCluster& cluster() {
  static PostgresCluster postgres;
  return postgres;
}

httplib::Result post(httplib::Client& client, const std::string& body) {
  return client.Post("/api/wins", body, "text/plain");
}

Json json_of(const httplib::Result& result) {
  return result ? Json::parse(result->body, nullptr, false) : Json();
}

// Every entry listed, page by page, newest first.
std::vector<Json> every_entry(httplib::Client& client) {
  std::vector<Json> all;
  std::string path = "/api/wins";
  for (int page = 0; page < 100; ++page) {
    const httplib::Result result = client.Get(path);
    if (!result || result->status != 200) {
      ADD_FAILURE() << "cannot list " << path;
      break;
    }
    const Json body = Json::parse(result->body);
    for (const Json& entry : body["entries"]) all.push_back(entry);
    if (body["next"].is_null()) break;
    path = "/api/wins?after=" + std::to_string(body["next"].get<long long>());
  }
  return all;
}

class RollServer : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "postgresql" && !cluster().problem().empty()) {
      GTEST_SKIP() << cluster().problem();
    }
    db_ = GetParam() == "sqlite" ? (dir_.path() / "roll.db").string() : cluster().new_database();
  }

  std::unique_ptr<httplib::Client> client(const RollProcess& server) {
    auto made = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    made->set_read_timeout(60, 0);
    return made;
  }

  TempDir dir_;
  std::string db_;
};

TEST_P(RollServer, ListsWinsNewestFirstAndRefusesEverySessionThatProvesNone) {
  // A win recorded where the roll already held an entry proves the same on the server.
  const std::string earlier = std::string("EARLIER     12-01-2026  ") + std::string(120, '\0');
  const std::string first = recorded_session("Ann Lee", earlier);
  const std::string second = recorded_session("<<b>Bo&b\"");
  RollProcess server(db_, "--rate 0");
  auto http = client(server);

  const httplib::Result accepted = post(*http, first);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->status, 201) << accepted->body;
  const Json entry = json_of(accepted);
  EXPECT_EQ(entry["name"], "Ann Lee");
  EXPECT_EQ(entry["date"], "12-22-2026");
  EXPECT_EQ(entry["speed"], "F");
  EXPECT_TRUE(entry["minutes"].is_number_integer());
  EXPECT_EQ(entry["received"].get<std::string>().size(), 20u);
  const httplib::Result also = post(*http, second);
  ASSERT_TRUE(also);
  ASSERT_EQ(also->status, 201) << also->body;
  // A name is text, whatever it holds.
  EXPECT_EQ(json_of(also)["name"], "<b>Bo&b\"");
  EXPECT_EQ(also->get_header_value("Content-Type"), "application/json; charset=utf-8");

  const httplib::Result roll = http->Get("/api/roll");
  ASSERT_TRUE(roll);
  const Json listed = json_of(roll)["entries"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "<b>Bo&b\"");
  EXPECT_EQ(listed[1], entry);
  const httplib::Result stored =
      http->Get("/api/wins/" + std::to_string(entry["id"].get<long long>()) + "/session");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_TRUE(stored->body == first) << "the stored session differs from the one posted";

  std::string key_changed = first;
  const std::size_t speed_key = key_changed.find(" \"F\" ");
  ASSERT_NE(speed_key, std::string::npos);
  key_changed.replace(speed_key + 2, 1, "S");
  std::string with_nul = first;
  with_nul.insert(first.size() / 2, std::string(3, '\0'));
  std::string old_version = first;
  old_version.replace(0, 18, "nailfall session 1");
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;  // a part of the error
  };
  const std::vector<Case> refused = {
      {"a lost game", recorded_session(""), 422, "without a win signed"},
      {"a key changed", key_changed, 422, ": the picture differs from the recorded one"},
      {"cut short", first.substr(0, first.size() / 2), 422, "cut short"},
      {"junk", "hello, roll\n", 422, "line 1: not a session file of this program"},
      {"NUL bytes", with_nul, 422, "line "},
      {"nothing", "", 422, "line 1: the file is empty"},
      {"the version before", old_version, 422, "line 1: a session of the version before"},
      {"9 MiB", std::string(9u << 20, 'x'), 413, "at most 8 MiB"},
      {"the same win again", first, 409, "listed already"},
  };
  for (const Case& c : refused) {
    const httplib::Result result = post(*http, c.body);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body;
    const Json body = json_of(result);
    ASSERT_TRUE(body.contains("error")) << c.what << ": " << result->body;
    const std::string error = body["error"];
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(json_of(http->Get("/api/roll"))["entries"], listed) << c.what;
  }

  // Pages of the whole roll, by speed, order and start.
  const long long newest = listed[0]["id"];
  EXPECT_EQ(json_of(http->Get("/api/wins?speed=F&order=newest"))["entries"], listed);
  EXPECT_EQ(json_of(http->Get("/api/wins?speed=S"))["entries"], Json::array());
  EXPECT_EQ(json_of(http->Get("/api/wins?after=" + std::to_string(newest)))["entries"],
            Json::array({entry}));
  EXPECT_EQ(json_of(http->Get("/api/wins?order=fastest"))["entries"].size(), 2u);
  for (const char* bad : {"/api/wins?speed=X", "/api/wins?order=slowest", "/api/wins?after=-1",
                          "/api/wins?after=one"}) {
    const httplib::Result result = http->Get(bad);
    ASSERT_TRUE(result) << bad;
    EXPECT_EQ(result->status, 400) << bad;
  }
  const httplib::Result missing = http->Get("/api/wins/999999/session");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(server.stop(), 0);
}

TEST_P(RollServer, AStopAnswersTheRequestsInFlightAndARestartKeepsEveryListedWin) {
  std::map<long long, std::string> answered;  // id -> the session posted
  std::atomic<int> created = 0;
  std::atomic<int> wrong = 0;
  std::mutex mutex;
  {
    RollProcess server(db_);
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(60, 0);
        for (int i = 0; i < 5; ++i) {
          const std::string& session = wins()[static_cast<std::size_t>(c * 5 + i)];
          const httplib::Result result = post(http, session);
          if (!result) continue;  // refused once the server stopped listening
          if (result->status != 201) {
            ++wrong;
            continue;
          }
          std::lock_guard lock(mutex);
          answered[json_of(result)["id"].get<long long>()] = session;
          ++created;
        }
      });
    }
    while (created < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server.stop(), 0) << server.output();
    for (std::thread& t : clients) t.join();
  }
  EXPECT_EQ(wrong, 0);
  ASSERT_GE(answered.size(), 4u);

  RollProcess again(db_);
  auto http = client(again);
  const std::vector<Json> listed = every_entry(*http);
  std::set<long long> ids;
  for (const Json& entry : listed) ids.insert(entry["id"].get<long long>());
  EXPECT_EQ(ids.size(), listed.size()) << "an entry listed twice";
  for (const auto& [id, session] : answered) {
    EXPECT_TRUE(ids.contains(id)) << "entry " << id << " answered 201 is lost";
    const httplib::Result stored = http->Get("/api/wins/" + std::to_string(id) + "/session");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->body == session) << "entry " << id;
  }
  const Json roll = json_of(http->Get("/api/roll"))["entries"];
  EXPECT_EQ(roll.size(), std::min<std::size_t>(6, listed.size()));
}

TEST_P(RollServer, TakesFortyWinsFromEightClientsThenAThousandMixedRequestsWithoutAnError) {
  RollProcess server(db_, "--rate 0 --workers 8");
  std::atomic<int> errors = 0;
  std::mutex mutex;
  std::string first_error;
  const auto fail = [&](const std::string& what) {
    ++errors;
    std::lock_guard lock(mutex);
    if (first_error.empty()) first_error = what;
  };
  const auto clients = [&](const std::function<void(httplib::Client&, int)>& work) {
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(60, 0);
        work(http, c);
      });
    }
    for (std::thread& t : threads) t.join();
  };
  const auto expect = [&](const httplib::Result& result, int status, const std::string& what) {
    if (!result) return fail(what + ": no answer");
    if (result->status != status) {
      fail(what + ": " + std::to_string(result->status) + " " + result->body);
    }
  };

  clients([&](httplib::Client& http, int c) {
    for (int i = 0; i < 5; ++i) {
      expect(post(http, wins()[static_cast<std::size_t>(c * 5 + i)]), 201, "a first win");
    }
  });
  std::atomic<int> next_win = 40;
  clients([&](httplib::Client& http, int c) {
    for (int i = 0; i < 125; ++i) {
      switch ((c + i) % 8) {
        case 0: {
          // A write: a new win while there are, else one listed already.
          const int n = next_win++;
          if (n < 60) {
            expect(post(http, wins()[static_cast<std::size_t>(n)]), 201, "a new win");
          } else {
            expect(post(http, wins()[static_cast<std::size_t>(n % 40)]), 409, "a win again");
          }
          break;
        }
        case 1:
          expect(http.Get("/api/wins/" + std::to_string(1 + (c * 7 + i) % 40) + "/session"), 200,
                 "a session");
          break;
        case 2:
          expect(http.Get("/api/wins?order=fastest&speed=F"), 200, "the fastest");
          break;
        default:
          expect(http.Get("/api/roll"), 200, "the roll");
          break;
      }
    }
  });
  EXPECT_EQ(errors, 0) << first_error;

  auto http = client(server);
  const std::vector<Json> listed = every_entry(*http);
  std::set<long long> ids;
  std::set<std::string> sessions;
  for (const Json& entry : listed) {
    ids.insert(entry["id"].get<long long>());
    const httplib::Result stored = http->Get(entry["session"].get<std::string>());
    ASSERT_TRUE(stored);
    sessions.insert(stored->body);
  }
  EXPECT_EQ(listed.size(), 60u);
  EXPECT_EQ(ids.size(), listed.size()) << "an entry listed twice";
  EXPECT_EQ(sessions, std::set<std::string>(wins().begin(), wins().end()));
  EXPECT_EQ(server.stop(), 0);
}

TEST_P(RollServer, TheProgramSendsAWinAndPrintsTheEntryOrTheRefusal) {
  TempDir here;
  write_file("won.session", wins()[0]);
  RollProcess server(db_);
  const std::string send =
      std::string(NAILFALL_BINARY) +
      " --send-win won.session --to http://127.0.0.1:" + std::to_string(server.port()) + "/ 2>&1";
  for (const auto& [status, printed] :
       {std::pair{0, "Listed on the shared roll as entry 1: PLAYER 0, 12-22-2026, "},
        std::pair{1,
                  "nailfall: the roll server refused won.session (409): this session is "
                  "listed already"}}) {
    std::FILE* program = popen(send.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, program)) output += buffer;
    const int exit = pclose(program);
    EXPECT_EQ(WEXITSTATUS(exit), status) << output;
    EXPECT_TRUE(output.starts_with(printed)) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, RollServer, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(RollServerLimits, RequestsBeyondAnAddressesRateAreRefusedUntilItsBucketFills) {
  TempDir dir;
  RollProcess server((dir.path() / "roll.db").string(), "--rate 2");
  httplib::Client http("127.0.0.1", server.port());
  int refused = 0;
  int served = 0;
  for (int i = 0; i < 20; ++i) {
    const httplib::Result result = http.Get("/api/roll");
    ASSERT_TRUE(result);
    if (result->status == 429) {
      ++refused;
      EXPECT_EQ(result->get_header_value("Retry-After"), "1");
    } else {
      EXPECT_EQ(result->status, 200);
      ++served;
    }
  }
  // A burst of three times the rate, then a few more as the bucket fills meanwhile.
  EXPECT_GE(served, 6);
  EXPECT_LT(served, 12);
  EXPECT_GT(refused, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const httplib::Result later = http.Get("/api/roll");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
}

TEST(RollServerLimits, AReplayThatWouldRunOnIsStoppedAtItsProcessorTime) {
  // The game looks for the key that launches the first ball a billion times over.
  std::string spinning;
  std::size_t polls = 0;
  for (std::size_t at = 0, end; (end = wins()[0].find('\n', at)) != std::string::npos;
       at = end + 1) {
    const std::string line = wins()[0].substr(at, end - at);
    if (line.starts_with("poll ") && ++polls == 3) {
      spinning += "poll x1000000000\nend 0 00000000\n";
      break;
    }
    spinning += line + "\n";
  }
  ASSERT_EQ(polls, 3u);
  TempDir dir;
  RollProcess server((dir.path() / "roll.db").string(), "--rate 0 --replay-seconds 1");
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(60, 0);
  const httplib::Result result = post(http, spinning);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 422);
  EXPECT_EQ(json_of(result)["error"], "the replay took more than 1 s of processor time");
  EXPECT_EQ(json_of(http.Get("/api/roll"))["entries"], Json::array());
}

TEST(RollServerLimits, ADatabaseUrlHoldingAPasswordIsRefused) {
  for (const char* url : {"postgresql://roll:secret@localhost/roll",
                          "postgresql://roll@localhost/roll?password=secret"}) {
    SCOPED_TRACE(url);
    const std::string start =
        std::string(NAILFALL_ROLL_BINARY) + " serve --db '" + url + "' --listen 127.0.0.1:0 2>&1";
    std::FILE* program = popen(start.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, program)) output += buffer;
    EXPECT_EQ(WEXITSTATUS(pclose(program)), 1);
    EXPECT_NE(output.find("the database URL holds a password: put it in ~/.pgpass"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace nailfall::testing
