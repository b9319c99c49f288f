// The honor roll's storage, its export and its import.
const PageRoll = (() => {
  'use strict';

  const ROLL = 'NAILFALL.DAT', SCRATCH = 'TEMP.DAT', ROLL_DIR = '/roll';
  const ROLL_BYTES = 144;
  const say = (text) => PagePanel.say(text);
  const download = (blob, name) => PagePanel.download(blob, name);

  // The honor roll lives in the browser's storage (IndexedDB), flushed whenever the file
  // changed; the game sees it as NAILFALL.DAT in its current directory.
  let stored = null, syncing = false, storage = true;
  function rollBytes() {
    try {
      return FS.readFile(ROLL);
    } catch (error) {
      return null;
    }
  }
  function sameBytes(a, b) {
    if (a === null || b === null) return a === b;
    return a.length === b.length && a.every((byte, k) => byte === b[k]);
  }
  function syncRoll() {
    if (!storage || syncing || !Module.calledRun) return;
    const bytes = rollBytes();
    if (sameBytes(bytes, stored)) return;
    syncing = true;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) {
        say('The honor roll could not be saved in this browser.');
        return;
      }
      stored = bytes;
      if (!sameBytes(rollBytes(), stored)) syncRoll();
    });
  }
  Module.preRun = (Module.preRun || []).concat(() => {
    FS.mkdir(ROLL_DIR);
    try {
      FS.mount(IDBFS, {}, ROLL_DIR);
    } catch (error) {
      storage = false;
    }
    FS.chdir(ROLL_DIR);
    if (!storage) return;
    addRunDependency('honor roll');
    FS.syncfs(true, (error) => {
      if (error) {
        storage = false;
        say('This browser keeps no storage: the honor roll lasts until the page closes.');
      }
      stored = rollBytes();
      removeRunDependency('honor roll');
    });
  });
  window.addEventListener('pagehide', syncRoll);

  function exportRoll() {
    const bytes = rollBytes();
    if (bytes === null) {
      say('No honor roll yet: it is written when a game is won.');
      return;
    }
    download(new Blob([bytes], { type: 'application/octet-stream' }), ROLL);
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
    FS.writeFile(SCRATCH, roll);
    FS.rename(SCRATCH, ROLL);
    syncRoll();
    say('Honor roll imported.');
  }

  return { syncRoll, exportRoll, importRoll };
})();
