// The program in a browser page: the game on the web host, recorded from its start or
// replaying a session the page fetched, and the entry points the page's event handlers call
// while the game waits.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "flow/program.h"
#include "game/file_ops.h"
#include "hosts/common/calendar.h"
#include "hosts/common/cursor_mark.h"
#include "hosts/common/key_map.h"
#include "hosts/common/pad_keys.h"
#include "hosts/common/session.h"
#include "hosts/common/tone_pitch.h"
#include "hosts/web/dom_keys.h"
#include "hosts/web/linux_errors.h"
#include "hosts/web/page_files.h"
#include "hosts/web/roll_import.h"
#include "hosts/web/web_host.h"
#include "machine/tones.h"

namespace nailfall {
namespace {

// The page's choices (page/page.js reads them from the address): whether an option is given,
// and the start time as its text (malloc'ed; empty when none).
EM_JS(int, js_option, (const char* name),
      { return Module.nf.options()[UTF8ToString(name)] ? 1 : 0; });
EM_JS(char*, js_clock_text, (), { return allocateUTF8(Module.nf.options().clock); });
// The session to replay (malloc'ed; null when the page plays a game of its own).
EM_JS(char*, js_replay_text, (), {
  const text = Module.nf.replayText();
  return typeof text == "string" ? allocateUTF8(text) : 0;
});
// How fast the replay goes at its start (the page's choice so far).
EM_JS(double, js_replay_pace, (), { return Module.nf.replayPace(); });
// Why a replay stopped: where it left the session, as "line N: ...".
EM_JS(void, js_replay_fault, (const char* fault), { Module.nf.fatal(UTF8ToString(fault)); });
EM_JS(void, js_refusal_beep, (), { Module.nf.beep(); });
// The sound's and the cursor mark's figures, which the page's timing and sound follow.
EM_JS(void, js_setup, (double volume, int beep_hz, double beep_seconds, double blink_ms),
      { Module.nf.setup(volume, beep_hz, beep_seconds, blink_ms); });
EM_JS(void, js_host_key, (int key), { Module.nf.hostKey(key); });

std::unique_ptr<WebHost> web_host;
std::unique_ptr<SessionLog> session_log;  // the game's session so far; none in a replay
KeyMapper key_mapper;

void press(Key key) {
  // A replay takes no keys for the game.
  if (!session_log) return;
  if (web_host && !web_host->press(key)) js_refusal_beep();  // the type-ahead is full
}

// Plays the game in the roll's folder that the page's store keeps (page/roll_store.js),
// recording its session from the start.
int play() {
  session_log = std::make_unique<SessionLog>(web_host->clock());
  static PageFileOps files;
  const int dir = files.open(kCurrentFolder, kPageRollFolder, kOpenRead | kOpenFolder, 0);
  ErrnoTranslation to_linux(files, true);
  SessionRecorder recorder(
      *web_host, *session_log, [] { return web_host->clock(); }, DataFolder{&to_linux, dir});
  const DataFolder recorded = recorder.folder();
  ErrnoTranslation from_linux(*recorded.files, false);
  return run_program(recorder, DataFolder{&from_linux, recorded.dir});
}

// Replays a session. Its honor roll is read from the session and written in memory; one of
// the version before, which holds no file calls, runs in a folder of its own, so that it
// never meets the player's roll.
int replay(const std::string& text) {
  const bool old_version = text.starts_with(std::string(kOldSessionVersion) + "\n");
  static SystemFileOps files;
  DataFolder own{&files, -1};
  if (old_version) {
    mkdir("/replay", 0700);
    own.dir = files.open(kCurrentFolder, "/replay", kOpenRead | kOpenFolder, 0);
    if (own.dir < 0) {
      web_host->program_ended(1);
      js_replay_fault("the replay has no folder of its own for its honor roll");
      return 1;
    }
  }
  web_host->set_pace(js_replay_pace());
  SessionReplayer replayer(*web_host, text, 1);
  const DataFolder folder = replayer.folder(own);
  ErrnoTranslation from_linux(*folder.files, false);
  const int status =
      run_program(replayer, old_version ? folder : DataFolder{&from_linux, folder.dir});
  if (!replayer.fault().empty()) js_replay_fault(replayer.fault().c_str());
  return status;
}

// Presses the keys of typed text; true when it held any character.
bool type(std::string_view utf8) {
  const TypedText typed = key_mapper.text(utf8);
  for (const Key key : typed.keys) press(key);
  if (typed.refused > 0) js_refusal_beep();
  return !typed.keys.empty() || typed.refused > 0;
}

}  // namespace
}  // namespace nailfall

