// The page as a player holds it: a phone in either orientation played by touch alone, the
// keys the page lets through to the browser, and what it costs while the game waits.
//   NAILFALL_BINARY=build/debug/src/nailfall node --test tests/web/player_test.js
// NAILFALL_WEB_SHOTS=DIR also saves a screenshot of each prompt in each orientation there.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { chromiumPath, launch, serve } = require('./browser');
const { runNative, gameUrl, untilWait, countWakeUps } = require('./game');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NAILFALL_WEB_SITE || path.join(ROOT, 'build/web');
const BINARY = process.env.NAILFALL_BINARY || path.join(ROOT, 'build/debug/src/nailfall');
const SHOTS = process.env.NAILFALL_WEB_SHOTS || '';
// A start time whose game is won in 48 turns at the fast speed, and one lost in two.
const WINNING = '2026-12-22 15:17:00.00';
const LOSING = '2026-12-22 15:02:00.00';
const PHONES = { portrait: [390, 844], landscape: [844, 390] };
// The safe area of a phone with a notch, held either way: what its edges keep.
const INSETS = {
  portrait: { top: 47, right: 0, bottom: 34, left: 0 },
  landscape: { top: 0, right: 44, bottom: 21, left: 44 },
};

const missing = [
  !chromiumPath() && 'Chromium',
  !fs.existsSync(path.join(SITE, 'index.html')) && `the page (${SITE})`,
  !fs.existsSync(BINARY) && `the native program (${BINARY})`,
].filter(Boolean);

