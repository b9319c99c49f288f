// The page's honor roll in headless Chromium: one roll for every tab of a profile, each
// storage failure said with the game going on, a page without storage, and new builds of the
// served page taken at the next load.
//   node --test tests/web/roll_test.js
// The page comes from build/web (scripts/web --build-only).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { after, before, describe, test } = require('node:test');

const { chromiumPath, launch, serve } = require('./browser');
const { gameUrl, keyName } = require('./game');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NAILFALL_WEB_SITE || path.join(ROOT, 'build/web');
// A start time whose game is won in 48 turns at the fast speed.
const CLOCK = '2026-12-22 15:17:00.00';
const TO_NAME = 'F\n' + ' '.repeat(48);
const SAVE_FAILED = 'The honor roll could not be saved in this browser.';
const NO_STORAGE = 'This browser keeps no storage: the honor roll lasts until the page closes.';

const missing = [
  !chromiumPath() && 'Chromium',
  !fs.existsSync(path.join(SITE, 'index.html')) && `the page (${SITE})`,
].filter(Boolean);

const entry = (name, date = '12-22-2026') => Buffer.from(name.padEnd(12) + date.padEnd(12), 'latin1');
// The names of a roll's entries, newest first, empty places as ''.
function names(bytes) {
  const out = [];
  for (let at = 0; at < bytes.length; at += 24) {
    out.push(Buffer.from(bytes.slice(at, at + 12)).toString('latin1').replace(/[\0 ]+$/, ''));
  }
  return out;
}

// The roll the origin's IndexedDB holds, read beside the page's own code; null when none.
function stored(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('nailfall');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('roll')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction('roll').objectStore('roll').get('roll');
      get.onsuccess = () => {
        db.close();
        resolve(get.result ? [...new Uint8Array(get.result.bytes)] : null);
      };
      get.onerror = () => reject(get.error);
    };
  }));
}

// Until Y at "Play again?" has started a second game.
const untilNewGame = (page) => page.waitForFunction(
  () => window.nailfall.transcript.filter((line) => line.endsWith(' section new_game')).length >= 2);
