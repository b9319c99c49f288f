#include "hosts/headless/key_script.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "hosts/common/transcript_text.h"
#include "machine/cp437.h"

namespace nailfall {
namespace {

constexpr Nanos kNanosPerSecond = 1'000'000'000;

struct NamedKey {
  std::string_view name;  // lower case
  Key key;
};

constexpr std::array<NamedKey, 28> kNamedKeys = {{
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
    if ((b & 0xC0) != 0x80 && b != '\r') ++count;
  }
  return count;
}

// A tag as the error messages show it: whole when short, else its start.
std::string shown(std::string_view tag) {
  constexpr std::size_t kShown = 40;
  if (tag.size() <= kShown) return quote_bytes(tag);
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
      if (whole > kMaxPauseSeconds) return std::nullopt;
    } else if (scale > 1) {
      scale /= 10;
      fraction += digit * scale;
    }
  }
  if (!digits) return std::nullopt;
  return whole * kNanosPerSecond + fraction;
}

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: not valid UTF-8
};

// Decodes one UTF-8 character of two to four bytes, refusing overlong forms and surrogates.
Decoded decode_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (b & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {};
  }
  return {code_point, length};
}

class Reader {
 public:
  Reader(std::string_view text, int first_line) : text_(text), line_(first_line) {}

  KeyScript read() {
    while (pos_ < text_.size()) {
      if (!step()) return {{}, error_};
    }
    return {std::move(items_), {}};
  }

 private:
  // Reads the next character or tag; false on an error.
  bool step() {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '\r') {
      ++pos_;
      return true;
    }
    if (c == '\n') {
      items_.emplace_back(Key{code::kEnter, 0});
      ++pos_;
      ++line_;
      column_ = 1;
      return true;
    }
    if (c == '<') return tag();
    if (c == 0) return fail("a NUL byte is not a key");
    if (c < 0x80) return press(c, 1);

    const Decoded decoded = decode_utf8(text_.substr(pos_));
    if (decoded.length == 0) {
      char message[64];
      std::snprintf(message, sizeof message, "invalid UTF-8 at byte 0x%02x", c);
      return fail(message);
    }
    const std::optional<std::uint8_t> character = cp437_from_unicode(decoded.code_point);
    if (!character) {
      char message[96];
      std::snprintf(message, sizeof message, "the character U+%04X is not in code page 437",
                    static_cast<unsigned>(decoded.code_point));
      return fail(message);
    }
    return press(*character, decoded.length);
  }

  bool press(std::uint8_t character, std::size_t bytes) {
    items_.emplace_back(Key{character, 0});
    pos_ += bytes;
    ++column_;
    return true;
  }

  // A tag "<...>", or "<<" for the character "<". The tag closes on its own line.
  bool tag() {
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
      items_.emplace_back(Key{'<', 0});
      pos_ += 2;
      column_ += 2;
      return true;
    }
    std::size_t end = pos_ + 1;
    while (end < text_.size() && text_[end] != '>' && text_[end] != '\n') ++end;
    if (end == text_.size() || text_[end] == '\n') {
      return fail("unterminated " + shown(text_.substr(pos_, end - pos_)) +
                  ": a key name ends with \">\" on the same line (\"<<\" types \"<\")");
    }
    const std::string_view whole = text_.substr(pos_, end + 1 - pos_);
    if (!tag_item(whole, trimmed(whole.substr(1, whole.size() - 2)))) return false;
    pos_ = end + 1;
    column_ += characters(whole);
    return true;
  }

  bool tag_item(std::string_view whole, std::string_view inside) {
    std::size_t blank = 0;
    while (blank < inside.size() && !is_blank(inside[blank])) ++blank;
    const std::string word = lower(inside.substr(0, blank));
    const std::string_view argument = trimmed(inside.substr(blank));

    if (word == "pause") {
      const std::optional<Nanos> duration = seconds(argument);
      if (!duration) {
        return fail("bad pause " + shown(whole) + ": give the seconds as a number from 0 to " +
                    std::to_string(kMaxPauseSeconds) + ", such as 2 or 0.25");
      }
      items_.emplace_back(ScriptPause{*duration});
      return true;
    }
    if (word == "shot") {
      if (argument.empty()) return fail("empty file name in " + shown(whole));
      items_.emplace_back(ScriptShot{std::string(argument)});
      return true;
    }
    if (argument.empty()) {
      for (const NamedKey& named : kNamedKeys) {
        if (named.name == word) {
          items_.emplace_back(named.key);
          return true;
        }
      }
    }
    return fail("unknown key name " + shown(whole));
  }

  bool fail(const std::string& message) {
    error_ = "key script, line " + std::to_string(line_) + ", column " + std::to_string(column_) +
             ": " + message;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_;
  int column_ = 1;
  std::vector<ScriptItem> items_;
  std::string error_;
};

}  // namespace

KeyScript read_key_script(std::string_view text, int first_line) {
  return Reader(text, first_line).read();
}

}  // namespace nailfall
