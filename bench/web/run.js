// Benchmarks of the page in headless Chromium, measured from outside the game: what the page
// loads, its first picture, the browser's CPU while the game waits for a key, and the pace of
// a fall at each speed. Prints one JSON line per figure and exits 1 when one fails.
//   node bench/web/run.js [SITE_DIR] [NATIVE_PROGRAM]
// (bench/web/run builds both first.)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '../..');
const TESTS = path.join(ROOT, 'tests/web');
const { launch, serve } = require(path.join(TESTS, 'browser'));
const { runNative } = require(path.join(TESTS, 'game'));

const SITE = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));
const NATIVE = path.resolve(process.argv[3] || path.join(ROOT, 'build/release/src/nailfall'));
const LOADS = 5;            // page loads for the first picture, the median taken
const IDLE_SECONDS = 15;    // the span over which the browser's CPU is measured
const IDLE_ROUNDS = 3;      // pairs of browsers for it, the median taken
const FALLS = 5;            // falls per speed
const PIN_PITCH = 1193180 / Math.floor(1193180 / 8200);  // the tick of a ball on a pin

const rows = [];
function row(figure, measured, unit, target, limit, pass) {
  const line = { figure, measured: Number(measured.toFixed(4)), unit, target,
                 limit: limit === null ? null : Number(limit.toFixed(4)), pass };
  rows.push(line);
  console.log(JSON.stringify(line));
}
// A row that could not be measured here: it says why, and it does not pass.
function missing(figure, target, note) {
  const line = { figure, measured: null, unit: '', target, limit: null, pass: false, note };
  rows.push(line);
  console.log(JSON.stringify(line));
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Watches the page from outside the game: the time of the first frame in which the canvas
// shows anything, and every pitch handed to the page's audio.
const WATCH = () => {
  window.benchWatch = { firstPicture: null, pitches: [] };
  const look = () => {
    const canvas = document.getElementById('screen');
    if (canvas && canvas.width > 0) {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let k = 0; k < data.length; k += 4) {
        if (data[k] || data[k + 1] || data[k + 2]) {
          window.benchWatch.firstPicture = performance.now();
          return;
        }
      }
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
  const setValueAtTime = AudioParam.prototype.setValueAtTime;
  AudioParam.prototype.setValueAtTime = function (value, time) {
    if (value > 20) window.benchWatch.pitches.push([value, time]);
    return setValueAtTime.call(this, value, time);
  };
};

// A page that shows a canvas picture as soon as it can: what the browser reaches without us.
const BLANK = `<!doctype html><html><body style="margin:0;background:#000">
<canvas id="screen" width="640" height="350"></canvas><script>
const c = document.getElementById('screen').getContext('2d');
c.fillStyle = '#aa5500'; c.fillRect(0, 0, 640, 350);
</script></body></html>`;
const EMPTY = '<!doctype html><html><body style="margin:0;background:#000"></body></html>';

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

// The time each thread of the processes that serve a browser's pages has run, in
// nanoseconds ("pid/tid" -> ns, with each process's kind).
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
        out.set(`${pid}/${tid}`, { kind, ns });
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return out;
}

// The CPU that browsers spend over the same span, in per cent of a core, each with its
// share per kind of process: what ran in threads alive at the end (a thread that ends
// meanwhile has been idle long enough to be let go).
async function cpuShares(browsers, seconds) {
  const before = browsers.map((browser) => threadTimes(browser.process().pid));
  const start = performance.now();
  await sleep(seconds * 1000);
  const after = browsers.map((browser) => threadTimes(browser.process().pid));
  const elapsed = (performance.now() - start) / 1000;
  return after.map((times, k) => {
    const kinds = {};
    let total = 0;
    for (const [thread, { kind, ns }] of times) {
      const ran = (ns - (before[k].get(thread)?.ns || 0)) / 1e9 / elapsed * 100;
      kinds[kind] = (kinds[kind] || 0) + ran;
      total += ran;
    }
    return { total, kinds };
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

// The nominal time between two pins at a speed: the native program's virtual clock.
function nominalPinInterval(speed) {
  const times = runNative(NATIVE, '2026-12-22 15:17:00.00', `${speed}\n `).lines
    .filter((line) => line.endsWith(' tone 8200 0.1')).map((line) => Number(line.split(' ')[0]));
  const gaps = times.slice(1).map((t, k) => t - times[k]);
  return gaps.reduce((a, b) => a + b, 0) / gaps.length;
}

async function main() {
  const server = await serve(SITE, { '/bench-blank.html': BLANK, '/bench-empty.html': EMPTY });
  const browser = await launch();
  try {
    // What the page loads, compressed.
    {
      const page = await browser.newPage();
      const bodies = [];
      page.on('response', (response) => {
        if (response.url().startsWith(server.url) && response.status() === 200) {
          bodies.push(response.buffer().catch(() => Buffer.alloc(0)));
        }
      });
      await page.goto(server.url, { waitUntil: 'networkidle0' });
      const sizes = await Promise.all(bodies);
      const gzip = sizes.reduce((sum, body) => sum + zlib.gzipSync(body, { level: 9 }).length, 0);
      row('page loaded, gzip', gzip / 1024, 'KB', '<= 200 KB', null, gzip / 1024 <= 200);
      await page.close();
    }

    // The first picture, from the start of the navigation: a first visit each time, in a
    // browser context of its own (no cache, no service worker from the visit before).
    {
      const first = async (url) => {
        const samples = [];
        for (let k = 0; k < LOADS; ++k) {
          const context = await browser.createBrowserContext();
          const page = await context.newPage();
          await page.evaluateOnNewDocument(WATCH);
          await page.goto(url);
          await page.waitForFunction(() => window.benchWatch.firstPicture !== null,
                                     { timeout: 10000 });
          samples.push(await page.evaluate(() => window.benchWatch.firstPicture));
          await context.close();
        }
        return median(samples);
      };
      const game = await first(server.url);
      const blank = await first(server.url + 'bench-blank.html');
      row('first picture', game, 'ms', '<= 500 ms', blank, game <= 500);
    }

    // The browser's CPU while the game waits for a key, beside an empty page: each in a
    // browser of its own, started at the same time and measured over the same span, so that
    // the browser's own work after its start falls on both alike.
    {
      const rounds = [];
      for (let round = 0; round < IDLE_ROUNDS; ++round) {
        const [empty, game] = await Promise.all([launch(), launch()]);
        try {
          const [emptyPage, gamePage] = await Promise.all([alone(empty), alone(game)]);
          await emptyPage.goto(server.url + 'bench-empty.html');
          await gamePage.goto(server.url + '?transcript');
          await waitingCount(gamePage, 1);
          await gamePage.keyboard.press('F');
          await waitingCount(gamePage, 2);
          await gamePage.keyboard.press('Enter');
          await waitingCount(gamePage, 3);
          await sleep(6000);  // the deal's last tones, and the sound closing after them
          const [idle, waiting] = await cpuShares([empty, game], IDLE_SECONDS);
          const sound = await gamePage.evaluate(() => window.nailfall.sound());
          rounds.push({ idle, waiting, sound });
        } finally {
          await Promise.all([empty.close(), game.close()]);
        }
      }
      const shares = (which) => Object.fromEntries(
        Object.keys(which.kinds).map((kind) => [kind, Number(which.kinds[kind].toFixed(3))]));
      for (const { idle, waiting, sound } of rounds) {
        console.error(`idle CPU, % of a core: empty page ${idle.total.toFixed(3)} ` +
                      `${JSON.stringify(shares(idle))}; "Press a key" ${waiting.total.toFixed(3)} ` +
                      `${JSON.stringify(shares(waiting))}; sound ${sound}`);
      }
      const above = median(rounds.map(({ idle, waiting }) => waiting.total - idle.total));
      row('browser CPU at "Press a key", above an empty page', above,
          '% of a core', '<= 1 % of a core', median(rounds.map(({ idle }) => idle.total)), above <= 1);
    }

    // The pace of the falls: the time between the pins' ticks as the page hands them to its
    // audio, against the native program's nominal time. A fall's first tick is left out: at
    // the fast speed it waits for the launch sound and sounds when that ends, a period of the
    // sound clock after the fall's steps go on (so in the native program too).
    for (const [speed, name] of [['S', 'slow'], ['M', 'medium'], ['F', 'fast']]) {
      const nominal = nominalPinInterval(speed);
      const gaps = [];
      // On the real clock the deflections differ from run to run, and a game can be lost
      // before FALLS falls: the falls go on in a new game then.
      for (let fall = 0; fall < FALLS;) {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(WATCH);
        await page.goto(server.url + '?transcript');
        await waitingCount(page, 1);
        await page.keyboard.press(speed);
        await waitingCount(page, 2);
        await page.keyboard.press('Enter');
        for (let waits = 3; fall < FALLS; ++fall) {
          await waitingCount(page, waits);
          if (await gameOver(page)) break;
          const before = await page.evaluate(() => window.benchWatch.pitches.length);
          await page.keyboard.press('Space');
          waits += 1;
          await waitingCount(page, waits);
          const ticks = (await page.evaluate(() => window.benchWatch.pitches))
            .slice(before).filter(([pitch]) => Math.abs(pitch - PIN_PITCH) < 1);
          for (let k = 2; k < ticks.length; ++k) gaps.push(ticks[k][1] - ticks[k - 1][1]);
        }
        await page.close();
      }
      if (gaps.length === 0) {
        missing(`fall pace, ${name}`, 'within 1% of nominal', 'no pin ticks heard in the falls');
        continue;
      }
      const ratio = gaps.reduce((a, b) => a + b, 0) / gaps.length / nominal;
      row(`fall pace, ${name} (${(nominal * 1000).toFixed(0)} ms a pin row)`, ratio,
          'x nominal', 'within 1% of nominal', null, Math.abs(ratio - 1) <= 0.01);
    }
  } finally {
    await browser.close();
    await server.close();
  }
  process.exit(rows.every((line) => line.pass) ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
