/*
 * Turns the bytes of a key script into keys, pauses and shots, however the bytes are cut into
 * pieces. feed appends to pending_, and read calls step until the bytes run out, an item is
 * incomplete or an error is set. step handles single characters and passes a "<" to tag, which
 * gives the inside of a named tag to tag_item. An incomplete item stays in pending_ for the next
 * feed, or becomes an error when finish reads with at_end set. The first error is final: later
 * calls to feed and finish return false.
 */
#include "hosts/headless/key_script.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "hosts/common/key_map.h"
#include "hosts/common/transcript_text.h"
#include "machine/cp437.h"

namespace nailfall {
namespace {

constexpr Nanos kNanosPerSecond = 1'000'000'000;

struct TagKey {
  std::string_view name;  // lower case
  Key key;
};

// Names here must be lower case and without blanks, because tag_item lowers the word and cuts it
// at the first blank: "<Ctrl+Left>" is found, "<ctrl + left>" is not. F2 to F9 count up from the
// scan code of F1.
constexpr std::array<TagKey, 28> kNamedKeys = {{
    {"enter", {code::kEnter, 0}},
    {"esc", {code::kEsc, 0}},
    {"tab", {code::kTab, 0}},
    {"backspace", {code::kBackspace, 0}},
    {"up", {0, scan::kUp}},
    {"down", {0, scan::kDown}},
    {"left", {0, scan::kLeft}},
    {"right", {0, scan::kRight}},
    {"home", {0, scan::kHome}},
    {"end", {0, scan::kEnd}},
    {"pgup", {0, scan::kPageUp}},
    {"pgdn", {0, scan::kPageDown}},
    {"ins", {0, scan::kInsert}},
    {"del", {0, scan::kDelete}},
    {"f1", {0, scan::kF1}},
    {"f2", {0, scan::kF1 + 1}},
    {"f3", {0, scan::kF1 + 2}},
    {"f4", {0, scan::kF1 + 3}},
    {"f5", {0, scan::kF1 + 4}},
    {"f6", {0, scan::kF1 + 5}},
    {"f7", {0, scan::kF1 + 6}},
    {"f8", {0, scan::kF1 + 7}},
    {"f9", {0, scan::kF1 + 8}},
    {"f10", {0, scan::kF10}},
    {"ctrl+left", {0, scan::kCtrlLeft}},
    {"ctrl+right", {0, scan::kCtrlRight}},
    {"ctrl+end", {0, scan::kCtrlEnd}},
    {"ctrl+home", {0, scan::kCtrlHome}},
}};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Characters in a run of bytes for the column count: every byte but UTF-8 continuation
// bytes and carriage returns.
int characters(std::string_view bytes) {
  int count = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // In UTF-8 the bytes 0x80-0xBF only continue a character, so C3 A9 counts once. The carriage
    // return is left out because step does not move the column for it either.
    if ((b & 0xC0) != 0x80 && b != '\r') ++count;
  }
  return count;
}

// A tag as the error messages show it: whole when short, else its start.
std::string shown(std::string_view tag) {
  constexpr std::size_t kShown = 40;
  if (tag.size() <= kShown) return quote_bytes(tag);
  // The cut may split a UTF-8 character, which does not matter here: quote_bytes writes such bytes
  // as \xHH.
  return quote_bytes(tag.substr(0, kShown)) + "...";
}

// Seconds as a decimal number ("2", "0.25", ".5", "3."), in nanoseconds; digits beyond the
// ninth decimal are dropped.
std::optional<Nanos> seconds(std::string_view text) {
  Nanos whole = 0;
  Nanos fraction = 0;
  Nanos scale = kNanosPerSecond;
  bool digits = false;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    const int digit = c - '0';
    if (!point) {
      whole = whole * 10 + digit;
      // Tested at each digit, so a very long number is refused early instead of overflowing.
      if (whole > kMaxPauseSeconds) return std::nullopt;
    } else if (scale > 1) {
      // Each decimal is worth a tenth of the one before: ".25" adds 2 * 100,000,000 and 5 *
      // 10,000,000. After nine decimals the scale is 1, and further digits are checked but add
      // nothing.
      scale /= 10;
      fraction += digit * scale;
    }
  }
  // Refuses an empty text and a lone ".", which would otherwise pass as 0.
  if (!digits) return std::nullopt;
  return whole * kNanosPerSecond + fraction;
}

