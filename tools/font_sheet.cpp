// Developer tool: pictures of the 8 x 14 font, to judge the glyphs by eye.
//
//   font_sheet OUT.png
//
// OUT.png holds every code 0-255 in a 16 x 16 grid, each glyph enlarged 3 times (white on
// black; codes the font lacks show as a blue cell). A second file, OUT-text.png (the name with
// "-text" before the extension), shows sample lines of the game's texts and the four pocket
// pictures as the player sees them: drawn at 1x on the machine's screen, then enlarged with
// the 4:3 shape of the display (each pixel 3 wide and 3 x 480 / 350 tall).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/common/png_writer.h"
#include "machine/cp437.h"
#include "machine/font.h"
#include "machine/host.h"
#include "machine/program_end.h"
#include "machine/screen.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

// A picture in colour numbers, row by row.
struct Canvas {
  int width;
  int height;
  std::vector<std::uint8_t> pixels;

  Canvas(int w, int h, std::uint8_t colour = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w * h), colour) {}
  void set(int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < width && y >= 0 && y < height) {
      pixels[static_cast<std::size_t>(y * width + x)] = colour;
    }
  }
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  void fill(int x, int y, int w, int h, std::uint8_t colour) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) set(x + i, y + j, colour);
    }
  }
};

// Draws a glyph with its top-left corner at (x, y), each font pixel `scale` canvas pixels.
void draw_glyph(Canvas& canvas, int x, int y, std::uint8_t character, int scale,
                std::uint8_t colour) {
  const Glyph& rows = glyph(character);
  for (int r = 0; r < kCellHeight; ++r) {
    for (int c = 0; c < kCellWidth; ++c) {
      if ((rows[static_cast<std::size_t>(r)] & (0x80 >> c)) != 0) {
        canvas.fill(x + c * scale, y + r * scale, scale, scale, colour);
      }
    }
  }
}

void draw_label(Canvas& canvas, int x, int y, std::string_view text, int scale,
                std::uint8_t colour) {
  for (const char ch : text) {
    draw_glyph(canvas, x, y, static_cast<std::uint8_t>(ch), scale, colour);
    x += kCellWidth * scale;
  }
}

// The grid of all 256 codes.
Canvas font_sheet() {
  constexpr int kScale = 3;
  constexpr int kPad = 3;                                         // black around each glyph
  constexpr int kPitchX = 1 + kPad + kCellWidth * kScale + kPad;  // grid line, pad, glyph, pad
  constexpr int kPitchY = 1 + kPad + kCellHeight * kScale + kPad;
  constexpr int kLabelScale = 2;
  constexpr int kLeft = 2 * kCellWidth * kLabelScale + 8;
  constexpr int kTop = kCellHeight * kLabelScale + 6;
  constexpr char kHex[] = "0123456789ABCDEF";

  Canvas canvas(kLeft + 16 * kPitchX + 1, kTop + 16 * kPitchY + 1);
  for (int i = 0; i < 16; ++i) {
    const std::string column = {'_', kHex[i]};
    const std::string row = {kHex[i], '_'};
    draw_label(canvas, kLeft + i * kPitchX + 1 + (kPitchX - 1 - 2 * kCellWidth * kLabelScale) / 2,
               2, column, kLabelScale, 7);
    draw_label(canvas, 2, kTop + i * kPitchY + 1 + (kPitchY - 1 - kCellHeight * kLabelScale) / 2,
               row, kLabelScale, 7);
  }
  for (int i = 0; i <= 16; ++i) {
    canvas.fill(kLeft + i * kPitchX, kTop, 1, 16 * kPitchY + 1, 8);
    canvas.fill(kLeft, kTop + i * kPitchY, 16 * kPitchX + 1, 1, 8);
  }
  for (int code = 0; code < 256; ++code) {
    const int x = kLeft + (code % 16) * kPitchX + 1;
    const int y = kTop + (code / 16) * kPitchY + 1;
    const auto character = static_cast<std::uint8_t>(code);
    if (!has_glyph(character)) {
      canvas.fill(x, y, kPitchX - 1, kPitchY - 1, 1);
      continue;
    }
    draw_glyph(canvas, x + kPad, y + kPad, character, kScale, 15);
  }
  return canvas;
}

// The text in code page 437; characters it lacks become '?'.
std::string cp437_text(std::u32string_view text) {
  std::string bytes;
  for (const char32_t ch : text) {
    const auto code = cp437_from_unicode(ch);
    bytes.push_back(static_cast<char>(code ? *code : '?'));
  }
  return bytes;
}

