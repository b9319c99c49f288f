// The bare WebAssembly page beside which the game's page is measured: a 640 x 350 canvas
// drawn once from the module's memory, then nothing but a wait for keys. With ?blink=MS one
// text cell is inverted every MS ms, as a blinking cursor is.
#include <emscripten.h>
#include <emscripten/eventloop.h>
#include <emscripten/html5.h>
#include <stdbool.h>
#include <stdint.h>

enum { kWidth = 640, kHeight = 350, kCellX = 136, kCellY = 70, kCellWidth = 8, kCellHeight = 14 };

static uint8_t pixels[kWidth * kHeight * 4];

EM_JS(void, show, (const uint8_t* at, int x, int y, int width, int height), {
  const canvas = document.getElementById('screen');
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, at, 640 * 350 * 4);
  canvas.getContext('2d').putImageData(new ImageData(pixels, 640, 350), 0, 0, x, y, width, height);
});

EM_JS(int, blink_ms, (void),
      { return Number(new URLSearchParams(location.search).get('blink')) | 0; });

static void paint(int x, int y, int width, int height, bool invert) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      uint8_t* pixel = pixels + 4 * (row * kWidth + column);
      pixel[0] = invert ? 255 - pixel[0] : 0;
      pixel[1] = invert ? 255 - pixel[1] : 0;
      pixel[2] = invert ? 255 - pixel[2] : 170;
      pixel[3] = 255;
    }
  }
}

// One timer a change, which draws the cell at once: the least a blink can cost.
static void toggle(void* data) {
  (void)data;
  paint(kCellX, kCellY, kCellWidth, kCellHeight, true);
  show(pixels, kCellX, kCellY, kCellWidth, kCellHeight);
}

static EM_BOOL key(int type, const EmscriptenKeyboardEvent* event, void* data) {
  (void)type;
  (void)event;
  (void)data;
  return EM_TRUE;
}

int main(void) {
  paint(0, 0, kWidth, kHeight, false);
  show(pixels, 0, 0, kWidth, kHeight);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, NULL, EM_FALSE, key);
  const int ms = blink_ms();
  if (ms > 0) emscripten_set_interval(toggle, ms, NULL);
  return 0;
}
