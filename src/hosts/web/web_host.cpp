#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "hosts/common/calendar.h"
#include "hosts/common/cursor_mark.h"
#include "hosts/common/tone_pitch.h"
#include "hosts/common/transcript_text.h"

namespace nailfall {
namespace {

constexpr double kNanosPerMilli = 1e6;
// A replay's sleeps end this often, in ms, so that a change of its pace is followed at once.
constexpr double kPaceCheckMs = 50;

// The page's side of the host lives in Module.nf (page/page.js).
EM_JS(double, js_game_clock, (), { return Module.nf.gameClock(); });
EM_JS(double, js_stops, (), { return Module.nf.stops(); });
EM_ASYNC_JS(void, js_sleep_until, (double deadline), { await Module.nf.sleepUntil(deadline); });
EM_ASYNC_JS(void, js_wait_key, (), { await Module.nf.waitKey(); });
EM_JS(void, js_picture_changed, (), { Module.nf.pictureChanged(); });
EM_JS(int, js_sample_rate, (), { return Module.nf.sampleRate(); });
EM_JS(void, js_tone, (double start, double end, double pitch),
      { Module.nf.tone(start, end, pitch); });
EM_JS(void, js_silence, (double at), { Module.nf.silence(at); });
EM_JS(void, js_beep, (), { Module.nf.beep(); });
EM_JS(void, js_waiting, (), { Module.nf.waiting(); });
EM_JS(void, js_prompt, (const char* name), { Module.nf.prompt(UTF8ToString(name)); });
EM_JS(void, js_note, (const char* line), { Module.nf.note(UTF8ToString(line)); });
EM_JS(void, js_words, (const char* text), { Module.nf.words(UTF8ToString(text)); });
EM_JS(void, js_ended, (int status), { Module.nf.ended(status); });
EM_JS(void, js_fatal, (const char* message), { Module.nf.fatal(UTF8ToString(message)); });

}  // namespace

WebHost::WebHost(const WebOptions& options) : options_(options) {
  assert(!options.start || valid_local_time(*options.start));
  handed_.fill(0xFF);  // no colour: the first picture is new everywhere
}

Nanos WebHost::clock() const {
  if (options_.virtual_clock) return virtual_now_;
  const double paced = paced_from_ + (js_game_clock() - page_from_) * pace_;
  return static_cast<Nanos>(std::llround(paced * kNanosPerMilli));
}

Nanos WebHost::now() {
  polls_.busy();
  return clock();
}

void WebHost::set_pace(double pace) {
  assert(pace > 0);
  const double page = js_game_clock();
  paced_from_ += (page - page_from_) * pace_;
  page_from_ = page;
  pace_ = pace;
}

double WebHost::page_time(Nanos time) const {
  return page_from_ + (static_cast<double>(time) / kNanosPerMilli - paced_from_) / pace_;
}

LocalTime WebHost::local_time() {
  polls_.busy();
  if (options_.start) return local_time_after(*options_.start, now());
  // The browser's clock; one without a local date reads as the first of January 2000.
  return current_local_time().value_or(LocalTime{});
}

void WebHost::wait_until(Nanos deadline) {
  polls_.busy();
  if (options_.virtual_clock) {
    if (deadline > virtual_now_) virtual_now_ = deadline;
    return;
  }
  if (!options_.replay) {
    js_sleep_until(page_time(deadline));
    return;
  }
  // The deadline's place on the page's clock is taken anew after each short sleep.
  for (;;) {
    const double until = page_time(deadline), page = js_game_clock();
    if (page >= until) return;
    js_sleep_until(std::min(until, page + kPaceCheckMs));
  }
}

std::uint64_t WebHost::stops() {
  if (options_.virtual_clock) return 0;
  return static_cast<std::uint64_t>(js_stops());
}

void WebHost::suspend_until_key(KeyQueue& queue) {
  if (options_.transcript) note(std::string(kWaitEvent));
  say(words_.waiting());
  js_waiting();
  while (!move_keys(keys_, queue, js_beep)) js_wait_key();
}

void WebHost::take_keys(KeyQueue& queue, KeyWait wait) {
  // No key, and the game cannot go on without one (or polls for one and does nothing else,
  // which comes to the same): the program is suspended until a key comes.
  if (polls_.take(move_keys(keys_, queue, js_beep), queue, wait) == Take::wait)
    suspend_until_key(queue);
}

void WebHost::display_changed(const Screen& screen) {
  polls_.busy();
  screen_ = &screen;
  js_picture_changed();
}

void WebHost::tone(const ToneEvent& tone) {
  polls_.busy();
  if (options_.transcript) {
    note(tone_event(tone));
  }
  if (options_.virtual_clock) return;
  if (tone.silence) {
    js_silence(page_time(tone.start));
    return;
  }
  if (tone.end <= tone.start) return;
  const int rate = js_sample_rate();
  if (rate <= 0) return;  // no sound yet (the page has had no key or tap) or muted
  js_tone(page_time(tone.start), page_time(tone.end), heard_pitch(tone, rate));
}

void WebHost::text_written(int row, int column, int colour, std::string_view bytes) {
  words_.text_written(row, column, bytes);
  if (options_.transcript) note(text_event(row, column, colour, bytes));
}

void WebHost::scrolled() {
  words_.scrolled();
  if (options_.transcript) note(std::string(kScrollEvent));
}

void WebHost::page_shown(int page) {
  words_.page_shown(page);
  if (options_.transcript) note(page_event(page));
}

void WebHost::section_started(std::string_view name) {
  const std::string text(name);
  say(words_.section_started(text));
  if (options_.transcript) note(section_event(text));
}

void WebHost::prompt(std::string_view name) {
  js_prompt(std::string(name).c_str());
}

void WebHost::say(const std::vector<std::string>& phrases) {
  if (!phrases.empty()) js_words(spoken_text(phrases).c_str());
}

void WebHost::program_ended(int status) {
  if (options_.transcript) note(end_event(status));
  js_ended(status);
}

void WebHost::fatal_stop(std::string_view message, std::string_view place) {
  if (options_.transcript) note(error_event(message, place));
  const std::string text = std::string(message) + "\n\nThe failing step: " + std::string(place);
  js_fatal(text.c_str());
}

void WebHost::note(const std::string& event) {
  const std::string line = stamp_text(now()) + event;
  js_note(line.c_str());
}

bool WebHost::press(Key key) {
  if (keys_.size() >= KeyQueue::kCapacity) return false;
  keys_.push_back(key);
  return true;
}

bool WebHost::mark_visible() const {
  return screen_ != nullptr && screen_->cursor_mark().visible;
}

const std::uint8_t* WebHost::picture(bool mark_on) {
  if (screen_ == nullptr) return nullptr;
  const Page* page = &screen_->page(screen_->displayed_page());
  if (mark_on && screen_->cursor_mark().visible) {
    composed_ = *page;
    draw_cursor_mark(composed_, screen_->cursor_mark());
    page = &composed_;
  }
  // The rows that differ from the picture handed over before, and in each the span from its
  // first to its last changed pixel, are the pixels written anew.
  int left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* row = page->data() + y * kScreenWidth;
    std::uint8_t* last = handed_.data() + y * kScreenWidth;
    if (std::equal(row, row + kScreenWidth, last)) continue;
    int from = 0, to = kScreenWidth - 1;
    while (row[from] == last[from]) ++from;
    while (row[to] == last[to]) --to;
    std::copy(row + from, row + to + 1, last + from);
    std::uint8_t* out = &rgba_[(y * kScreenWidth + from) * 4];
    for (int x = from; x <= to; ++x, out += 4) {
      const Rgb& rgb = kPalette[row[x] & 15];
      out[0] = rgb.r, out[1] = rgb.g, out[2] = rgb.b, out[3] = 255;
    }
    left = std::min(left, from), right = std::max(right, to);
    top = std::min(top, y), bottom = y;
  }
  // The test of the picture's comparison: the top left pixel a colour off.
  if (options_.wrong_pixel) {
    rgba_[0] = kPalette[handed_[0] & 15].r ^ 0x55;
    left = top = 0, right = std::max(right, 0), bottom = std::max(bottom, 0);
  }
  changes_ =
      right < 0 ? std::array<int, 4>{} : std::array{left, top, right - left + 1, bottom - top + 1};
  return rgba_.data();
}

}  // namespace nailfall