// Copies a rectangle of the screen's drawing page into the canvas at (x, y).
void copy_page(Canvas& canvas, int x, int y, const Screen& screen, int left, int top, int width,
               int height) {
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      canvas.set(x + i, y + j, static_cast<std::uint8_t>(screen.pixel(left + i, top + j)));
    }
  }
}

// One pocket as the start-up composes it: the label in colour 8, the disc outline, the fill.
void draw_pocket(Canvas& canvas, int x, int y, int column, const char* label, int centre_x,
                 int fill_x, int fill_y, int fill, int capture_left) {
  testing::FakeHost host;
  Screen screen(host);
  screen.set_screen();
  screen.set_text_colour(8);
  screen.move_cursor(2, column);
  screen.print_line(label);
  screen.draw_circle(centre_x, 20, 11, 8);
  screen.flood_fill(fill_x, fill_y, fill, 8);
  copy_page(canvas, x, y, screen, capture_left, 10, 21, 21);
}

// The game's texts and every glyph, at 1x and then in the display's shape.
Canvas text_sample() {
  const std::u32string_view lines[] = {
      U"The quick brown fox jumps over the lazy dog 0123456789",
      U"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG  ?!.,:;",
      U"Press a key (Q to Quit)",
      U"Minutes passed =  12    You have  10  balls",
      U"Five ball penalty !     Balls needed  150",
      U"Speed (S,M,F) ? M       Another (Y/N)",
      U"HONOR ROLL              Play again? (Y/N)",
      U"José Müller  12-24-2026   Ærenlund  Åsa Björk",
      U"Çelik Françoise  Señor Niño  Straße  Gaëlle Noël",
      U"¿Qué?  ¡Olé!  «Tête-à-tête»  £5 ¥7 ¢15 ₧ ƒ  ½ ¼ ±2° 3² µs ÷ ·",
      U"Illegal function call   O0 Il1| 5S 2Z 8B rn m vv w",
  };
  testing::FakeHost host;
  Screen screen(host);
  screen.set_screen();
  int row = 1;
  std::size_t longest = 0;
  for (const auto line : lines) {
    const std::string bytes = cp437_text(line);
    screen.write_cells(row++, 1, bytes);
    longest = std::max(longest, bytes.size());
  }
  // Every glyph of the font, 64 to a line.
  ++row;
  std::string all;
  for (int code = 1; code < 256; ++code) {
    if (has_glyph(static_cast<std::uint8_t>(code)) && code != 0x20) {
      all.push_back(static_cast<char>(code));
    }
  }
  for (std::size_t start = 0; start < all.size(); start += 64) {
    const std::string part = all.substr(start, 64);
    screen.write_cells(row++, 1, part);
    longest = std::max(longest, part.size());
  }

  const int text_height = row * kCellHeight;
  const int width = static_cast<int>(longest) * kCellWidth;
  Canvas small(width, text_height + 4 + 21 + 4);
  copy_page(small, 0, 0, screen, 0, 0, width, text_height);
  const int y = text_height + 4;
  draw_pocket(small, 8, y, 4, "15", 32, 30, 20, 10, 22);
  draw_pocket(small, 40, y, 5, "5", 35, 30, 16, 5, 25);
  draw_pocket(small, 72, y, 5, "5", 35, 30, 16, 12, 25);
  draw_pocket(small, 104, y, 5, "7", 35, 30, 16, 3, 25);

  // Nearest neighbour: 3 wide, 3 x 480 / 350 tall.
  constexpr int kScaleX = 3;
  const int height = small.height * kScaleX * 480 / 350;
  Canvas big(small.width * kScaleX, height);
  for (int j = 0; j < height; ++j) {
    const int source_y = j * 350 / (480 * kScaleX);
    for (int i = 0; i < big.width; ++i) big.set(i, j, small.at(i / kScaleX, source_y));
  }
  return big;
}

std::string text_path(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + "-text";
  }
  return path.substr(0, dot) + "-text" + path.substr(dot);
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_sheet OUT.png\n");
    return 2;
  }
  const std::string sheet_path = argv[1];
  const Canvas sheet = font_sheet();
  std::string error = write_png(sheet_path, sheet.width, sheet.height, sheet.pixels);
  if (error.empty()) {
    const Canvas sample = text_sample();
    error = write_png(text_path(sheet_path), sample.width, sample.height, sample.pixels);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "font_sheet: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n%s\n", sheet_path.c_str(), text_path(sheet_path).c_str());
  return 0;
}

}  // namespace
}  // namespace nailfall

int main(int argc, char** argv) {
  try {
    return nailfall::run(argc, argv);
  } catch (const nailfall::FatalStop& stop) {
    std::fprintf(stderr, "font_sheet: %s (%s)\n", stop.message().c_str(), stop.place().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "font_sheet: %s\n", e.what());
  }
  return 1;
}
