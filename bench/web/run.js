// Benchmarks of the page in headless Chromium, measured from outside the game beside peers
// measured in the same run: about:blank and a bare WebAssembly page (bench/web/bare) for what
// the page loads, its first picture, and the browser's CPU and wake-ups at the speed prompt
// and at "Press a key"; the nominal pace for the falls, whose pace is read from the canvas's
// pixels, and the bare page's frame rate for the pictures a fall shows. Everything but the
// page's size is measured idle and again with every core busy. Prints one JSON line per
// figure and exits 1 when one fails.
//   node bench/web/run.js [SITE_DIR] [NATIVE_PROGRAM] [BARE_DIR]
// (bench/web/run builds all three first.) BENCH_WEB_ONLY=size,picture,cpu,pace runs only
// the groups named.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '../..');
const TESTS = path.join(ROOT, 'tests/web');
const browserTests = require(path.join(TESTS, 'browser'));
const { serve } = browserTests;
const { runNative } = require(path.join(TESTS, 'game'));

const SITE = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));
const NATIVE = path.resolve(process.argv[3] || path.join(ROOT, 'build/release/src/nailfall'));
const BARE = path.resolve(process.argv[4] || path.join(ROOT, 'build/web-bare'));
const ONLY = process.env.BENCH_WEB_ONLY ? process.env.BENCH_WEB_ONLY.split(',') : null;
const LOADS = 5;            // page loads for the first picture, the median taken
const CPU_SECONDS = 12;     // the span over which the browsers' CPU is measured
const CPU_ROUNDS = 3;       // sets of browsers for it, the median taken
const FALLS = 5;            // falls per speed at least,
const FITTED = 30;          // and frames fitted over them at least,
const MOST_FALLS = 40;      // unless this many falls did not show them
const PIN_ROW = 30;         // steps of a fall from one pin row to the next

// The margins over a peer: what a player would not tell apart.
const PICTURE_MARGIN_MS = 100;
const CPU_MARGIN = 0.3;      // % of a core
const WAKE_MARGIN = 5;       // wake-ups a second
const FRAME_MARGIN = 0.1;    // a share of the frame rate

const rows = [];
function emit(line) {
  rows.push(line);
  console.log(JSON.stringify(line));
}
const round4 = (value) => (value === null ? null : Number(value.toFixed(4)));
// A row: a target is a text and its check of (measured, limit).
function row(figure, measured, unit, target, limit = null, note = undefined) {
  emit({ figure, measured: round4(measured), unit, target: target.text, limit: round4(limit),
         pass: Boolean(target.check(measured, limit)), note });
}
// A row that could not be measured here: it says why, and it does not pass.
function missing(figure, target, note) {
  emit({ figure, measured: null, unit: '', target: target.text, limit: null, pass: false, note });
}
const overPeer = (margin, unit, peer) => ({
  text: `<= ${peer} + ${margin} ${unit}`,
  check: (measured, limit) => limit !== null && measured <= limit + margin,
});
const withinPercent = (nominal, percent, unit) => ({
  text: `within ${percent}% of nominal ${nominal.toFixed(3)} ${unit}`,
  check: (measured) => Math.abs(measured - nominal) <= nominal * percent / 100,
});

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Every core kept busy while `work` runs: one spinning process a core, each of which also
// ends when this process does, however it ends. A stop signal ends the browsers too.
const SPIN = 'const parent = process.ppid;' +
             'for (let k = 1; ; ++k) if (k % 1e7 === 0 && process.ppid !== parent) process.exit();';
const spinners = new Set(), browsers = new Set();
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    for (const spinner of spinners) spinner.kill('SIGKILL');
    for (const browser of browsers) {
      const child = browser.process();
      if (!child) continue;
      child.kill('SIGKILL');
      const profile = child.spawnargs.find((arg) => arg.startsWith('--user-data-dir='));
      if (profile) fs.rmSync(profile.slice(16), { recursive: true, force: true });
    }
    process.exit(128 + os.constants.signals[signal]);
  });
}
async function launch() {
  const browser = await browserTests.launch();
  browsers.add(browser);
  const close = browser.close.bind(browser);
  browser.close = async () => {
    browsers.delete(browser);
    await close();
  };
  return browser;
}
async function underLoad(busy, work) {
  if (!busy) return work();
  const started = Array.from({ length: os.availableParallelism() },
                             () => spawn(process.execPath, ['-e', SPIN], { stdio: 'ignore' }));
  started.forEach((spinner) => spinners.add(spinner));
  try {
    return await work();
  } finally {
    for (const spinner of started) {
      spinner.kill('SIGKILL');
      spinners.delete(spinner);
    }
  }
}

