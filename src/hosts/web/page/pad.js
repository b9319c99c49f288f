// Gamepads through the browser's Gamepad API, read once a frame only while one is connected,
// so that an idle page stays idle. Listening for pads at all sets the browser polling them
// hundreds of times a second, so the page listens only from a key, tap or click on, and stops
// a minute after the last one when no pad has come (the next key, tap or click listens again).
// A button pressed is a key by the program's table (hosts/common/pad_keys.h), pressed as a tap
// of the page's buttons presses it.
'use strict';

(() => {
  const held = new Map();  // each pad's buttons as last read, by the pad's index
  let reading = false;
  const LOOK_MS = 60000;  // how long the page listens for a pad after a key, tap or click
  let listening = false;  // whether it listens for pads (so the browser polls them)
  let timer = null;       // the end of the minute it listens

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
      if (timer === null) listenAMinute();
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

  function stopListening() {
    timer = null;
    if (reading) return;  // a pad is in use: the minute counts again once it is gone
    window.removeEventListener('gamepadconnected', start);
    listening = false;
  }
  function listenAMinute() {
    clearTimeout(timer);
    timer = setTimeout(stopListening, LOOK_MS);
  }

  function start() {
    if (reading) return;
    reading = true;
    requestAnimationFrame(read);
  }
  function listen() {
    listenAMinute();
    if (listening) return;
    listening = true;
    window.addEventListener('gamepadconnected', start);
    if (connectedPads().length > 0) start();
  }
  window.addEventListener('keydown', listen, true);
  window.addEventListener('pointerdown', listen, true);
})();
