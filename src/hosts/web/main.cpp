// The program in a browser page: the game on the web host, and the entry points the page's
// event handlers call while the game waits.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "flow/program.h"
#include "hosts/common/calendar.h"
#include "hosts/common/key_map.h"
#include "hosts/common/tone_pitch.h"
#include "hosts/web/dom_keys.h"
#include "hosts/web/roll_import.h"
#include "hosts/web/web_host.h"

namespace nailfall {
namespace {

// The page's choices (page/page.js reads them from the address): flag bits, and the start
// time's year, month, day, hour, minute, second and hundredths (year 0: none).
enum OptionBits { kVirtualClock = 1, kTranscript = 2, kWrongPixel = 4 };
EM_JS(int, js_options, (int* clock), {
  const options = Module.nf.options();
  for (let k = 0; k < 7; ++k) HEAP32[(clock >> 2) + k] = options.clock ? options.clock[k] : 0;
  return (options.virtualClock ? 1 : 0) | (options.transcript ? 2 : 0) |
         (options.wrongPixel ? 4 : 0);
});
EM_JS(void, js_refusal_beep, (), { Module.nf.beep(); });
EM_JS(void, js_host_key, (int key), { Module.nf.hostKey(key); });

std::unique_ptr<WebHost> web_host;
KeyMapper key_mapper;

void press(Key key) {
  if (web_host && !web_host->press(key)) js_refusal_beep();  // the type-ahead is full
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
  key_mapper.key_down({});  // text of its own, after no key of the table
  type(utf8);
}

// A key of the page's buttons: a character, or 0 and a scan code.
EMSCRIPTEN_KEEPALIVE void nailfall_press(int code, int scan) {
  press(Key{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(scan)});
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

// The tones' volume, for the page's sound.
EMSCRIPTEN_KEEPALIVE double nailfall_tone_volume() {
  return kToneVolume;
}

// Why an imported honor roll cannot be taken, or null when it can (a static text).
EMSCRIPTEN_KEEPALIVE const char* nailfall_roll_problem(const std::uint8_t* bytes, int size) {
  static std::string problem;
  problem = roll_import_problem(std::span(bytes, static_cast<std::size_t>(size)));
  return problem.empty() ? nullptr : problem.c_str();
}

}  // extern "C"

int main() {
  int clock[7] = {};
  const int bits = js_options(clock);
  WebOptions options;
  if (clock[0] != 0) {
    const LocalTime start{clock[0], clock[1], clock[2], clock[3], clock[4], clock[5], clock[6]};
    if (valid_local_time(start)) options.start = start;
  }
  options.virtual_clock = (bits & kVirtualClock) != 0;
  options.transcript = (bits & kTranscript) != 0;
  options.wrong_pixel = (bits & kWrongPixel) != 0;
  web_host = std::make_unique<WebHost>(options);
  return run_program(*web_host);
}