const status = (page) => page.evaluate(() => document.getElementById('status').textContent);
const transcriptText = (page) => page.evaluate(() => window.nailfall.transcript.join('\n'));
// Until the page's program waits for a key for the `count`th time. Polled by time: a tab
// behind another draws no frames.
async function untilWait(page, count, timeout = 20000) {
  await page.waitForFunction(
    (n) => window.nailfall && window.nailfall.waiting() &&
      window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length >= n,
    { timeout, polling: 20 }, count);
}
// Types the keys one at a time, each when the program waits for one.
async function typeAtWaits(page, keys) {
  let waits = await page.evaluate(
    () => window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length);
  for (const character of keys) {
    await untilWait(page, waits);
    await page.keyboard.press(keyName(character));
    waits += 1;
  }
}
// The wait for the Enter after the name: one wait a key before it, and the first.
const nameWait = (name) => TO_NAME.length + name.length + 1;
// Until the winner's screen asks "Play again? (Y/N)".
async function untilPlayAgain(page) {
  await page.waitForFunction(() => {
    const lines = window.nailfall.transcript;
    return window.nailfall.waiting() && lines.some((line) => line.includes('Play again')) &&
      lines.at(-1).endsWith(' wait');
  }, { timeout: 20000, polling: 20 });
}
describe('the honor roll in the browser', { skip: missing.length ? `no ${missing.join(', ')}` : false },
         () => {
  let browser;
  before(async () => { browser = await launch(); });
  after(async () => { if (browser) await browser.close(); });

  // A tab of the page, every test on an origin of its own (a port of its own).
  async function tab(server, beforeLoad = null) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
    await page.goto(gameUrl(server.url, CLOCK));
    await untilWait(page, 1);
    return page;
  }
  async function upload(page, bytes) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'nailfall-roll-')), 'roll.dat');
    fs.writeFileSync(file, bytes);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await (await page.$('#import')).uploadFile(file);
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
    return status(page);
  }

  test('two tabs winning at once, ten times: every winner kept', async () => {
    const server = await serve(SITE);
    const [a, b] = [await tab(server), await tab(server)];
    let before = ['', ''];
    for (let run = 0; run < 10; ++run) {
      const winners = [`A${run}`, `B${run}`];
      if (run > 0) {
        await Promise.all([a, b].map((page) => page.reload()));
        await Promise.all([a, b].map((page) => untilWait(page, 1)));
      }
      await Promise.all([a, b].map((page, k) => typeAtWaits(page, TO_NAME + winners[k])));
      await Promise.all([a, b].map((page, k) => untilWait(page, nameWait(winners[k]))));
      await Promise.all([a.keyboard.press('Enter'), b.keyboard.press('Enter')]);
      await Promise.all([a, b].map(untilPlayAgain));
      const roll = names(await stored(a));
      assert.deepEqual(roll.slice(0, 2).sort(), winners, `run ${run + 1}: ${roll}`);
      assert.deepEqual(roll.slice(2, 4), before.slice(0, 2), `run ${run + 1}: ${roll}`);
      before = roll;
      // The one that wrote second shows the other's win below its own.
      const shown = await Promise.all([a, b].map(transcriptText));
      assert.ok(shown.some((text) => winners.every((name) => text.includes(`"${name}`))),
                `run ${run + 1}: neither winner's screen shows both`);
      for (const page of [a, b]) assert.equal(await status(page), '');
    }
    await a.close();
    await b.close();
    await server.close();
  });

  test('a tab open before another tab won keeps that win under its own, and an import ' +
       'beside a win keeps both', async () => {
    const server = await serve(SITE);
    const a = await tab(server);
    const b = await tab(server);  // open since before a's win
    await typeAtWaits(a, TO_NAME + 'First\n');
    await untilPlayAgain(a);
    await typeAtWaits(b, TO_NAME + 'Second\n');
    await untilPlayAgain(b);
    assert.deepEqual(names(await stored(b)), ['Second', 'First', '', '', '', '']);
    assert.match(await transcriptText(b), /"First/, 'the later winner does not see the first');

    // b imports while a wins: the win waits for the import's lock and lands on its roll.
    await a.reload();
    await untilWait(a, 1);
    await typeAtWaits(a, TO_NAME + 'Third');
    await untilWait(a, nameWait('Third'));
    await b.evaluate(() => {
      window.locksAsked = 0;
      const request = navigator.locks.request.bind(navigator.locks);
      navigator.locks.request = (...args) => { window.locksAsked += 1; return request(...args); };
    });
    const imported = Buffer.concat([entry('Ana', '01-02-2027'), entry('Bo', '12-31-2026'),
                                    Buffer.alloc(96)]);
    const said = upload(b, imported);
    await b.waitForFunction(() => window.locksAsked > 0);
    await a.keyboard.press('Enter');
    await untilPlayAgain(a);
    assert.equal(await said, 'Honor roll imported.');
    assert.deepEqual(names(await stored(a)), ['Third', 'Ana', 'Bo', '', '', '']);
    assert.match(await transcriptText(a), /"Ana/);
    await a.close();
    await b.close();
    await server.close();
  });

  test('the roll an earlier build kept is taken over and stored', async () => {
    // The earlier page kept the roll as a file of its file system layer's database.
    const old = Buffer.concat([entry('Early', '11-30-2026'), Buffer.alloc(120)]);
    const seed = `<script>
      const request = indexedDB.open('/roll', 21);
      request.onupgradeneeded = () => request.result.createObjectStore('FILE_DATA');
      request.onsuccess = () => {
        const put = request.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA')
          .put({ timestamp: new Date(), mode: 33206,
                 contents: new Uint8Array([${[...old].join(',')}]) }, '/roll/NAILFALL.DAT');
        put.onsuccess = () => { document.title = 'seeded'; };
      };
    </script>`;
    const server = await serve(SITE, { '/seed.html': seed });
    const seeding = await browser.newPage();
    await seeding.goto(server.url + 'seed.html');
    await seeding.waitForFunction(() => document.title === 'seeded');
    await seeding.close();
    const page = await tab(server);
    assert.deepEqual(names(await stored(page)), ['Early', '', '', '', '', '']);
    await typeAtWaits(page, TO_NAME + 'Later\n');
    await untilPlayAgain(page);
    assert.match(await transcriptText(page), /"Early/);
    assert.deepEqual(names(await stored(page)), ['Later', 'Early', '', '', '', '']);
    await page.close();
    await server.close();
  });

  // Each way IndexedDB fails, installed before the page loads; `window.storageFails` turns
  // the failing write on and off.
  const faults = {
    'a transaction aborted at its commit': () => {
      window.storageFails = true;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        const request = put.apply(this, args);
        if (window.storageFails) this.transaction.abort();
        return request;
      };
    },
    'a request that fails later': () => {
      window.storageFails = true;
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        if (!window.storageFails) return put.apply(this, args);
        this.add(...args);
        return this.add(...args);  // the key is taken by then: a ConstraintError, later
      };
    },
  };
  for (const [fault, install] of Object.entries(faults)) {
    test(`${fault}: the player is told, the game goes on, nothing is claimed saved`, async () => {
      const server = await serve(SITE);
      const page = await tab(server, install);
      await typeAtWaits(page, TO_NAME + 'Lost\n');
      await untilPlayAgain(page);
      assert.equal(await status(page), SAVE_FAILED);
      assert.equal(await stored(page), null);
      assert.equal(await upload(page, entry('Kept')), SAVE_FAILED);
      assert.equal(await stored(page), null);
      // No failure is left behind: once writes work the next one is stored and said.
      await page.evaluate(() => { window.storageFails = false; });
      assert.equal(await upload(page, entry('Kept')), 'Honor roll imported.');
      assert.deepEqual(names(await stored(page)), ['Kept', '', '', '', '', '']);
      await page.keyboard.press('Y');
      await untilNewGame(page);
      await page.close();
      await server.close();
    });
  }

  test('a full quota: the player is told and the game goes on', async () => {
    const server = await serve(SITE);
    const page = await tab(server);
    const session = await page.createCDPSession();
    await session.send('Storage.overrideQuotaForOrigin',
                       { origin: server.url.replace(/\/$/, ''), quotaSize: 1 });
    await typeAtWaits(page, TO_NAME + 'Full\n');
    await untilPlayAgain(page);
    assert.equal(await status(page), SAVE_FAILED);
    assert.equal(await stored(page), null);
    await session.send('Storage.overrideQuotaForOrigin', { origin: server.url.replace(/\/$/, '') });
    await page.close();
    await server.close();
  });

  const without = {
    'no IndexedDB': () => { Object.defineProperty(window, 'indexedDB', { value: undefined }); },
    'a store that cannot open': () => {
      IDBFactory.prototype.open = () => { throw new DOMException('refused', 'SecurityError'); };
    },
  };
  for (const [what, install] of Object.entries(without)) {
    test(`${what}: one notice, and a whole game with a roll of its own`, async () => {
      const server = await serve(SITE);
      const page = await tab(server, install);
      assert.equal(await status(page), NO_STORAGE);
      await typeAtWaits(page, TO_NAME + 'Here\n');
      await untilPlayAgain(page);
      assert.equal(await status(page), NO_STORAGE);
      await page.keyboard.press('Y');
      await untilNewGame(page);
      const kept = () => page.evaluate(() => Module.rollStore.bytes() && [...Module.rollStore.bytes()]);
      assert.deepEqual(names(await kept()), ['Here', '', '', '', '', '']);
      await page.reload();
      await untilWait(page, 1);
      assert.equal(await kept(), null);
      await page.close();
      await server.close();
    });
  }
});

