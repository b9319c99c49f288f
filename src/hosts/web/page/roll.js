// The honor roll's export and import; roll_store.js keeps the roll in the browser's storage.
const PageRoll = (() => {
  'use strict';

  const ROLL = 'NAILFALL.DAT', ROLL_BYTES = 144;
  const say = (text) => PagePanel.say(text);
  Module.rollStore.connect(say);

  function exportRoll() {
    const bytes = Module.rollStore.bytes();
    if (bytes === null) {
      say('No honor roll yet: it is written when a game is won.');
      return;
    }
    PagePanel.download(new Blob([bytes], { type: 'application/octet-stream' }), ROLL);
  }
  async function importRoll(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const at = Module._malloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, at);
    const problem = Module._nailfall_roll_problem(at, bytes.length);
    Module._free(at);
    if (problem) {
      say('Not imported: ' + UTF8ToString(problem));
      return;
    }
    // A whole roll of six entries, as the game writes it; a shorter one ends in empty places.
    const roll = new Uint8Array(ROLL_BYTES);
    roll.set(bytes);
    say(await Module.rollStore.replace(roll));
  }

  return { exportRoll, importRoll };
})();