describe('the page as a player holds it',
         { skip: missing.length ? `no ${missing.join(', ')}` : false }, () => {
  let server, browser;

  before(async () => {
    server = await serve(SITE);
    browser = await launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });

  // A page on a phone held so, touch only, with the edges `insets` keeps.
  async function phone([width, height], query, insets = null) {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.setViewport({ width, height, isMobile: true, hasTouch: true });
    if (insets) {
      const session = await page.createCDPSession();
      await session.send('Emulation.setSafeAreaInsetsOverride', { insets });
    }
    await page.goto(server.url + query);
    return page;
  }

  // Waits until the game has told the prompt `name` as its `count`th prompt or later, and
  // waits for its key; returns the count.
  async function untilPrompt(page, name, count = 1) {
    await page.waitForFunction(
      (n, c) => window.nailfall && window.nailfall.prompts.name === n &&
        window.nailfall.prompts.count >= c && window.nailfall.waiting(),
      { timeout: 20000, polling: 'raf' }, name, count);
    return page.evaluate(() => window.nailfall.prompts.count);
  }

  // Taps the panel's button named so (its text or accessible name).
  async function tap(page, name) {
    const handle = await page.evaluateHandle((wanted) =>
      [...document.querySelectorAll('#touch button')].find((button) =>
        button.getClientRects().length > 0 &&
        (button.getAttribute('aria-label') || button.textContent.trim()) === wanted), name);
    assert.ok(await handle.evaluate((button) => button !== undefined), `no ${name} button shown`);
    await handle.tap();
  }

  // The board's box, the viewport, and every control that can be touched, as shown.
  function layout(page) {
    return page.evaluate(() => {
      const box = (element) => {
        const r = element.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
      };
      const targets = [...document.querySelectorAll('button, .file, input:not([type=file])')]
        .filter((element) => element.getClientRects().length > 0)
        .map((element) => ({
          name: element.getAttribute('aria-label') || element.textContent.trim() || element.id,
          touch: element.closest('#touch') !== null,
          ...box(element),
        }));
      return {
        board: box(document.getElementById('screen')),
        viewport: { width: innerWidth, height: innerHeight },
        scroll: [scrollX, scrollY],
        targets,
      };
    });
  }

  const overlap = (a, b) => Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
    Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

  // The area of the largest 4:3 rectangle in the room the controls leave the board in the
  // safe area `safe`: above them held upright, between the columns held sideways.
  function room({ board, targets }, safe) {
    if (safe.height > safe.width) {
      const height = Math.min(...targets.map((t) => t.y), safe.y + safe.height) - safe.y;
      return Math.min(safe.width, height * 4 / 3) ** 2 * 3 / 4;
    }
    const middle = board.x + board.width / 2;
    const left = Math.max(safe.x, ...targets.filter((t) => t.x + t.width / 2 < middle)
      .map((t) => t.x + t.width));
    const right = Math.min(safe.x + safe.width,
                           ...targets.filter((t) => t.x + t.width / 2 >= middle).map((t) => t.x));
    return Math.min(right - left, safe.height * 4 / 3) ** 2 * 3 / 4;
  }
  const inside = (box, safe) => box.x >= safe.x && box.y >= safe.y &&
    box.x + box.width <= safe.x + safe.width && box.y + box.height <= safe.y + safe.height;

  // What each prompt's panel offers, and only that.
  const OFFERED = {
    speed: ['Slow', 'Medium', 'Fast'],
    turn: ['Drop', 'Quit'],
    name: ['Your name', 'Enter'],
    again: ['Yes', 'No'],
  };

  for (const [held, size] of Object.entries(PHONES)) {
    test(`held ${held}, a game won by touch alone keeps the board whole, still and clear at ` +
         'every prompt and stores the typed name', async () => {
      const native = runNative(BINARY, WINNING, 'F\n' + ' '.repeat(48) + 'Phone Tester\nN');
      const page = await phone(size, gameUrl('', WINNING), INSETS[held]);
      const edges = INSETS[held];
      const safe = { x: edges.left, y: edges.top, width: size[0] - edges.left - edges.right,
                     height: size[1] - edges.top - edges.bottom };
      let board = null;
      const check = async (prompt) => {
        const shown = await layout(page);
        const where = `${held} at ${prompt}`;
        if (SHOTS) {
          fs.mkdirSync(SHOTS, { recursive: true });
          await page.screenshot({ path: path.join(SHOTS, `${held}-${prompt}.png`) });
        }
        board ??= shown.board;
        assert.deepEqual(shown.viewport, { width: size[0], height: size[1] });
        assert.deepEqual(shown.board, board, `${where}: the board moved`);
        assert.ok(inside(board, safe),
                  `${where}: the board ${JSON.stringify(board)} leaves the safe area`);
        assert.deepEqual(shown.scroll, [0, 0], `${where}: the page scrolled`);
        for (const target of shown.targets) {
          assert.equal(overlap(target, board), 0, `${where}: ${target.name} covers the board`);
          assert.ok(target.width >= 48 && target.height >= 48,
                    `${where}: ${target.name} is ${target.width} x ${target.height}`);
          assert.ok(inside(target, safe), `${where}: ${target.name} leaves the safe area`);
        }
        assert.deepEqual(shown.targets.filter((t) => t.touch).map((t) => t.name),
                         OFFERED[prompt], where);
        const fill = (board.width * board.height) / room(shown, safe);
        assert.ok(fill >= 0.9, `${where}: the board fills ${(fill * 100).toFixed(1)}% of its room`);
      };

      let count = await untilPrompt(page, 'speed');
      await check('speed');
      await tap(page, 'Fast');
      for (;;) {
        await page.waitForFunction((c) => window.nailfall.prompts.count > c && window.nailfall.waiting(),
                                   { timeout: 20000, polling: 'raf' }, count);
        count = await page.evaluate(() => window.nailfall.prompts.count);
        const prompt = await page.evaluate(() => window.nailfall.prompts.name);
        if (prompt !== 'turn') break;
        if (count === 2) await check('turn');
        await tap(page, 'Drop');
      }
      await untilPrompt(page, 'name', count);
      await check('name');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'name',
                   'the name field does not have the focus');
      await page.keyboard.type('Phone Tester');
      await tap(page, 'Enter');
      await untilPrompt(page, 'again', count + 1);
      await check('again');
      await tap(page, 'No');
      await page.waitForFunction(() => window.nailfall.transcript.at(-1).endsWith(' end 0'));
      // The newest entry, on top: its name and date (the browser keeps the roll of the games
      // before, in either orientation).
      const roll = await page.evaluate(() => Array.from(FS.readFile('/roll/NAILFALL.DAT')));
      assert.deepEqual(Buffer.from(roll.slice(0, 24)), native.files['NAILFALL.DAT'].subarray(0, 24));
      assert.equal(Buffer.from(roll.slice(0, 12)).toString('latin1'), 'Phone Tester');
      await page.close();
    });
  }

  test('a tap that "Another (Y/N)" takes and drops is shown, and the next one answers',
       async () => {
    const page = await phone(PHONES.portrait, gameUrl('', LOSING));
    await untilPrompt(page, 'speed');
    await tap(page, 'Fast');
    let count = await untilPrompt(page, 'turn');
    while ((await page.evaluate(() => window.nailfall.prompts.name)) === 'turn') {
      await tap(page, 'Drop');
      await page.waitForFunction((c) => window.nailfall.prompts.count > c && window.nailfall.waiting(),
                                 { timeout: 20000, polling: 'raf' }, count);
      count = await page.evaluate(() => window.nailfall.prompts.count);
    }
    count = await untilPrompt(page, 'another', count);
    const hint = () => page.evaluate(() => document.getElementById('hint').textContent);
    const taken = () => page.evaluate(() =>
      [...document.querySelectorAll('#touch .taken')].map((button) => button.textContent));
    assert.equal(await hint(), '');
    await tap(page, 'Yes');
    await untilPrompt(page, 'answer', count + 1);
    assert.match(await hint(), /tap again/);
    assert.deepEqual(await taken(), ['Y']);
    await tap(page, 'No');
    await page.waitForFunction(() => window.nailfall.transcript.at(-1).endsWith(' end 0'));
    assert.equal(await hint(), '');
    await page.close();
  });

  test('the game\'s keys neither scroll the page nor move the focus; F5, F11 and F12 reach ' +
       'the browser', async () => {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 700 });
    await page.goto(server.url + gameUrl('', WINNING));
    await untilWait(page, 1);
    // A page long enough to scroll, and a note of each key the page kept from the browser.
    await page.evaluate(() => {
      document.documentElement.style.overflow = 'auto';
      document.body.style.overflow = 'visible';
      document.body.style.height = 'auto';
      const spacer = document.createElement('div');
      spacer.style.height = '5000px';
      document.body.append(spacer);
      window.kept = {};
      window.addEventListener('keydown', (event) => { window.kept[event.key] = event.defaultPrevented; });
    });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    const played = ['Space', 'ArrowDown', 'ArrowUp', 'ArrowRight', 'ArrowLeft', 'PageDown',
                    'Tab', 'Backspace'];
    for (const key of played) await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0], 'the page scrolled');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen',
                 'the focus left the board');
    for (const key of ['F5', 'F11', 'F12']) await page.keyboard.press(key);
    const kept = await page.evaluate(() => window.kept);
    assert.deepEqual(kept, { ' ': true, ArrowDown: true, ArrowUp: true, ArrowRight: true,
                             ArrowLeft: true, PageDown: true, Tab: true, Backspace: true,
                             F5: false, F11: false, F12: false });
    await page.close();
  });

  test('at the speed prompt the page wakes once a blink, and makes no sound before a key',
       async () => {
    const page = await browser.newPage();
    const warnings = [];
    page.on('console', (message) => {
      // The page asks once whether a roll server serves it; a plain server has no api/roll.
      if (/\/api\/roll$/.test(message.location().url || '')) return;
      if (['warning', 'error'].includes(message.type())) warnings.push(message.text());
    });
    await page.evaluateOnNewDocument(countWakeUps);
    // The real clock: the cursor mark blinks every 266 ms.
    await page.goto(`${server.url}?transcript&clock=${encodeURIComponent(WINNING)}`);
    await untilWait(page, 1);
    await new Promise((done) => setTimeout(done, 500));
    const start = await page.evaluate(() => ({ ...window.woken, at: performance.now() }));
    await new Promise((done) => setTimeout(done, 3000));
    const end = await page.evaluate(() => ({ ...window.woken, at: performance.now() }));
    const changes = (end.at - start.at) / 266;
    assert.equal(end.frame - start.frame + end.task - start.task, 0, 'the blink asked for frames');
    const timers = end.timer - start.timer;
    assert.ok(timers >= changes - 2 && timers <= changes + 1,
              `${timers} timers for ${changes.toFixed(1)} changes of the blink`);
    assert.equal(await page.evaluate(() => window.nailfall.sound()), 'none');
    assert.deepEqual(warnings, []);
    await page.keyboard.press('KeyF');
    assert.notEqual(await page.evaluate(() => window.nailfall.sound()), 'none');
    await page.close();
  });
});