// The length of the UTF-8 character that starts with this byte, or 0 if no character does.
std::size_t utf8_length(unsigned char lead) {
  // C0 and C1 could begin only overlong forms, and bytes from F5 up only values beyond U+10FFFF.
  // ASCII bytes give 0 too; step deals with them before it asks.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the bytes can begin a UTF-8 character: a lead byte and continuation bytes, the
// second within the range that keeps the character from being overlong, a surrogate or
// beyond U+10FFFF. A bad byte is found as soon as it comes.
bool utf8_prefix(std::string_view bytes) {
  // The bytes must not be empty.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 0 || bytes.size() > length) return false;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    unsigned char low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      // ED A0 80 would be the surrogate U+D800, so after ED the second byte stops at 9F.
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return false;
  }
  return true;
}

}  // namespace

// Reads one item at pos_, where at least one byte must be waiting. Only Step::read moves pos_;
// Step::more leaves the item to be tried again from its start with more bytes.
KeyScriptReader::Step KeyScriptReader::step(bool at_end) {
  const std::string_view rest = std::string_view(pending_).substr(pos_);
  const auto c = static_cast<unsigned char>(rest[0]);
  // Skipped wherever it stands, so a line ending in CR LF presses Enter once.
  if (c == '\r') {
    ++pos_;
    return Step::read;
  }
  if (c == '\n') {
    // Each line end is an Enter key, also the one that closes the script's last line.
    items_.emplace_back(Key{code::kEnter, 0});
    ++pos_;
    ++line_;
    column_ = 1;
    return Step::read;
  }
  if (c == '<') return tag(at_end);
  if (c == 0) return fail("a NUL byte is not a key");
  if (c < 0x80) return press(c, 1);

  const std::size_t length = utf8_length(c);
  const std::string_view bytes = rest.substr(0, std::min(length, rest.size()));
  // The zero length has to be tested first: bytes is then empty, and utf8_prefix reads its first
  // byte. A character cut short is an error only at the end of the script.
  if (length == 0 || !utf8_prefix(bytes) || (bytes.size() < length && at_end)) {
    char message[64];
    std::snprintf(message, sizeof message, "invalid UTF-8 at byte 0x%02x", c);
    return fail(message);
  }
  if (bytes.size() < length) return Step::more;
  std::size_t at = 0;
  const char32_t code_point = next_code_point(bytes, at);  // whole and checked: never U+FFFD
  const std::optional<std::uint8_t> character = cp437_from_unicode(code_point);
  if (!character) {
    char message[96];
    std::snprintf(message, sizeof message, "the character U+%04X is not in code page 437",
                  static_cast<unsigned>(code_point));
    return fail(message);
  }
  return press(*character, length);
}

// The position moves by the encoded length but the column by one: for C3 A9, pos_ grows by 2 and
// column_ by 1.
KeyScriptReader::Step KeyScriptReader::press(std::uint8_t character, std::size_t bytes) {
  items_.emplace_back(Key{character, 0});
  pos_ += bytes;
  ++column_;
  return Step::read;
}

