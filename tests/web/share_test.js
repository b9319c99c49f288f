// The page served by the roll server: a win sent from it is listed on the shared roll, the
// same session again is refused with the server's line, and "Watch" replays an entry in the
// page to the last picture of the native program's replay of that file.
//   NAILFALL_BINARY=build/debug/src/nailfall node --test tests/web/share_test.js
// The roll server is the nailfall-roll beside the native program (NAILFALL_ROLL_SERVER names
// another); the page comes from build/web (scripts/web --build-only).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { chromiumPath, launch } = require('./browser');
const { gameUrl, waitCount, typeAtWaits, canvasPixels, differences, pngPixels } =
  require('./game');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NAILFALL_WEB_SITE || path.join(ROOT, 'build/web');
const BINARY = path.resolve(process.env.NAILFALL_BINARY || path.join(ROOT, 'build/debug/src/nailfall'));
const ROLL_SERVER = process.env.NAILFALL_ROLL_SERVER ||
  path.join(path.dirname(BINARY), 'nailfall-roll');
// A start time whose game is won in 48 turns at the fast speed; the keys stop at "Play again?".
const CLOCK = '2026-12-22 15:17:00.00';
const WINNING_KEYS = 'F\n' + ' '.repeat(48) + 'Tester\n';

const missing = [
  !chromiumPath() && 'Chromium',
  !fs.existsSync(path.join(SITE, 'index.html')) && `the page (${SITE})`,
  !fs.existsSync(BINARY) && `the native program (${BINARY})`,
  !fs.existsSync(ROLL_SERVER) && `the roll server (${ROLL_SERVER})`,
].filter(Boolean);

// Starts the roll server on an SQLite file in `dir`, on a free port, serving the page.
function startRollServer(dir) {
  const server = spawn(ROLL_SERVER, ['serve', '--db', path.join(dir, 'roll.db'),
                                     '--listen', '127.0.0.1:0', '--web', SITE],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => server.on('exit', resolve));
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (data) => {
      out += data;
      const address = /serving on (http:\/\/\S+)/.exec(out);
      if (!address) return;
      resolve({
        url: address[1],
        close: async () => {
          server.kill('SIGTERM');
          await ended;
        },
      });
    });
    ended.then((code) => reject(new Error(`the roll server ended (${code}): ${out}`)));
  });
}

