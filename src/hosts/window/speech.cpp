/*
 * Loads the speech library at run time, connects to its service and hands it texts from one worker
 * thread. say() and hush() only change a queue under the mutex and wake that thread. run() takes
 * the entries in order and calls the library with the mutex released, so a slow call holds up no
 * caller. Once open() has started the thread, only run() uses the connection, until the destructor
 * has joined it.
 */
#include "hosts/window/speech.h"

#include <dlfcn.h>

#include <cstdlib>

namespace nailfall {
namespace {

// The few calls of libspeechd's stable interface (libspeechd.h) that speaking takes.
struct SpdConnection;
constexpr int kModeSingle = 0;  // SPD_MODE_SINGLE: one thread uses the connection
constexpr int kMessage = 2;     // SPD_MESSAGE: queued after the messages before it
using SpdOpen2 = SpdConnection* (*)(const char* client, const char* connection, const char* user,
                                    int mode, const void* address, int autospawn, char** error);
using SpdSay = int (*)(SpdConnection* connection, int priority, const char* text);
using SpdClose = void (*)(SpdConnection* connection);
using SpdCancel = int (*)(SpdConnection* connection);

constexpr char kLibrary[] = "libspeechd.so.2";
constexpr char kMissing[] =
    "--speak needs speech-dispatcher, which is not installed (the Debian package "
    "speech-dispatcher); the game plays without speech";

}  // namespace

// The connection closes before the handle, since `close` points into the library. The null checks
// let open() return at any step with this half filled; a connection exists only once `close` has
// been found.
struct Speech::Library {
  void* handle = nullptr;
  SpdSay say = nullptr;
  SpdClose close = nullptr;
  SpdCancel cancel = nullptr;
  SpdConnection* connection = nullptr;
  ~Library() {
    if (connection != nullptr) close(connection);
    if (handle != nullptr) dlclose(handle);
  }
};

std::unique_ptr<Speech> Speech::open(std::string& problem) {
  auto library = std::make_unique<Library>();
  // Kept mapped to the end of the process: the library keeps allocations of its own (on a
  // failed connection too), which leak checkers can then name.
  library->handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library->handle == nullptr) {
    problem = kMissing;
    return nullptr;
  }
  const auto open2 = reinterpret_cast<SpdOpen2>(dlsym(library->handle, "spd_open2"));
  library->say = reinterpret_cast<SpdSay>(dlsym(library->handle, "spd_say"));
  library->close = reinterpret_cast<SpdClose>(dlsym(library->handle, "spd_close"));
  library->cancel = reinterpret_cast<SpdCancel>(dlsym(library->handle, "spd_cancel"));
  if (open2 == nullptr || library->say == nullptr || library->close == nullptr ||
      library->cancel == nullptr) {
    problem =
        std::string(kLibrary) + " lacks the calls --speak needs; the game plays without speech";
    return nullptr;
  }
  char* error = nullptr;
  // The service is started if it is not running (as its own clients do).
  library->connection = open2("nailfall", "game", nullptr, kModeSingle, nullptr, 1, &error);
  if (library->connection == nullptr) {
    problem = "--speak cannot reach speech-dispatcher (";
    problem += error != nullptr ? error : "no reason given";
    problem += "); the game plays without speech";
    std::free(error);
    return nullptr;
  }
  // The error text is the caller's to free, on both paths, and only after `problem` has copied it;
  // freeing null does nothing.
  std::free(error);
  std::unique_ptr<Speech> speech(new Speech(std::move(library)));
  // The thread keeps a raw pointer, which stays valid because the destructor joins first. If the
  // start fails, that join finds no thread and returns.
  if (!speech->thread_.start("nailfall-speech", [raw = speech.get()] { raw->run(); })) {
    problem = "--speak cannot start its thread; the game plays without speech";
    return nullptr;
  }
  return speech;
}

Speech::Speech(std::unique_ptr<Library> library) : library_(std::move(library)) {}

Speech::~Speech() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that run() cannot miss it between its test and its sleep.
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void Speech::say(std::string text) {
  // An empty entry would be taken for a hush.
  if (text.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(text));
  }
  queued_.notify_one();
}

void Speech::hush() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // With A and B waiting, a hush and then C leave the empty entry and C: run() cancels, then
    // speaks C.
    queue_.emplace_back();
  }
  queued_.notify_one();
}

void Speech::run() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tested before the queue, so texts still waiting at the end are dropped.
      if (stopping_) return;
      text = std::move(queue_.front());
      queue_.pop_front();
    }
    if (text.empty()) {
      library_->cancel(library_->connection);
    } else {
      library_->say(library_->connection, kMessage, text.c_str());
    }
  }
}

}  // namespace nailfall