KeyScriptReader::Step KeyScriptReader::tag(bool at_end) {
  const std::string_view rest = std::string_view(pending_).substr(pos_);
  if (rest.size() == 1 && !at_end) return Step::more;  // "<<" or a tag: the next byte tells
  if (rest.size() > 1 && rest[1] == '<') {
    items_.emplace_back(Key{'<', 0});
    pos_ += 2;
    column_ += 2;
    return Step::read;
  }
  // A tag closes on its own line; the bytes already looked at are not looked at again.
  std::size_t end = std::max<std::size_t>(tag_scanned_, 1);
  while (end < rest.size() && rest[end] != '>' && rest[end] != '\n' && rest[end] != '\0') ++end;
  // The column moves up to the NUL, so the message points at it and not at the start of the tag.
  if (end < rest.size() && rest[end] == '\0') {
    column_ += characters(rest.substr(0, end));
    return fail("a NUL byte is not a key");
  }
  // The closing ">" would make the tag end + 1 bytes long, hence >=. Testing this before waiting
  // for more bytes keeps an unclosed tag from growing pending_ without limit.
  if (end >= kLongestTag) {
    return fail("the tag " + shown(rest.substr(0, end)) + " is longer than " +
                std::to_string(kLongestTag) + " bytes");
  }
  if (end == rest.size() && !at_end) {
    // The offset counts from the "<" and stays right on the next call, since pos_ stays on that
    // byte and read erases only what comes before it.
    tag_scanned_ = end;
    return Step::more;
  }
  tag_scanned_ = 0;
  if (end == rest.size() || rest[end] == '\n') {
    return fail("unterminated " + shown(rest.substr(0, end)) +
                ": a key name ends with \">\" on the same line (\"<<\" types \"<\")");
  }
  const std::string_view whole = rest.substr(0, end + 1);
  // The position and column move only after this call, so an error in the tag is reported at its
  // "<".
  if (!tag_item(whole, trimmed(whole.substr(1, whole.size() - 2)))) return Step::failed;
  pos_ += whole.size();
  column_ += characters(whole);
  return Step::read;
}

// Splits the inside at its first blank and lowers only the word before it, so "<SHOT My Page.png>"
// asks for the file "My Page.png" with its case and inner blank kept.
bool KeyScriptReader::tag_item(std::string_view whole, std::string_view inside) {
  std::size_t blank = 0;
  while (blank < inside.size() && !is_blank(inside[blank])) ++blank;
  const std::string word = lower(inside.substr(0, blank));
  const std::string_view argument = trimmed(inside.substr(blank));

  if (word == "pause") {
    const std::optional<Nanos> duration = seconds(argument);
    if (!duration) {
      fail("bad pause " + shown(whole) + ": give the seconds as a number from 0 to " +
           std::to_string(kMaxPauseSeconds) + ", such as 2 or 0.25");
      return false;
    }
    items_.emplace_back(ScriptPause{*duration});
    return true;
  }
  if (word == "shot") {
    if (argument.empty()) {
      fail("empty file name in " + shown(whole));
      return false;
    }
    items_.emplace_back(ScriptShot{std::string(argument)});
    return true;
  }
  // Key names take no argument: "<enter 3>" ends as an unknown key name.
  if (argument.empty()) {
    for (const TagKey& named : kNamedKeys) {
      if (named.name == word) {
        items_.emplace_back(named.key);
        return true;
      }
    }
  }
  fail("unknown key name " + shown(whole));
  return false;
}

// Returns Step::failed so that callers can report and leave in one statement. The place named is
// wherever line_ and column_ stand at the call.
KeyScriptReader::Step KeyScriptReader::fail(const std::string& message) {
  error_ = "key script, line " + std::to_string(line_) + ", column " + std::to_string(column_) +
           ": " + message;
  return Step::failed;
}

bool KeyScriptReader::read(bool at_end) {
  while (error_.empty() && pos_ < pending_.size()) {
    if (step(at_end) != Step::read) break;
  }
  // Erased once after the loop, not per item, which would shift the remaining bytes each time.
  // What is left is the start of an incomplete item, now at position 0.
  pending_.erase(0, pos_);
  pos_ = 0;
  // Items read before the error stay in items_ and can still be taken.
  if (!error_.empty()) pending_.clear();
  return error_.empty();
}

bool KeyScriptReader::feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  pending_.append(bytes);
  return read(false);
}

// To be called after the last feed, as only this call reports a tag or character left unfinished.
bool KeyScriptReader::finish() {
  if (!error_.empty()) return false;
  return read(true);
}

std::vector<ScriptItem> KeyScriptReader::take_items() {
  std::vector<ScriptItem> items;
  // The swap leaves items_ empty, so an item is handed over once and items can be taken between
  // feeds.
  items.swap(items_);
  return items;
}

KeyScript read_key_script(std::string_view text) {
  KeyScriptReader reader;
  // On an error the items read before it are not returned, only the message.
  if (!reader.feed(text) || !reader.finish()) return {{}, reader.error()};
  return {reader.take_items(), {}};
}

}  // namespace nailfall
