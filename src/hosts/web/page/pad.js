// Gamepads through the browser's Gamepad API, read once a frame only while one is connected,
// so that an idle page stays idle. Asking the browser for pads at all (a look or a listener)
// sets it polling them hundreds of times a second, so the page asks only from the first key,
// tap or click on, as its sound starts only then. A button pressed is a key by the program's table
// (hosts/common/pad_keys.h), pressed as a tap of the page's buttons presses it.
'use strict';

(() => {
  const held = new Map();  // each pad's buttons as last read, by the pad's index
  let reading = false;

  const connectedPads = () =>
    Array.from(navigator.getGamepads ? navigator.getGamepads() : []).filter((pad) => pad);

  function press(button) {
    if (!Module.calledRun) return;
    const key = Module._nailfall_pad_key(button);
    if (key >= 0) Module.nf.press(key & 255, key >> 8);
  }

  function read() {
    const pads = connectedPads();
    if (pads.length === 0) {
      reading = false;
      held.clear();
      return;
    }
    for (const pad of pads) {
      const now = pad.buttons.map((button) => button.pressed);
      const before = held.get(pad.index);
      // Buttons already down when a pad is first seen (the press that made the browser show
      // it) count only once let go and pressed again.
      if (before) now.forEach((down, k) => down && !before[k] && press(k));
      held.set(pad.index, now);
    }
    requestAnimationFrame(read);
  }

  function start() {
    if (reading) return;
    reading = true;
    requestAnimationFrame(read);
  }
  function listen() {
    window.removeEventListener('keydown', listen, true);
    window.removeEventListener('pointerdown', listen, true);
    window.addEventListener('gamepadconnected', start);
    if (connectedPads().length > 0) start();
  }
  window.addEventListener('keydown', listen, true);
  window.addEventListener('pointerdown', listen, true);
})();