describe('new builds of the served page', { skip: missing.length ? `no ${missing.join(', ')}` : false },
         () => {
  let browser, dir, server;
  before(async () => {
    browser = await launch();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nailfall-site-'));
    fs.cpSync(SITE, dir, { recursive: true, preserveTimestamps: true });
    server = spawn(path.join(ROOT, 'scripts/serve_web'), [dir, '--port', '0'],
                   { stdio: ['ignore', 'pipe', 'inherit'] });
    const line = await new Promise((resolve) => readline.createInterface(server.stdout)
      .once('line', resolve));
    server.url = line.match(/http:\S+/)[0];
  });
  after(async () => {
    if (server) server.kill();
    if (browser) await browser.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Another build into the served folder: the page marked `build`, and the service worker
  // the build writes for it. With `old` given, that build's files come back as they were,
  // times of change and all.
  function rebuild(build, old = null) {
    if (old) {
      for (const [name, { bytes, time }] of Object.entries(old)) {
        fs.writeFileSync(path.join(dir, name), bytes);
        fs.utimesSync(path.join(dir, name), time, time);
      }
      return;
    }
    const page = path.join(dir, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'latin1')
      .replace(/<meta name="build"[^>]*>\n|(?=<title>)/, `<meta name="build" content="${build}">\n`),
    'latin1');
    const source = path.join(ROOT, 'src/hosts/web/page');
    execFileSync('cmake', [`-DTEMPLATE=${source}/worker.js.in`, `-DSITE=${dir}`,
      '-DFILES=index.html,index.js,index.wasm,manifest.webmanifest,icon.svg,icon-192.png,' +
      'icon-512.png', '-P', `${source}/worker.cmake`]);
  }
  function snapshot() {
    const out = {};
    for (const name of ['index.html', 'sw.js']) {
      const file = path.join(dir, name);
      out[name] = { bytes: fs.readFileSync(file), time: fs.statSync(file).mtime };
    }
    return out;
  }
  const buildOf = (page) => page.evaluate(
    () => document.querySelector('meta[name=build]')?.content ?? 'first');
  const cacheNames = (page) => page.evaluate(() => caches.keys());

  test('a rebuild is announced, runs at the next load with one cache, and so does a rollback',
       async () => {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(gameUrl(server.url, CLOCK));
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
                               { timeout: 20000 });
    const first = snapshot();
    const steps = [['second', null], ['first', first]];
    for (const [build, old] of steps) {
      rebuild(build, old);
      await page.reload();
      await untilWait(page, 1);
      await page.waitForFunction(
        () => document.getElementById('status').textContent === 'A new version is ready: reload',
        { timeout: 20000 });
      await page.reload();
      await page.waitForFunction((want) => window.nailfall && window.nailfall.waiting() &&
        (document.querySelector('meta[name=build]')?.content ?? 'first') === want,
      { timeout: 20000 }, build);
      assert.equal(await buildOf(page), build);
      await page.waitForFunction(async () => (await caches.keys()).length === 1,
                                 { timeout: 10000 });
      assert.equal((await cacheNames(page)).length, 1);
    }
    await page.close();
  });
});
