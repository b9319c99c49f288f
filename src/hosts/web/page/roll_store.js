// The honor roll's storage in the page: the game sees the roll as NAILFALL.DAT in its data
// folder /roll (a file in memory), and this keeps it in the browser's IndexedDB, one roll for
// all tabs of the page.
//
// A winner's update takes the game's write lock on the roll (lock, see page_files.cpp): that
// waits for a lock every tab shares (navigator.locks) and reads the stored roll afresh under
// it. The game then writes its new roll, renames it into place and flushes the folder
// (commit), which commits the roll to IndexedDB and waits for the transaction's end before the
// game goes on; the lock is released then. Other tabs take a committed roll from a
// BroadcastChannel (or read it again when they are shown) and only ever write under the lock,
// after a fresh read. An imported roll is committed under the same lock. A write that fails
// says so and leaves the stored roll as it was; without IndexedDB the roll lives in memory
// until the page closes.
'use strict';

Module.rollStore = (() => {
  const DIR = '/roll', ROLL = 'NAILFALL.DAT', PATH = DIR + '/' + ROLL;
  const DATABASE = 'nailfall', STORE = 'roll', KEY = 'roll', LOCK = 'nailfall-honor-roll';
  // Where the page kept the roll before (the file system layer's store), taken over once.
  const OLD_DATABASE = '/roll', OLD_STORE = 'FILE_DATA', OLD_KEY = '/roll/NAILFALL.DAT';
  const SAVE_FAILED = 'The honor roll could not be saved in this browser.';
  const NO_STORAGE = 'This browser keeps no storage: the honor roll lasts until the page closes.';

  let say = null, unsaid = null;
  let db = null;        // the open database; null: the roll lasts until the page closes
  let version = 0;      // the newest stored roll this tab has: a count of commits
  let known = null;     // its bytes, as the game's file holds them (null: no roll)
  // The game's update under the lock: { release, fresh, busy }; busy while the game is held
  // in the lock or the commit.
  let update = null;
  let oldChecked = false;
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(LOCK) : null;

  function tell(text) {
    if (say) say(text); else unsaid = text;
  }

  // The game's file; an empty file (the game creates one to show an empty roll) is no roll.
  function fileBytes() {
    try {
      const bytes = FS.readFile(PATH);
      return bytes.length ? bytes : null;
    } catch (error) {
      return null;
    }
  }
  function sameBytes(a, b) {
    if (a === null || b === null) return a === b;
    return a.length === b.length && a.every((byte, k) => byte === b[k]);
  }
  function setFile(bytes) {
    if (bytes) {
      FS.writeFile(PATH, bytes);
    } else if (fileBytes()) {
      FS.unlink(PATH);
    }
    known = bytes;
  }
  // A stored roll newer than this tab's goes to the game's file.
  function take(record) {
    if (!record || record.version <= version) return;
    version = record.version;
    setFile(new Uint8Array(record.bytes));
  }

  // One transaction on the roll's store: `start` makes its requests and may set the result.
  // Resolves once the transaction has completed, rejects when it errs or aborts.
  function transact(mode, start) {
    return new Promise((resolve, reject) => {
      if (!db) {
        reject(new Error('no database'));
        return;
      }
      let result;
      try {
        const transaction = db.transaction(STORE, mode);
        transaction.oncomplete = () => resolve(result);
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error || new Error('aborted'));
        start(transaction.objectStore(STORE), (value) => { result = value; });
      } catch (error) {
        reject(error);
      }
    });
  }
  function readStored() {
    return transact('readonly', (store, set) => {
      const request = store.get(KEY);
      request.onsuccess = () => set(request.result);
    });
  }
  // Writes the roll as the next version; resolves to that version once it is committed.
  function writeStored(bytes) {
    return transact('readwrite', (store, set) => {
      const request = store.get(KEY);
      request.onsuccess = () => {
        const next = Math.max(version, request.result ? request.result.version : 0) + 1;
        store.put({ version: next, bytes: bytes.slice() }, KEY);
        set(next);
      };
    });
  }
  // The roll the file system layer kept before, or null; its database is never created here.
  function oldRoll() {
    return new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(OLD_DATABASE);
      } catch (error) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.transaction.abort();
      request.onerror = () => resolve(null);
      request.onsuccess = () => {
        const old = request.result;
        try {
          const get = old.transaction(OLD_STORE).objectStore(OLD_STORE).get(OLD_KEY);
          get.onsuccess = () => {
            old.close();
            const contents = get.result && get.result.contents;
            const bytes = contents ? new Uint8Array(contents) : null;
            resolve(bytes && bytes.length && bytes.length <= 144 && bytes.length % 24 === 0
              ? bytes : null);
          };
          get.onerror = () => { old.close(); resolve(null); };
        } catch (error) {
          old.close();
          resolve(null);
        }
      };
    });
  }
  // The stored roll into the game's file, under the lock; a first run takes over the old one.
  async function refresh() {
    const record = await readStored();
    if (!record && !oldChecked) {
      oldChecked = true;
      const bytes = await oldRoll();
      if (bytes) {
        take({ version: await writeStored(bytes), bytes });
        return;
      }
    }
    take(record);
  }

  // The lock of every tab, and of this tab's own updates one after another. Resolves to the
  // function that releases it. Where the browser has no such lock (or refuses it to this
  // origin), the tab's own order still holds.
  let last = Promise.resolve();
  function acquire() {
    let release, granted;
    const held = new Promise((done) => { release = done; });
    const ready = new Promise((done) => { granted = done; });
    const before = last;
    last = before.then(() => held);
    before.then(() => {
      try {
        if (!navigator.locks) throw new Error('no locks');
        navigator.locks.request(LOCK, () => { granted(); return held; }).catch(() => granted());
      } catch (error) {
        granted();
      }
    });
    return ready.then(() => release);
  }

  function endUpdate() {
    const ending = update;
    update = null;
    if (ending) ending.release();
  }

  // The game's lock on the roll: resolves once the lock is held and the file holds the
  // stored roll.
  async function lock() {
    if (update) return 0;
    const mine = { release: () => {}, fresh: false, busy: true };
    update = mine;
    const release = await acquire();
    if (update !== mine) {
      release();
      return 0;
    }
    mine.release = release;
    try {
      if (db) await refresh();
      mine.fresh = true;
    } catch (error) {
      mine.fresh = false;  // the roll cannot be read, so it is not written either
    }
    mine.busy = false;
    return 0;
  }

  // The game flushed the roll's folder: a changed roll is committed. The game goes on when
  // this resolves (to 0); a failure is the player's message, and the file goes back to the
  // stored roll.
  async function commit() {
    const bytes = fileBytes();
    if (sameBytes(bytes, known)) return 0;
    const mine = update;
    if (mine) mine.busy = true;
    if (!db) {
      // Kept in memory only: the player is reminded, since keys cleared the notice.
      known = bytes;
      tell(NO_STORAGE);
    } else {
      try {
        if (mine && !mine.fresh) throw new Error('the stored roll could not be read');
        const next = await writeStored(bytes);
        version = next;
        known = bytes;
        if (channel) channel.postMessage({ version: next, bytes });
      } catch (error) {
        setFile(known);
        tell(SAVE_FAILED);
      }
    }
    if (update === mine) endUpdate();
    return 0;
  }

  function start() {
    // The roll's folder: a file system in memory, which the game is handed as its data folder.
    FS.mkdir(DIR);
    FS.mount(MEMFS, {}, DIR);
    // A replay writes its honor roll in memory of its own and never meets the player's.
    if (PageShare.watching) return;
    addRunDependency('honor roll');
    open().then(async (opened) => {
      db = opened;
      if (!db) {
        tell(NO_STORAGE);
      } else {
        const release = await acquire();
        try {
          await refresh();
        } catch (error) {
          tell(SAVE_FAILED);
        }
        release();
      }
      removeRunDependency('honor roll');
    });
  }
  function open() {
    return new Promise((resolve) => {
      let request;
      try {
        if (!window.indexedDB) throw new Error('no IndexedDB');
        request = indexedDB.open(DATABASE, 1);
      } catch (error) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
      request.onsuccess = () => {
        const opened = request.result;
        // A newer build's page asks to change the database: this one steps aside.
        opened.onversionchange = () => {
          opened.close();
          if (db === opened) db = null;
        };
        resolve(opened);
      };
    });
  }
  Module.preRun = (Module.preRun || []).concat(start);

  if (channel) {
    channel.onmessage = (event) => {
      if (!update) take(event.data);
    };
  }
  // A tab shown again reads the roll again, where no message may have come.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden || !db || update) return;
    readStored().then((record) => { if (!update) take(record); }, () => {});
  });

  // Replaces the stored roll with `bytes` (a whole roll), under the lock; resolves to what the
  // player is told.
  async function replace(bytes) {
    const release = await acquire();
    try {
      if (db) {
        const next = await writeStored(bytes);
        version = next;
        if (channel) channel.postMessage({ version: next, bytes });
      }
      setFile(bytes);
      return db ? 'Honor roll imported.' : 'Honor roll imported, until the page closes.';
    } catch (error) {
      return SAVE_FAILED;
    } finally {
      release();
    }
  }

  return {
    // Where the roll store's messages go.
    connect(sayText) {
      say = sayText;
      if (unsaid) say(unsaid);
      unsaid = null;
    },
    lock,
    commit,
    // The game waits again or has ended: an update still held ends (never one the game is
    // held in, so this may be called at any moment).
    idle() {
      if (update && !update.busy) endUpdate();
    },
    // The roll as the game's file holds it, or null when there is none.
    bytes: fileBytes,
    replace,
  };
})();
