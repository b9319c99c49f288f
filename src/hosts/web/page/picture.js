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
  function blink(visible) {
    if (visible && blinkTimer === null) {
      markOn = true;
      blinkTimer = setInterval(() => {
        markOn = !markOn;
        pictureChanged();
      }, blinkMs);
    } else if (!visible && blinkTimer !== null) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      markOn = true;
    }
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
    setup(blink) {
      blinkMs = blink;
    },
    pictureChanged,
    screenshot,
    // The program has ended: the cursor mark blinks no more.
    stop: () => blink(false),
  };
})();