using namespace nailfall;

extern "C" {

// A keydown of the page; true when the game or the host took it (the page then keeps the
// browser from acting on it).
EMSCRIPTEN_KEEPALIVE int nailfall_key_down(const char* code, const char* key, int modifiers,
                                           int repeat) {
  const DomKeyDown event{code, key, static_cast<std::uint16_t>(modifiers), repeat != 0};
  const KeyAction action = key_mapper.key_down(key_press_of(event));
  if (action.key) press(*action.key);
  if (action.host != HostKey::none) js_host_key(static_cast<int>(action.host));
  const bool typed = type(typed_text(event));
  return action.key || action.host != HostKey::none || typed;
}

// Text typed into the page's name field.
EMSCRIPTEN_KEEPALIVE void nailfall_type(const char* utf8) {
  type(utf8);
}

// A key of the page's buttons: a character, or 0 and a scan code.
EMSCRIPTEN_KEEPALIVE void nailfall_press(int code, int scan) {
  press(Key{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(scan)});
}

// The key a gamepad's button types, by the button's number in the standard layout: its
// character, or 0 and its scan code times 256; -1 for none. The page presses it as a tap would.
EMSCRIPTEN_KEEPALIVE int nailfall_pad_key(int index) {
  const std::optional<Key> key = pad_key(standard_pad_button(index));
  return key ? key->code | key->scan << 8 : -1;
}

// The displayed picture as RGBA (see WebHost::picture).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* nailfall_picture(int mark_on) {
  return web_host ? web_host->picture(mark_on != 0) : nullptr;
}

// The part of that picture that changed, x, y, width and height (see WebHost::changes).
EMSCRIPTEN_KEEPALIVE const int* nailfall_picture_changes() {
  return web_host ? web_host->changes().data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int nailfall_mark_visible() {
  return web_host && web_host->mark_visible();
}

// The session of the game so far, as its file holds it (a static text; null in a replay).
EMSCRIPTEN_KEEPALIVE const char* nailfall_session() {
  static std::string text;
  if (!session_log) return nullptr;
  text = session_log->text();
  return text.c_str();
}

// How fast a replay goes: `pace` times the pace it was recorded at (above 0).
EMSCRIPTEN_KEEPALIVE void nailfall_set_pace(double pace) {
  if (web_host && pace > 0) web_host->set_pace(pace);
}

// Why an imported honor roll cannot be taken, or null when it can (a static text).
EMSCRIPTEN_KEEPALIVE const char* nailfall_roll_problem(const std::uint8_t* bytes, int size) {
  static std::string problem;
  problem = roll_import_problem(std::span(bytes, static_cast<std::size_t>(size)));
  return problem.empty() ? nullptr : problem.c_str();
}

}  // extern "C"

int main() {
  WebOptions options;
  char* clock = js_clock_text();
  options.start = parse_local_time(clock);
  std::free(clock);
  options.virtual_clock = js_option("virtualClock") != 0;
  options.transcript = js_option("transcript") != 0;
  options.wrong_pixel = js_option("wrongPixel") != 0;
  char* replay_text = js_replay_text();
  options.replay = replay_text != nullptr;
  constexpr double kNanosPerMilli = 1e6;
  js_setup(kToneVolume, kBeepHz, static_cast<double>(kBeepLength) / 1e9,
           static_cast<double>(kCursorBlink) / kNanosPerMilli);
  web_host = std::make_unique<WebHost>(options);
  if (replay_text == nullptr) return play();
  const std::string text = replay_text;
  std::free(replay_text);
  return replay(text);
}