describe('the page and the roll server', { skip: missing.length ? `no ${missing.join(', ')}` : false },
         () => {
  let dir, server, browser;

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nailfall-share-'));
    server = await startRollServer(dir);
    browser = await launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // A page in a browser context of its own: no honor roll in its storage yet.
  async function open(query) {
    const page = await (await browser.createBrowserContext()).newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(server.url + query);
    return page;
  }
  const roll = async () => (await (await fetch(server.url + 'api/roll')).json()).entries;
  const status = (page) => page.$eval('#status', (element) => element.textContent);
  const visible = (page, selector) => page.waitForSelector(`${selector}:not([hidden])`);

  // Wins a game in a new page and sends it; resolves to the page and what its status said.
  async function winAndSend() {
    const page = await open(gameUrl('', CLOCK, '&mute'));
    await visible(page, '#share-open');
    await typeAtWaits(page, WINNING_KEYS);
    await (await visible(page, '#share-send')).click();
    await page.waitForFunction(() => /^(On|Not on) the shared roll/.test(
      document.getElementById('status').textContent));
    return { page, said: await status(page) };
  }

  let winner, winnerSaid, entry;  // the page whose win is listed, what it said, its entry
  // The listed entry's session as the server gives it, in a file.
  async function listedSession() {
    const file = path.join(dir, 'listed.session');
    const response = await fetch(`${server.url}api/wins/${entry.id}/session`);
    assert.equal(response.status, 200);
    fs.writeFileSync(file, Buffer.from(await response.arrayBuffer()));
    return file;
  }

  test('a win sent is listed; the same game sent again is refused with the server\'s line',
       async () => {
    assert.deepEqual(await roll(), []);
    ({ page: winner, said: winnerSaid } = await winAndSend());
    [entry] = await roll();
    assert.equal(entry.name, 'Tester');
    assert.equal(entry.date, '12-22-2026');
    assert.equal(entry.speed, 'F');
    assert.match(winnerSaid, new RegExp(`^On the shared roll: Tester, 12-22-2026, ${entry.minutes} minutes?, fast\\.$`));
    assert.ok(await winner.$eval('#share-send', (button) => button.hidden), 'a listed win is offered again');

    // The same keys at the same clock, on an empty honor roll again, record the same session.
    const { page, said } = await winAndSend();
    assert.equal(said, 'Not on the shared roll: this session is listed already.');
    assert.equal((await roll()).length, 1);
    await page.close();

    // The shared roll as the page lists it.
    await winner.click('#share-open');
    const items = await winner.waitForFunction(() => {
      const list = [...document.querySelectorAll('#shared-list li span')];
      return list.length && list.map((item) => item.textContent);
    });
    assert.deepEqual(await items.jsonValue(), [winnerSaid.replace(/^On the shared roll: |\.$/g, '')]);
  });

  test('"Watch" replays the entry to the native replay\'s last picture; the game waits meanwhile',
       async () => {
    assert.ok(entry, 'no entry listed');
    const file = await listedSession(), shot = path.join(dir, 'last.png');
    execFileSync(BINARY, ['--headless', '--replay', file, '--final-shot', shot],
                 { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    const waits = await waitCount(winner);

    await winner.click('#shared-list button');
    const frame = await (await winner.waitForSelector('#watch')).contentFrame();
    await frame.waitForFunction(() => !document.getElementById('overlay').hidden);
    assert.equal(await frame.$eval('#overlay-text', (element) => element.textContent),
                 'The replay has ended.');
    assert.deepEqual(differences(await canvasPixels(frame), pngPixels(fs.readFileSync(shot))), []);

    // Keys typed meanwhile reach neither the replay nor the held game.
    await winner.keyboard.press('y');
    await winner.keyboard.press('Enter');
    await frame.click('#watch-again');
    await winner.waitForFunction(() => !document.getElementById('watch'));
    assert.equal(await waitCount(winner), waits);
    assert.equal(await winner.evaluate(() => window.nailfall.prompts.name), 'again');
    // The player's own game goes on from where it was.
    await winner.keyboard.press('y');
    await winner.waitForFunction(() => window.nailfall.prompts.name === 'speed');
  });

  test('a replay of an entry the server does not hold says so, with the way back', async () => {
    const page = await open('?watch=999999&mute');
    await visible(page, '#overlay');
    assert.deepEqual(await page.evaluate(() => ['overlay-text', 'overlay-detail'].map(
      (id) => document.getElementById(id).textContent)),
                     ['The replay could not be loaded.', 'no such entry.']);
    await visible(page, '#watch-again');
    await page.close();
  });

  test('a replay runs at 1x, and from a switch to 4x a quarter of the time the game took',
       async () => {
    assert.ok(entry, 'no entry listed');
    const file = await listedSession();
    // The session's length: the last time of the native replay's transcript on its virtual clock.
    const lines = execFileSync(BINARY, ['--headless', '--replay', file],
                               { cwd: dir, encoding: 'latin1' }).trim().split('\n');
    const seconds = Number(lines.at(-1).split(' ')[0]);
    assert.ok(seconds > 20, `a won game of ${seconds} s`);

    // The page's transcript is stamped on the host's clock, which follows the pace.
    const page = await open(`?watch=${entry.id}&mute&transcript`);
    await page.waitForFunction(() => window.nailfall.transcript.length > 0);
    await new Promise((done) => setTimeout(done, 2000));
    const stamps = await page.evaluate(
      () => window.nailfall.transcript.map((line) => Number(line.split(' ')[0])));
    const played = stamps.at(-1) - stamps[0];
    assert.ok(played > 0.5 && played < 2.5, `${played} s of the game in 2 s at 1x`);

    await page.click('[data-pace="4"]');
    const switched = Date.now();
    await page.waitForFunction(() => !document.getElementById('overlay').hidden,
                               { timeout: seconds * 1000 });
    const took = (Date.now() - switched) / 1000, left = seconds - played;
    assert.equal(await page.$eval('#overlay-text', (element) => element.textContent),
                 'The replay has ended.');
    // Never faster than 4x; slower only as far as a busy machine wakes the page late (every
    // wait keeps its deadline, but a fall's steps are a few ms apart at 4x), and far from 1x.
    assert.ok(took > left / 4 * 0.9 && took < left / 2,
              `${took} s at 4x for the last ${left} s of the game`);
    await page.close();
  });

  test('a replay starts while another tab of the page holds the honor roll\'s lock', async () => {
    assert.ok(entry, 'no entry listed');
    const context = await browser.createBrowserContext();
    const holder = await context.newPage();
    await holder.goto(server.url + 'manifest.webmanifest');
    await holder.evaluate(() => new Promise((held) => {
      navigator.locks.request('nailfall-honor-roll', () => {
        held();
        return new Promise(() => {});
      });
    }));
    const page = await context.newPage();
    await page.goto(`${server.url}?watch=${entry.id}&mute&transcript`);
    await page.waitForFunction(() => window.nailfall && window.nailfall.transcript.length > 0,
                               { timeout: 15000 });
    await context.close();
  });
});
