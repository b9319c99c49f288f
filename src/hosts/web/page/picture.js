// The picture: the game's displayed page on the canvas, drawn in the page's next frame after
// it changed, never more often, and the line editor's cursor mark blinking on it.
const PagePicture = (() => {
  'use strict';

  const WIDTH = 640, HEIGHT = 350;
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  let blinkMs = 0;  // half a blink of the cursor mark, from the program (setup)

  let frameAsked = false, changed = false, markOn = true, blinkTimer = null;
  let canvasLost = false;
  canvas.addEventListener('contextrestored', () => {
    canvasLost = true;
    pictureChanged();
  });
  function pictureChanged() {
    changed = true;
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(present);
    }
  }
  function present() {
    frameAsked = false;
    if (!changed) return;
    changed = false;
    draw();
  }
  function draw() {
    const at = Module._nailfall_picture(markOn ? 1 : 0);
    if (!at) return;
    // Only the pixels that changed go to the canvas (a blink of the cursor is one text cell),
    // unless the canvas has lost what it showed.
    const box = Module._nailfall_picture_changes() >> 2;
    let [x, y, width, height] = HEAP32.subarray(box, box + 4);
    if (canvasLost) [x, y, width, height] = [0, 0, WIDTH, HEIGHT];
    canvasLost = false;
    if (width > 0) {
      const pixels = new Uint8ClampedArray(HEAPU8.buffer, at, WIDTH * HEIGHT * 4);
      context2d.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0, x, y, width, height);
    }
    blink(Module._nailfall_mark_visible() !== 0);
  }
  // The cursor mark blinks on the page's clock: one timer for each change, which draws it at
  // once (no frame asked for: it is one cell), so a line entry costs one wake-up a change.
  let blinkFrom = 0;  // when the mark was last shown anew
  function blink(visible) {
    if (visible && blinkTimer === null) {
      markOn = true;
      blinkFrom = performance.now();
      nextBlink(1);
    } else if (!visible && blinkTimer !== null) {
      clearTimeout(blinkTimer);
      blinkTimer = null;
      markOn = true;
    }
  }
  function nextBlink(count) {
    // Timed from the first, so that late wake-ups do not add up.
    const at = blinkFrom + count * blinkMs;
    blinkTimer = setTimeout(() => {
      markOn = !markOn;
      nextBlink(count + 1);
      if (frameAsked) {
        changed = true;  // a frame is coming anyway
      } else {
        draw();
      }
    }, Math.max(0, at - performance.now()));
  }

  // Saves the canvas as a PNG through `download` (name, blob).
  function screenshot(download) {
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const name = `nailfall-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
                 `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.png`;
    canvas.toBlob((blob) => download(blob, name), 'image/png');
  }

  return {
    canvas,
    setup(halfBlink) {
      blinkMs = halfBlink;
    },
    pictureChanged,
    screenshot,
    // The program has ended: the cursor mark blinks no more.
    stop: () => blink(false),
  };
})();