// The time of the first frame in which the canvas shows anything, watched from outside.
const WATCH_FIRST_PICTURE = () => {
  window.benchFirstPicture = null;
  const look = () => {
    const canvas = document.getElementById('screen');
    if (canvas && canvas.width > 0) {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let k = 0; k < data.length; k += 4) {
        if (data[k] || data[k + 1] || data[k + 2]) {
          window.benchFirstPicture = performance.now();
          return;
        }
      }
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
};

// The ball as the canvas shows it in every animation frame while benchTrack.on: the frame's
// time and the rows and mean column of the ball's blue body, the blue pixels that were not
// blue when the fall was started (benchTrack.start): a ball left at rest on the board by the
// fall before, and the tray's balls left of the board, are not looked at. The page draws in
// its own frame callback, asked for between frames, so it runs after this one, asked for in
// the frame before: what this callback reads is what the frame before drew, and it is noted
// at the time that callback ran (a frame's own time is when it was due, which a busy page may
// be well past).
const TRACK_BALL = () => {
  const LEFT = 60;
  const blue = () => {
    const canvas = document.getElementById('screen');
    const width = canvas.width - LEFT;
    const data = canvas.getContext('2d').getImageData(LEFT, 0, width, canvas.height).data;
    const out = new Uint8Array(data.length / 4);
    for (let k = 0; k < out.length; ++k) {
      out[k] = data[4 * k + 2] > data[4 * k] && data[4 * k + 2] > data[4 * k + 1] ? 1 : 0;
    }
    return { out, width };
  };
  let before = null, reference = null;
  window.benchTrack = {
    on: false,
    samples: [],
    start() {
      this.samples = [];
      reference = blue().out;
      before = null;
      this.on = true;
    },
  };
  const frame = () => {
    const time = performance.now();
    requestAnimationFrame(frame);
    const track = window.benchTrack;
    if (!track.on) return;
    const at = before;
    before = time;
    if (at === null) return;
    const { out, width } = blue();
    let top = -1, bottom = -1, columns = 0, count = 0;
    for (let k = 0; k < out.length; ++k) {
      if (out[k] && !reference[k]) {
        const y = Math.floor(k / width);
        if (top < 0) top = y;
        bottom = y;
        columns += k % width + LEFT;
        count += 1;
      }
    }
    if (count > 0) track.samples.push([at, top, bottom, columns / count]);
  };
  requestAnimationFrame(frame);
};

// The processes of a browser, from its own process down: pid -> what each one is (its
// --type, or its service's name for a utility process).
function browserProcesses(rootPid) {
  const children = new Map(), kinds = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat, command;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    const service = /--utility-sub-type=([\w.]+)/.exec(command);
    let kind = service ? service[1].split('.')[0] : (/--type=([\w-]+)/.exec(command) || [])[1];
    // The renderers of the browser's own interface (its address bar's pop-up) serve no page.
    if (command.includes('--top-chrome-webui')) kind = 'browser-interface';
    kinds.set(Number(entry), kind || 'browser');
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const out = new Map();
  const walk = (pid) => {
    if (kinds.has(pid)) out.set(pid, kinds.get(pid));
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return out;
}

// Each thread of the processes that serve a browser's pages: the time it has run (ns) and
// how often it went to sleep, so woke again ("pid/tid" -> { kind, ns, sleeps }).
function threadTimes(rootPid) {
  const out = new Map();
  for (const [pid, kind] of browserProcesses(rootPid)) {
    if (kind === 'browser-interface') continue;
    let threads;
    try {
      threads = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of threads) {
      try {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        const status = fs.readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
        const sleeps = Number(/voluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]);
        out.set(`${pid}/${tid}`, { kind, ns, sleeps });
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return out;
}

// What browsers spend over the same span: CPU in per cent of a core and wake-ups a second,
// each also per kind of process. Only threads alive at the end count (a thread that ends
// meanwhile has been idle long enough to be let go).
async function spending(browsers, seconds) {
  const before = browsers.map((browser) => threadTimes(browser.process().pid));
  const start = performance.now();
  await sleep(seconds * 1000);
  const after = browsers.map((browser) => threadTimes(browser.process().pid));
  const elapsed = (performance.now() - start) / 1000;
  return after.map((times, k) => {
    const kinds = {}, wakesOf = {};
    let cpu = 0, wakes = 0;
    for (const [thread, { kind, ns, sleeps }] of times) {
      const old = before[k].get(thread) || { ns: 0, sleeps: 0 };
      const ran = (ns - old.ns) / 1e9 / elapsed * 100;
      kinds[kind] = Number(((kinds[kind] || 0) + ran).toFixed(3));
      cpu += ran;
      const woke = (sleeps - old.sleeps) / elapsed;
      wakesOf[kind] = Number(((wakesOf[kind] || 0) + woke).toFixed(1));
      wakes += woke;
    }
    return { cpu, wakes, kinds, wakesOf };
  });
}

// The one tab of a browser, a fresh one: the tab it started with is closed.
async function alone(browser) {
  const [first] = await browser.pages();
  const page = await browser.newPage();
  if (first) await first.close();
  return page;
}

// Waits until the page's program waits for a key for the `count`th time: the tests' untilWait,
// checked every 50 ms rather than every frame.
async function waitingCount(page, count, timeout = 60000) {
  await page.waitForFunction(
    (n) => window.nailfall && window.nailfall.waiting() &&
      window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length >= n,
    { timeout, polling: 50 }, count);
}

// Whether the page's game is over (its tray emptied): it asks "Another (Y/N)" next.
function gameOver(page) {
  return page.evaluate(
    () => window.nailfall.transcript.some((line) => line.endsWith(' section game_over')));
}

// The nominal time of a step of a fall at a speed, in ms: the time between pin ticks on the
// native program's virtual clock, over the steps between them.
function nominalStep(speed) {
  const times = runNative(NATIVE, '2026-12-22 15:17:00.00', `${speed}\n `).lines
    .filter((line) => line.endsWith(' tone 8200 0.1'))
    .map((line) => Number(line.split(' ')[0]));
  return (times.at(-1) - times[0]) / (times.length - 1) / PIN_ROW * 1000;
}

// The ball's row in a frame's sample: its top, unless a pin hides part of it, when its
// bottom less its height tells it.
function ballRow([, top, bottom], height) {
  return bottom - top + 1 >= height ? top : bottom - height + 1;
}

// A fall's samples after its first pin (the ball's first move sideways) up to its last move
// down, as [ms, row] pairs; the fall's first steps wait on the launch sound.
function afterFirstPin(samples) {
  if (samples.length < 3) return [];
  const heights = samples.map(([, top, bottom]) => bottom - top + 1);
  const height = median(heights.filter((h) => h >= median(heights)));
  const [, launchRow, , launchX] = samples[0];
  const first = samples.findIndex(([, top, , x]) => Math.abs(x - launchX) >= 10 ||
                                                  top - launchRow >= PIN_ROW / 2);
  if (first < 0) return [];
  const fall = samples.slice(first).map((sample) => [sample[0], ballRow(sample, height)]);
  // The ball at rest at the bottom no longer shows the pace, nor does the first picture of
  // it at rest, which it may have reached well before.
  let end = fall.length;
  while (end > 1 && fall[end - 1][1] <= fall[end - 2][1]) end -= 1;
  if (end < fall.length) end -= 1;
  return fall.slice(0, end);
}

// The least-squares slope of rows over time, in rows a millisecond, of falls each with its
// own offset.
function slope(falls) {
  let sxy = 0, sxx = 0;
  for (const fall of falls) {
    const mt = fall.reduce((a, [t]) => a + t, 0) / fall.length;
    const my = fall.reduce((a, [, y]) => a + y, 0) / fall.length;
    for (const [t, y] of fall) {
      sxy += (t - mt) * (y - my);
      sxx += (t - mt) * (t - mt);
    }
  }
  return sxx > 0 ? sxy / sxx : null;
}

// ---- The groups of rows --------------------------------------------------------------------

// What the page loads, compressed, beside the bare WebAssembly page.
async function sizes(browser, game, bare) {
  const loaded = async (url) => {
    const page = await browser.newPage();
    const bodies = [];
    page.on('response', (response) => {
      if (response.url().startsWith(url) && response.status() === 200) {
        bodies.push(response.buffer().catch(() => Buffer.alloc(0)));
      }
    });
    await page.goto(url, { waitUntil: 'networkidle0' });
    const all = await Promise.all(bodies);
    await page.close();
    return all.reduce((sum, body) => sum + zlib.gzipSync(body, { level: 9 }).length, 0) / 1024;
  };
  const [ours, peer] = [await loaded(game), await loaded(bare)];
  const target = { text: 'no peer: a game\'s size has no yardstick (the bare page\'s beside it)',
                   check: (measured) => measured > 0 };
  row('page loaded, gzip', ours, 'KB', target, peer);
}

// The first picture, from the start of the navigation: a first visit each time, in a browser
// context of its own (no cache, no service worker from the visit before).
async function firstPicture(browser, game, bare, load) {
  const first = async (url) => {
    const samples = [];
    for (let k = 0; k < LOADS; ++k) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.evaluateOnNewDocument(WATCH_FIRST_PICTURE);
      await page.goto(url);
      await page.waitForFunction(() => window.benchFirstPicture !== null, { timeout: 20000 });
      samples.push(await page.evaluate(() => window.benchFirstPicture));
      await context.close();
    }
    return median(samples);
  };
  const [ours, peer] = [await first(game), await first(bare)];
  row(`first picture (${load})`, ours, 'ms', overPeer(PICTURE_MARGIN_MS, 'ms', 'bare page'), peer);
}

// The time between the changes of the game's picture at its speed prompt (the cursor's half
// blink), in ms: the median over a few seconds of frames.
async function blinkInterval(game) {
  const browser = await launch();
  try {
    const page = await alone(browser);
    await page.goto(game + '?transcript');
    await waitingCount(page, 1);
    return await page.evaluate(() => new Promise((done) => {
      const canvas = document.getElementById('screen');
      const changes = [];
      let last = null;
      const frame = () => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let sum = 0;
        for (let k = 0; k < data.length; k += 4) sum = (sum * 31 + data[k] + data[k + 2]) % 1000003;
        if (last !== null && sum !== last) changes.push(performance.now());
        last = sum;
        if (changes.length < 12) requestAnimationFrame(frame);
        else {
          const gaps = changes.slice(1).map((t, k) => t - changes[k]).sort((a, b) => a - b);
          done(gaps[Math.floor(gaps.length / 2)]);
        }
      };
      requestAnimationFrame(frame);
    }));
  } finally {
    await browser.close();
  }
}

// The browser's CPU and wake-ups while the game waits at a prompt, beside about:blank and the
// bare page doing what the prompt does (a blinking cursor, at the pace the game's picture is
// seen to blink, or nothing but a wait for keys):
// each in a browser of its own, started together and measured over the same span, so that the
// browser's own work after its start falls on all alike.
async function atPrompt(game, bare, load, prompt) {
  const blink = prompt.blink ? Math.round(await blinkInterval(game)) : 0;
  const rounds = [];
  for (let round = 0; round < CPU_ROUNDS; ++round) {
    const browsers = await Promise.all([launch(), launch(), launch()]);
    try {
      const [blankPage, barePage, gamePage] = await Promise.all(browsers.map(alone));
      await blankPage.goto('about:blank');
      await barePage.goto(blink ? `${bare}?blink=${blink}` : bare);
      await gamePage.goto(game + '?transcript');
      await prompt.reach(gamePage);
      const spent = await spending(browsers, CPU_SECONDS);
      rounds.push(spent);
      const [blank, peer, ours] = spent;
      console.error(`${prompt.name} (${load}): CPU % of a core, wake-ups/s: about:blank ` +
                    `${blank.cpu.toFixed(3)} ${blank.wakes.toFixed(1)}; bare page ` +
                    `${peer.cpu.toFixed(3)} ${peer.wakes.toFixed(1)}; game ${ours.cpu.toFixed(3)} ` +
                    `${ours.wakes.toFixed(1)}; the game's by process ${JSON.stringify(ours.kinds)} ` +
                    `${JSON.stringify(ours.wakesOf)}, the bare page's ${JSON.stringify(peer.wakesOf)}`);
    } finally {
      await Promise.all(browsers.map((browser) => browser.close()));
    }
  }
  // The round of the median difference, so that a figure and its peer come from one span.
  const middle = (difference) =>
    rounds.slice().sort((a, b) => difference(a) - difference(b))[Math.floor(rounds.length / 2)];
  const cpu = middle(([blank, , ours]) => ours.cpu - blank.cpu);
  row(`browser CPU at ${prompt.name} (${load})`, cpu[2].cpu, '% of a core',
      overPeer(CPU_MARGIN, '% of a core', 'about:blank'), cpu[0].cpu,
      `the bare page ${cpu[1].cpu.toFixed(3)} % of a core`);
  const wakes = middle(([, peer, ours]) => ours.wakes - peer.wakes);
  row(`browser wake-ups at ${prompt.name} (${load})`, wakes[2].wakes, '/s',
      overPeer(WAKE_MARGIN, '/s', blink ? `bare page blinking every ${blink} ms` : 'bare page waiting'),
      wakes[1].wakes, `about:blank ${wakes[0].wakes.toFixed(1)}/s`);
}

const PROMPTS = [
  {
    name: 'the speed prompt', blink: true,
    reach: async (page) => {
      await waitingCount(page, 1);
      await sleep(2000);  // the start's work done
    },
  },
  {
    name: '"Press a key"', blink: false,
    reach: async (page) => {
      await waitingCount(page, 1);
      await page.keyboard.press('F');
      await waitingCount(page, 2);
      await page.keyboard.press('Enter');
      await waitingCount(page, 3);
      await sleep(6000);  // the deal's last tones, and the sound closing after them
    },
  },
];

// The animation frames a second of a browser's page: its callbacks over a span.
async function frameRate(page, seconds) {
  return page.evaluate((ms) => new Promise((done) => {
    let count = 0, start = null;
    const frame = (time) => {
      if (start === null) start = time;
      else count += 1;
      if (time - start < ms) requestAnimationFrame(frame);
      else done(count / (time - start) * 1000);
    };
    requestAnimationFrame(frame);
  }), seconds * 1000);
}

// The pace of the falls from the canvas's pixels: the ball's row in every animation frame,
// fitted over time after the first pin, against the native program's nominal step; and how
// many pictures a second the fall shows (the ball moves at least a row a frame), beside the
// frames a second of the bare page in the same browser.
async function pace(browser, game, bare, load) {
  const barePage = await browser.newPage();
  await barePage.goto(bare);
  const peerFrames = await frameRate(barePage, 3);
  await barePage.close();
  for (const [speed, name] of [['S', 'slow'], ['M', 'medium'], ['F', 'fast']]) {
    const nominal = 1 / nominalStep(speed);  // rows a millisecond
    const figure = `fall pace from the pixels, ${name} (${load})`;
    const target = withinPercent(nominal * 1000, 1, 'rows/s');
    const falls = [];
    // On the real clock the deflections differ from run to run, and a game can be lost
    // before its falls are done: the falls go on in a new game then.
    let fitted = 0;
    const more = (fall) => fall < MOST_FALLS && (fall < FALLS || fitted < FITTED);
    for (let fall = 0; more(fall);) {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(TRACK_BALL);
      await page.goto(game + '?transcript');
      await waitingCount(page, 1);
      await page.keyboard.press(speed);
      await waitingCount(page, 2);
      await page.keyboard.press('Enter');
      for (let waits = 3; more(fall); ++fall) {
        await waitingCount(page, waits);
        if (await gameOver(page)) break;
        await page.evaluate(() => window.benchTrack.start());
        await page.keyboard.press('Space');
        waits += 1;
        await waitingCount(page, waits);
        const samples = await page.evaluate(() => {
          window.benchTrack.on = false;
          return window.benchTrack.samples;
        });
        const seen = afterFirstPin(samples);
        if (seen.length >= 2) falls.push(seen);
        fitted += seen.length;
      }
      await page.close();
    }
    const measured = slope(falls);
    if (measured === null) {
      missing(figure, target, 'no fall seen past its first pin');
      continue;
    }
    const frames = falls.reduce((sum, fall) => sum + fall.length - 1, 0);
    const span = falls.reduce((sum, fall) => sum + fall.at(-1)[0] - fall[0][0], 0);
    const each = falls.map((fall) => slope([fall]) * 1000);
    row(figure, measured * 1000, 'rows/s', target, null,
        `${frames + falls.length} frames of ${falls.length} falls fitted, each fall ` +
        `${Math.min(...each).toFixed(1)} to ${Math.max(...each).toFixed(1)} rows/s`);
    row(`pictures a second during a fall, ${name} (${load})`, frames / span * 1000, '/s',
        { text: `>= bare page's frame rate - ${FRAME_MARGIN * 100}%`,
          check: (value, limit) => value >= limit * (1 - FRAME_MARGIN) }, peerFrames);
  }
}

async function main() {
  const wanted = (group) => !ONLY || ONLY.includes(group);
  const server = await serve(SITE);
  const bareServer = await serve(BARE);
  const game = server.url, bare = bareServer.url;
  try {
    if (wanted('size')) {
      const browser = await launch();
      try {
        await sizes(browser, game, bare);
      } finally {
        await browser.close();
      }
    }
    for (const [load, busy] of [['idle', false], ['all cores busy', true]]) {
      await underLoad(busy, async () => {
        if (wanted('picture') || wanted('pace')) {
          const browser = await launch();
          try {
            if (wanted('picture')) await firstPicture(browser, game, bare, load);
            if (wanted('pace')) await pace(browser, game, bare, load);
          } finally {
            await browser.close();
          }
        }
        if (wanted('cpu')) {
          for (const prompt of PROMPTS) await atPrompt(game, bare, load, prompt);
        }
      });
    }
  } finally {
    await server.close();
    await bareServer.close();
  }
  process.exit(rows.every((line) => line.pass) ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
