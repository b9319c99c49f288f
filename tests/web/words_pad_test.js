// The page for every player, in headless Chromium: the game's words in a polite live region,
// a name for every control, and a gamepad (the browser's own faked through getGamepads).
//   NAILFALL_BINARY=build/debug/src/nailfall node --test tests/web/words_pad_test.js
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { chromiumPath, launch, serve } = require('./browser');
const { gameUrl, untilWait, waitCount, typeAtWaits } = require('./game');

const ROOT = path.resolve(__dirname, '../..');
const SITE = process.env.NAILFALL_WEB_SITE || path.join(ROOT, 'build/web');
// A start time whose game is won in 48 turns at the fast speed.
const CLOCK = '2026-12-22 15:17:00.00';

const missing = [
  !chromiumPath() && 'Chromium',
  !fs.existsSync(path.join(SITE, 'index.html')) && `the page (${SITE})`,
].filter(Boolean);

// Before the page's scripts: every utterance of the live region kept in window.heard, a pad
// the test connects and presses (window.testPad), and a count of the page's animation frames.
function instrument() {
  window.heard = [];
  document.addEventListener('DOMContentLoaded', () => {
    const region = document.getElementById('words');
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) window.heard.push(node.textContent);
      }
    }).observe(region, { childList: true });
  });
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  window.testPad = { connected: false, buttons };
  Object.defineProperty(navigator, 'getGamepads', {
    configurable: true,
    value: () => [window.testPad.connected ? {
      index: 0, id: 'Test pad', mapping: 'standard', connected: true, timestamp: 0,
      axes: [0, 0, 0, 0], buttons: window.testPad.buttons,
    } : null],
  });
  // Timers of a minute or more wait for the test (window.passLongTimers), and the page's
  // listeners for a pad's coming are counted.
  const timers = new Map();
  let lastTimer = 0;
  const setTimer = window.setTimeout.bind(window), clearTimer = window.clearTimeout.bind(window);
  window.setTimeout = (callback, ms, ...rest) => {
    if (!(ms >= 60000)) return setTimer(callback, ms, ...rest);
    lastTimer -= 1;
    timers.set(lastTimer, () => callback(...rest));
    return lastTimer;
  };
  window.clearTimeout = (id) => (timers.delete(id) ? undefined : clearTimer(id));
  window.passLongTimers = () => {
    const due = [...timers.values()];
    timers.clear();
    due.forEach((run) => run());
  };
  window.padListeners = 0;
  const add = window.addEventListener.bind(window), remove = window.removeEventListener.bind(window);
  window.addEventListener = (type, ...rest) => {
    if (type === 'gamepadconnected') window.padListeners += 1;
    return add(type, ...rest);
  };
  window.removeEventListener = (type, ...rest) => {
    if (type === 'gamepadconnected') window.padListeners -= 1;
    return remove(type, ...rest);
  };
  window.frames_ = 0;
  const frame = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.frames_ += 1;
    return frame(callback);
  };
}

