// Driving the page and the native program side by side: the page's canvas and transcript,
// and the headless program's shots and transcript for the same keys at the same clock.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PNG } = require('pngjs');

const WIDTH = 640, HEIGHT = 350;

// The native program's transcript and files for a key script, run in a scratch directory.
function runNative(binary, clock, script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nailfall-native-'));
  try {
    const transcript = execFileSync(binary, ['--headless', '--clock', clock],
                                    { cwd: dir, input: script, encoding: 'latin1' });
    const files = {};
    for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
    return { lines: transcript.split('\n').filter((line) => line !== ''), files };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The RGB pixels of a PNG the native program wrote.
function pngPixels(bytes) {
  const png = PNG.sync.read(bytes);
  assert.equal(png.width, WIDTH);
  assert.equal(png.height, HEIGHT);
  const rgb = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let k = 0; k < WIDTH * HEIGHT; ++k) png.data.copy(rgb, 3 * k, 4 * k, 4 * k + 3);
  return rgb;
}

// The page's address with the test options: a fixed start time, and the virtual clock.
function gameUrl(base, clock, extra = '') {
  return `${base}?transcript&virtual-clock&clock=${encodeURIComponent(clock)}${extra}`;
}

// Waits until the page's program waits for a key for the `count`th time.
async function untilWait(page, count, timeout = 20000) {
  await page.waitForFunction(
    (n) => window.nailfall && window.nailfall.waiting() &&
      window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length >= n,
    { timeout, polling: 'raf' }, count);
}

// Puppeteer's name of a script's key.
function keyName(character) {
  return character === '\n' ? 'Enter' : character;
}

// How many times the page's program has waited for a key so far.
function waitCount(page) {
  return page.evaluate(
    () => window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length);
}

// Types the keys one at a time, each when the program waits for one, as the native program
// takes them from its script.
async function typeAtWaits(page, keys) {
  let waits = await waitCount(page);
  for (const character of keys) {
    await untilWait(page, waits);
    await page.keyboard.press(keyName(character));
    waits += 1;
  }
}

// The canvas's RGB pixels once the page has drawn its latest picture.
async function canvasPixels(page) {
  const text = await page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let out = '';
    for (let k = 0; k < data.length; k += 4) {
      out += String.fromCharCode(data[k], data[k + 1], data[k + 2]);
    }
    return btoa(out);
  });
  return Buffer.from(text, 'base64');
}

// The pixels that differ, as [x, y] pairs.
function differences(a, b) {
  assert.equal(a.length, b.length);
  const out = [];
  for (let k = 0; k < a.length; k += 3) {
    if (a[k] !== b[k] || a[k + 1] !== b[k + 1] || a[k + 2] !== b[k + 2]) {
      out.push([(k / 3) % WIDTH, Math.floor(k / 3 / WIDTH)]);
    }
  }
  return out;
}

// Put in the page before its scripts (evaluateOnNewDocument): every way the page can run again
// later is counted in window.woken as it fires: timers, frames, tasks posted to itself.
function countWakeUps() {
  window.woken = { timer: 0, frame: 0, task: 0 };
  const wrap = (name, kind) => {
    const original = window[name];
    window[name] = (callback, ...rest) =>
      original.call(window, (...args) => { window.woken[kind] += 1; callback(...args); },
                    ...rest);
  };
  wrap('setTimeout', 'timer');
  wrap('setInterval', 'timer');
  wrap('requestAnimationFrame', 'frame');
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    window.woken.task += 1;
    return post.apply(this, args);
  };
  if (window.scheduler && scheduler.postTask) {
    const postTask = scheduler.postTask.bind(scheduler);
    scheduler.postTask = (callback, options) => {
      window.woken.task += 1;
      return postTask(callback, options);
    };
  }
}

module.exports = {
  WIDTH, HEIGHT, runNative, pngPixels, gameUrl, untilWait, waitCount, typeAtWaits, canvasPixels,
  differences, keyName, countWakeUps,
};
