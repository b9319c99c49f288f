// The web host in headless Chromium, against the native program: the same pixels, texts,
// tones and honor roll for the same keys at the same clock.
//   NAILFALL_BINARY=build/debug/src/nailfall node --test tests/web/web_test.js
// The page comes from build/web (scripts/web --build-only). NAILFALL_WEB_WRONG_PIXEL=1 runs
// the pixel comparisons against a page with one wrong pixel, to see them fail.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { PNG } = require('pngjs');

const { chromiumPath, launch, serve } = require('./browser');
const {
  runNative, pngPixels, gameUrl, untilWait, waitCount, typeAtWaits, canvasPixels, differences,
  countWakeUps,
} = require('./game');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NAILFALL_WEB_SITE || path.join(ROOT, 'build/web');
const BINARY = process.env.NAILFALL_BINARY || path.join(ROOT, 'build/debug/src/nailfall');
const FAULT = process.env.NAILFALL_WEB_WRONG_PIXEL ? '&wrong-pixel' : '';
// A start time whose game is won in 48 turns at the fast speed.
const CLOCK = '2026-12-22 15:17:00.00';
const WINNING_KEYS = 'F\n' + ' '.repeat(48) + 'Tester\nN';

const missing = [
  !chromiumPath() && 'Chromium',
  !fs.existsSync(path.join(SITE, 'index.html')) && `the page (${SITE})`,
  !fs.existsSync(BINARY) && `the native program (${BINARY})`,
].filter(Boolean);