describe('the page for every player',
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

  async function open() {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.evaluateOnNewDocument(instrument);
    await page.goto(server.url + gameUrl('', CLOCK));
    return page;
  }
  const heard = (page) => page.evaluate(() => window.heard);

  test('the live region says the prompts, the balls and the pockets once each, in order',
       async () => {
    const page = await open();
    assert.equal(await page.$eval('#words', (region) => region.getAttribute('aria-live')),
                 'polite');
    await untilWait(page, 1);
    assert.deepEqual(await heard(page), ['Set balldrop speed. (S)low (M)ed (F)ast']);
    await typeAtWaits(page, 'F\n  ');
    await untilWait(page, await waitCount(page));
    const words = await heard(page);
    assert.deepEqual(words.slice(0, 4), [
      'Set balldrop speed. (S)low (M)ed (F)ast', 'F',
      'You have 10 balls. 150 more to win. Minutes passed = 0. Press a key (Q to Quit)',
      'You have 9 balls. 151 more to win',
    ]);
    // After the drop: what the pocket did, the new count and the prompt again; the minutes,
    // unchanged, are not said again.
    const after = words.slice(4).join(' | ');
    assert.match(after, /Press a key \(Q to Quit\)/);
    assert.match(after, /balls added|Five ball penalty !|You have 9 balls/);
    assert.equal(words.filter((text) => text.includes('Minutes passed')).length, 1);
    // The region itself holds the latest words.
    assert.equal(await page.$eval('#words', (region) => region.lastElementChild.textContent),
                 words.at(-1));
    await page.close();
  });

  test('a winner hears "WINNER !", the honor roll and the typed name', async () => {
    const page = await open();
    await typeAtWaits(page, 'F\n' + ' '.repeat(48) + 'Tester\n');
    await untilWait(page, await waitCount(page));
    const words = await heard(page);
    const winner = words.findIndex((text) => text.includes('WINNER !'));
    assert.ok(winner >= 0, words.slice(-5).join(' | '));
    assert.match(words[winner], /HONOR ROLL\. WINNER ! Type your name for\. the Honor Roll/);
    // The name, letter by letter as typed, then the roll with it on top and the question.
    assert.deepEqual(words.slice(winner + 1, winner + 7), ['T', 'e', 's', 't', 'e', 'r']);
    assert.match(words.at(-1), /^Tester\. 12-22-2026.*Play again\? \(Y\/N\)$/);
    await page.close();
  });

  test('every control has a name, the touch keys one that says what they do', async () => {
    const page = await open();
    await untilWait(page, 1);
    // The touch panel shows on a touch screen only; every part of it is looked at here.
    await page.evaluate(() => {
      for (const element of document.querySelectorAll('#touch, #touch [hidden]')) {
        element.hidden = false;
      }
    });
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    const controls = [];
    const walk = (node) => {
      if (['button', 'textbox', 'checkbox', 'combobox', 'link'].includes(node.role)) {
        controls.push(node);
      }
      for (const child of node.children || []) walk(child);
    };
    walk(tree);
    const names = controls.map((node) => node.name);
    assert.ok(controls.length >= 13, names.join(', '));
    assert.deepEqual(controls.filter((node) => !node.name || !node.name.trim()), []);
    for (const name of ['Slow', 'Medium', 'Fast', 'Quit', 'Yes', 'No', 'Drop', 'Your name',
                        'Enter', 'Sound off', 'Full screen', 'Screenshot', 'Export honor roll']) {
      assert.ok(names.includes(name), `${name} is not among ${names.join(', ')}`);
    }
    await page.close();
  });

  test('a gamepad plays: its buttons are keys, and the page reads it only while one is there',
       async () => {
    const page = await open();
    await untilWait(page, 1);
    const transcript = () => page.evaluate(() => window.nailfall.transcript.join('\n'));
    const setButton = (button, pressed) => page.evaluate((k, down) => {
      window.testPad.buttons[k].pressed = down;
      window.testPad.buttons[k].value = down ? 1 : 0;
    }, button, pressed);
    const frames = () => new Promise((done) => setTimeout(done, 100));
    // Pressed for a few frames of the page, then let go; the number of the key wait that
    // comes after it.
    const press = async (button) => {
      const waits = await waitCount(page);
      await setButton(button, true);
      await frames();
      await setButton(button, false);
      await frames();
      return waits + 1;
    };
    const connect = (connected) => page.evaluate((on) => {
      window.testPad.connected = on;
      window.dispatchEvent(new Event(on ? 'gamepadconnected' : 'gamepaddisconnected'));
    }, connected);
    // The animation frames the page asks for in half a second at a key wait with no picture
    // to draw.
    const framesAsked = async () => {
      const before = await page.evaluate(() => window.frames_);
      await new Promise((done) => setTimeout(done, 500));
      return (await page.evaluate(() => window.frames_)) - before;
    };

    // Before the first key, tap or click the page asks the browser for no pads at all.
    await connect(true);
    assert.equal(await framesAsked(), 0);
    await page.mouse.click(2, 2);
    await frames();
    await untilWait(page, await press(14));  // D-pad Left: S
    assert.match(await transcript(), /text 5 17 14 "S"/);
    await untilWait(page, await press(0));  // A: Enter
    assert.match(await transcript(), /"Press a key \(Q to Quit\)"\n[\d.]+ wait$/);

    // Unplugged: the page asks for no frames at "Press a key"; plugged in again, it reads the
    // pad every frame.
    await connect(false);
    await frames();
    assert.equal(await framesAsked(), 0);
    await connect(true);
    assert.ok((await framesAsked()) > 5, 'the pad is not read while connected');

    // A minute after the last key, tap or click with no pad there, the page stops listening
    // for pads, so the browser stops polling them; the next click listens again.
    await connect(false);
    await frames();
    await page.evaluate(() => window.passLongTimers());
    assert.equal(await page.evaluate(() => window.padListeners), 0);
    await connect(true);
    assert.equal(await framesAsked(), 0);
    await page.mouse.click(2, 2);
    assert.equal(await page.evaluate(() => window.padListeners), 1);
    assert.ok((await framesAsked()) > 5, 'the pad is not read once listened for again');

    await untilWait(page, await press(0));  // A: a drop
    assert.match(await transcript(), /section fly_ball/);
    await press(1);  // B: Q
    await page.waitForFunction(() => window.nailfall.transcript.at(-1).endsWith(' end 0'));
    assert.match(await transcript(), /section quit_program/);
    await page.close();
  });
});
