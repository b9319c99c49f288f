#include "hosts/common/icon.h"

#include <array>
#include <cstdio>
#include <memory>

#include "board/sprites.h"
#include "game/game_state.h"
#include "hosts/common/viewport.h"
#include "machine/machine.h"

namespace nailfall {
namespace {

// The scene is drawn away from the game: no time passes, no key comes, nothing is shown.
class DrawingHost final : public Host {
 public:
  Nanos now() override { return 0; }
  LocalTime local_time() override { return {}; }
  void wait_until(Nanos) override {}
  void take_keys(KeyQueue&, KeyWait) override {}
  void display_changed(const Screen&) override {}
  void tone(const ToneEvent&) override {}
  void fatal_stop(std::string_view, std::string_view) override {}
};

// The scene, in page pixels: square once the page is shown at 4:3.
constexpr int kSceneWidth = 36;
constexpr int kSceneHeight = kSceneWidth * kScreenHeight / kBaseHeight;  // 26

// The page pixels of the scene: a ball falling between two pins, a third pin below it.
std::vector<std::uint8_t> scene() {
  DrawingHost host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  Screen& screen = machine->screen;
  screen.set_screen();
  screen.set_text_colour(14);
  compose_images(*machine, state->images);
  screen.clear_screen();
  const int left = 100, top = 100;  // where the scene lies on the page
  screen.put_image(left + 8, top + 1, state->images.ball_image);
  screen.put_image(left + 1, top + 13, state->images.pin_image);
  screen.put_image(left + 28, top + 13, state->images.pin_image);
  screen.put_image(left + 14, top + 19, state->images.pin_image);
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x)
      pixels.push_back(screen.page(0)[(top + y) * kScreenWidth + left + x]);
  }
  return pixels;
}

}  // namespace

IconPicture icon_picture(int size) {
  const std::vector<std::uint8_t> pixels = scene();
  IconPicture icon{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size)};
  // Each icon pixel is sampled at 8 x 8 points; the colour seen most often wins.
  constexpr int kSamples = 8;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      std::array<int, 16> seen{};
      for (int sv = 0; sv < kSamples; ++sv) {
        for (int su = 0; su < kSamples; ++su) {
          const int x = (u * kSamples + su) * kSceneWidth / (size * kSamples);
          const int y = (v * kSamples + sv) * kSceneHeight / (size * kSamples);
          ++seen[pixels[y * kSceneWidth + x]];
        }
      }
      // Black counts half, so that thin rings survive small sizes.
      int best = 0;
      for (int c = 1; c < 16; ++c) {
        if (seen[c] > seen[best] || (best == 0 && seen[c] * 2 > seen[0])) best = c;
      }
      icon.colours[static_cast<std::size_t>(v) * size + u] = static_cast<std::uint8_t>(best);
    }
  }
  return icon;
}

std::string icon_svg() {
  const std::vector<std::uint8_t> pixels = scene();
  std::string svg;
  char line[160];
  // Every page pixel is 1 wide and 480/350 tall.
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"256\" "
                "height=\"256\" shape-rendering=\"crispEdges\">\n",
                kSceneWidth * kScreenHeight, kSceneHeight * kBaseHeight);
  svg += line;
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth;) {
      const std::uint8_t colour = pixels[y * kSceneWidth + x];
      int end = x + 1;
      while (end < kSceneWidth && pixels[y * kSceneWidth + end] == colour) ++end;
      if (colour != 0) {
        const Rgb& rgb = kPalette[colour];
        std::snprintf(
            line, sizeof line,
            "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%02x%02x%02x\"/>\n",
            x * kScreenHeight, y * kBaseHeight, (end - x) * kScreenHeight, kBaseHeight, rgb.r,
            rgb.g, rgb.b);
        svg += line;
      }
      x = end;
    }
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace nailfall