describe('the page in headless Chromium', { skip: missing.length ? `no ${missing.join(', ')}` : false },
         () => {
  let server, browser, downloads, session;

  before(async () => {
    server = await serve(SITE);
    browser = await launch();
    downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'nailfall-downloads-'));
    session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior',
                       { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
    if (downloads) fs.rmSync(downloads, { recursive: true, force: true });
  });

  async function open(query, beforeLoad = null) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
    await page.goto(server.url + query);
    return page;
  }

  // Clicks "Export honor roll" and returns the file it saved.
  async function exported(page) {
    const file = path.join(downloads, 'NAILFALL.DAT');
    fs.rmSync(file, { force: true });
    // The file is read once the browser says the download is complete: it may exist, empty
    // or in part, before that.
    const done = new Promise((resolve, reject) => {
      const timer = setTimeout(() => finish(new Error('the export did not complete')), 5000);
      const progress = (event) => {
        if (event.state === 'completed') finish(null);
        if (event.state === 'canceled') finish(new Error('the export was canceled'));
      };
      const finish = (error) => {
        clearTimeout(timer);
        session.off('Browser.downloadProgress', progress);
        if (error) reject(error); else resolve();
      };
      session.on('Browser.downloadProgress', progress);
    });
    await page.click('#export');
    await done;
    return fs.readFileSync(file);
  }

  test('the speed prompt is drawn before any key', async () => {
    const native = runNative(BINARY, CLOCK, '<Shot start.png>');
    const page = await open(gameUrl('', CLOCK, FAULT));
    await untilWait(page, 1);
    const wrong = differences(await canvasPixels(page), pngPixels(native.files['start.png']));
    // Only the line editor's blinking cursor mark may differ, within its one text cell: the
    // cell after the prompt's "? " (rows and columns counted from 1 in the transcript).
    const prompt = native.lines.find((line) => / text \d+ \d+ \d+ "\? "$/.test(line));
    assert.ok(prompt, 'the native program drew no "? " prompt');
    const [row, column] = prompt.split(' ').slice(2, 4).map(Number);
    const cursor = `${column - 1 + 2},${row - 1}`;
    const cells = new Set(wrong.map(([x, y]) => `${Math.floor(x / 8)},${Math.floor(y / 14)}`));
    assert.deepEqual([...cells].filter((cell) => cell !== cursor), [],
                     `${wrong.length} pixels differ, first at ${wrong[0]}`);
    const texts = await page.evaluate(() => window.nailfall.transcript.join('\n'));
    assert.match(texts, /"Set balldrop speed/);
    await page.close();
  });

  test('after F and Enter the canvas is the native picture, pixel for pixel', async () => {
    const native = runNative(BINARY, CLOCK, 'F\n<Shot turn.png>');
    const page = await open(gameUrl('', CLOCK, FAULT));
    await typeAtWaits(page, 'F\n');
    await untilWait(page, 3);
    const wrong = differences(await canvasPixels(page), pngPixels(native.files['turn.png']));
    assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} pixels differ`);
    await page.close();
  });

  test('the comparison sees one wrong pixel', async () => {
    const native = runNative(BINARY, CLOCK, 'F\n<Shot turn.png>');
    const page = await open(gameUrl('', CLOCK, '&wrong-pixel'));
    await typeAtWaits(page, 'F\n');
    await untilWait(page, 3);
    const wrong = differences(await canvasPixels(page), pngPixels(native.files['turn.png']));
    assert.deepEqual(wrong, [[0, 0]]);
    await page.close();
  });

  test('a whole game gives the native transcript, and its honor roll outlives a reload',
       async () => {
    const native = runNative(BINARY, CLOCK, WINNING_KEYS);
    assert.ok(native.lines.includes('57.207 section winner_screen'), 'the game is won');
    const page = await open(gameUrl('', CLOCK));
    await typeAtWaits(page, WINNING_KEYS);
    await page.waitForFunction(() => window.nailfall.transcript.at(-1).endsWith(' end 0'));
    const lines = await page.evaluate(() => window.nailfall.transcript);
    // Every text, tone, page, section and wait, at the same virtual times.
    assert.equal(lines.length, native.lines.length);
    for (let k = 0; k < lines.length; ++k) assert.equal(lines[k], native.lines[k], `line ${k + 1}`);
    const roll = native.files['NAILFALL.DAT'];
    assert.equal(roll.length, 144);
    assert.deepEqual(await exported(page), roll);

    await page.reload();
    await untilWait(page, 1);
    assert.deepEqual(await exported(page), roll);
    await page.close();
  });

  test('an honor roll imported is exported byte for byte; a broken one is refused', async () => {
    const entry = (name, date) => Buffer.from(name.padEnd(12) + date.padEnd(12), 'latin1');
    const good = Buffer.concat([entry('Ana', '01-02-2027'), entry('B\x82la', '12-31-2026'),
                                Buffer.alloc(96)]);
    const broken = {
      'long.dat': Buffer.concat([good, Buffer.from([0])]),
      'zero.dat': Buffer.concat([entry('Ana\x00', '01-02-2027'), Buffer.alloc(120)]),
      'date.dat': Buffer.concat([entry('Ana', '01/02/2027'), Buffer.alloc(120)]),
    };
    const page = await open(`?clock=${encodeURIComponent(CLOCK)}`);
    await page.waitForFunction(() => window.nailfall && window.nailfall.waiting());
    const upload = async (name, bytes) => {
      const file = path.join(downloads, name);
      fs.writeFileSync(file, bytes);
      await page.evaluate(() => { document.getElementById('status').textContent = ''; });
      await (await page.$('#import')).uploadFile(file);
      await page.waitForFunction(() => document.getElementById('status').textContent !== '');
      return page.evaluate(() => document.getElementById('status').textContent);
    };
    assert.equal(await upload('good.dat', good), 'Honor roll imported.');
    assert.deepEqual(await exported(page), good);
    for (const [name, bytes] of Object.entries(broken)) {
      assert.match(await upload(name, bytes), /^Not imported: /, name);
    }
    // The next action clears what the status line said.
    assert.deepEqual(await exported(page), good);
    assert.equal(await page.evaluate(() => document.getElementById('status').textContent), '');
    await page.close();
  });

  test('served, the page is installable, and a load with the server stopped still plays',
       async () => {
    const own = await serve(SITE);
    const page = await browser.newPage();
    await page.goto(gameUrl(own.url, CLOCK));
    await untilWait(page, 1);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null,
                               { timeout: 20000 });
    const session = await page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    for (const size of [192, 512]) {
      const icon = PNG.sync.read(Buffer.from(await (await fetch(`${own.url}icon-${size}.png`))
        .arrayBuffer()));
      assert.deepEqual([icon.width, icon.height], [size, size]);
      assert.ok(icon.data.some((byte, k) => k % 4 !== 3 && byte !== 0), 'the icon shows nothing');
    }

    await own.close();
    await assert.rejects(fetch(own.url), 'the server still answers');
    await page.reload();
    await untilWait(page, 1);
    const texts = await page.evaluate(() => window.nailfall.transcript.join('\n'));
    assert.match(texts, /"Set balldrop speed/);
    await page.close();
  });

  test('the one file plays from the disk, without a manifest or a service worker', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    const file = path.resolve(SITE, 'nailfall.html');
    await page.goto(`file://${file}${gameUrl('', CLOCK)}`);
    await untilWait(page, 1);
    const texts = await page.evaluate(() => window.nailfall.transcript.join('\n'));
    assert.match(texts, /"Set balldrop speed/);
    assert.equal(await page.$('link[rel=manifest]'), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a hidden tab holds a fall, which goes on at its pace when shown', async () => {
    // The slow speed on the real clock: a pin row every 300 ms.
    const page = await open(`?transcript&clock=${encodeURIComponent(CLOCK)}`);
    await typeAtWaits(page, 'S\n');
    await untilWait(page, 3);
    // When each transcript line came, on the page's own clock.
    await page.evaluate(() => {
      window.arrivals = [];
      const lines = window.nailfall.transcript;
      const push = lines.push.bind(lines);
      lines.push = (line) => {
        window.arrivals.push([line, performance.now()]);
        return push(line);
      };
    });
    const other = await browser.newPage();  // a tab in front of the game's, when brought there
    await page.bringToFront();
    let ticks = [];
    for (let ball = 0; ball < 4; ++ball) {
      const waits = await waitCount(page);
      await page.evaluate(() => { window.arrivals.length = 0; });
      await page.keyboard.press('Space');
      await page.waitForFunction(
        () => window.arrivals.some(([line]) => line.endsWith(' tone 8200 0.1')), { polling: 5 });
      await other.bringToFront();
      await new Promise((done) => setTimeout(done, 1500));
      await page.bringToFront();
      await untilWait(page, waits + 1);
      // Each tick: its time on the game's clock and when it came, in ms.
      ticks = (await page.evaluate(() => window.arrivals))
        .filter(([line]) => line.endsWith(' tone 8200 0.1'))
        .map(([line, at]) => [Number(line.split(' ')[0]) * 1000, at]);
      if (ticks.length >= 4) break;  // a fall with two rows after the one held
    }
    await other.close();
    assert.ok(ticks.length >= 4, `the falls had too few pin rows: ${ticks.length}`);
    const gaps = ticks.slice(1).map(([clock, at], k) => [clock - ticks[k][0], at - ticks[k][1]]);
    // The tab was hidden for 1.5 s in the first row after the first tick...
    assert.ok(gaps[0][1] > 1500, `the first row took ${gaps[0][1].toFixed(0)} ms`);
    // ...which the game's clock does not count, and nothing rushes after it.
    for (const [clock, at] of gaps) {
      assert.ok(Math.abs(clock - 300) <= 30, `a row took ${clock} ms on the game's clock`);
      assert.ok(at >= 270, `a row took ${at.toFixed(0)} ms`);
    }
    await page.close();
  });

  test('at real speed the canvas shows what drawing the whole picture anew shows', async () => {
    // The deal and a fall drawn frame by frame, each frame only the pixels that changed.
    const page = await open(`?transcript&clock=${encodeURIComponent(CLOCK)}`);
    await typeAtWaits(page, 'F\n ');
    await untilWait(page, 4);
    const drawn = await canvasPixels(page);
    // A canvas that lost its pixels is drawn whole again.
    await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
      canvas.dispatchEvent(new Event('contextrestored'));
    });
    const whole = await canvasPixels(page);
    assert.ok(whole.some((byte) => byte !== 0), 'the canvas was not drawn again');
    const wrong = differences(drawn, whole);
    assert.deepEqual(wrong.slice(0, 10), [], `${wrong.length} pixels differ`);
    await page.close();
  });

  test('a key wait leaves the page idle', async () => {
    // While the game waits for a key nothing of the page may run again, and the sound is closed.
    // The real clock: the deal sounds and waits in real time, then the game waits for a key.
    const page = await open(`?transcript&clock=${encodeURIComponent(CLOCK)}`, countWakeUps);
    await typeAtWaits(page, 'F\n');
    await untilWait(page, 3);
    // The sound stops a little after the last tone.
    await new Promise((done) => setTimeout(done, 3000));
    const before = await page.evaluate(() => ({ ...window.woken }));
    await new Promise((done) => setTimeout(done, 2000));
    const after = await page.evaluate(() => ({ ...window.woken }));
    assert.deepEqual(after, before, 'the page ran again while the game waited for a key');
    assert.ok(await page.evaluate(() => window.nailfall.waiting()), 'the game is not waiting');
    assert.equal(await page.evaluate(() => window.nailfall.sound()), 'none',
                 'the sound is still open');
    // The counters do see the page run: a key sends the game on with frames and timers.
    await page.keyboard.press('Enter');
    await new Promise((done) => setTimeout(done, 500));
    const played = await page.evaluate(() => window.woken);
    assert.ok(played.frame > after.frame && played.timer + played.task > after.timer + after.task,
              'the counters saw nothing of the ball that was launched');
    await page.close();
  });
});

