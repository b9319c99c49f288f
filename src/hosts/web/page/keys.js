// The keys: the page's keydown through the program's key table, and the keys and text of
// the page's own controls.
const PageKeys = (() => {
  'use strict';

  const SHIFT = 1, CTRL = 2, LEFT_ALT = 4, RIGHT_ALT = 8, GUI = 16, NUM_LOCK = 32;
  // Keys the browser keeps for itself even when the game takes them: reload, its full
  // screen, its tools.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);
  let ended = false;
  const onKey = [];  // called at every keydown for the game, before the program sees it

  function modifiersOf(event) {
    const altGraph = event.getModifierState('AltGraph');
    let bits = 0;
    if (event.shiftKey) bits |= SHIFT;
    // AltGr comes as Ctrl and Alt on some systems; it types characters.
    if (event.ctrlKey && !altGraph) bits |= CTRL;
    if (event.altKey && !altGraph) bits |= LEFT_ALT;
    if (altGraph) bits |= RIGHT_ALT;
    if (event.metaKey) bits |= GUI;
    if (event.getModifierState('NumLock')) bits |= NUM_LOCK;
    return bits;
  }
  window.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;  // the name field types itself
    PageSound.start();
    onKey.forEach((key) => key(event));
    if (ended || !Module.calledRun) return;
    const taken = Module.ccall('nailfall_key_down', 'number',
                               ['string', 'string', 'number', 'number'],
                               [event.code, event.key, modifiersOf(event), event.repeat ? 1 : 0]);
    if (taken && !BROWSER_KEYS.has(event.key)) event.preventDefault();
    PageClock.keyArrived();
  });
  // A character, or 0 and a scan code, for the game.
  function press(code, scan) {
    PageSound.start();
    if (ended || !Module.calledRun) return;
    Module._nailfall_press(code, scan || 0);
    PageClock.keyArrived();
  }
  // Typed text, as the keys of its characters.
  function type(text) {
    if (ended || !Module.calledRun) return;
    Module.ccall('nailfall_type', null, ['string'], [text]);
    PageClock.keyArrived();
  }

  return {
    press,
    type,
    // Calls `key` (with the event) at every keydown meant for the game.
    whenKey: (key) => onKey.push(key),
    // The program has ended: no key goes to it any more.
    stop: () => { ended = true; },
  };
})();
