// Benchmarks of the page in headless Chromium, measured from outside the game: what the page
// loads, its first picture, the browser's CPU while the game waits for a key, and the pace of
// a fall at each speed. Prints one JSON line per figure and exits 1 when one fails.
//   node bench/web/run.js [SITE_DIR] [NATIVE_PROGRAM]
// (bench/web/run builds both first.)
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '../..');
const TESTS = path.join(ROOT, 'tests/web');
const { launch, serve } = require(path.join(TESTS, 'browser'));

const SITE = path.resolve(process.argv[2] || path.join(ROOT, 'build/web'));
const NATIVE = path.resolve(process.argv[3] || path.join(ROOT, 'build/release/src/nailfall'));
const LOADS = 5;            // page loads for the first picture, the median taken
const IDLE_SECONDS = 15;    // the span over which the browser's CPU is measured
const FALLS = 3;            // falls per speed
const PIN_PITCH = 1193180 / Math.floor(1193180 / 8200);  // the tick of a ball on a pin

const rows = [];
function row(figure, measured, unit, target, limit, pass) {
  const line = { figure, measured: Number(measured.toFixed(4)), unit, target,
                 limit: limit === null ? null : Number(limit.toFixed(4)), pass };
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

// The CPU time of the browser and all its processes, in seconds.
function browserCpu(rootPid) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pid = Number(entry), parent = Number(fields[1]);
    times.set(pid, Number(fields[11]) + Number(fields[12]));
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(pid);
  }
  let ticks = 0;
  const walk = (pid) => {
    ticks += times.get(pid) || 0;
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return ticks / 100;  // USER_HZ
}

async function cpuShare(browser, seconds) {
  const pid = browser.process().pid;
  const before = browserCpu(pid), start = performance.now();
  await sleep(seconds * 1000);
  return (browserCpu(pid) - before) / ((performance.now() - start) / 1000) * 100;
}

async function waitingCount(page, count, timeout = 60000) {
  await page.waitForFunction(
    (n) => window.nailfall && window.nailfall.waiting() &&
      window.nailfall.transcript.filter((line) => line.endsWith(' wait')).length >= n,
    { timeout, polling: 50 }, count);
}

// The nominal time between two pins at a speed: the native program's virtual clock.
function nominalPinInterval(speed) {
  const transcript = execFileSync(NATIVE, ['--headless', '--clock', '2026-12-22 15:17:00.00'],
                                  { input: `${speed}\n `, encoding: 'latin1' });
  const times = transcript.split('\n').filter((line) => line.endsWith(' tone 8200 0.1'))
    .map((line) => Number(line.split(' ')[0]));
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
      row('page loaded, gzip', gzip / 1024, 'KB', '<= 200', null, gzip / 1024 <= 200);
      await page.close();
    }

    // The first picture, from the start of the navigation.
    {
      const first = async (url) => {
        const samples = [];
        for (let k = 0; k < LOADS; ++k) {
          const page = await browser.newPage();
          await page.evaluateOnNewDocument(WATCH);
          await page.goto(url);
          await page.waitForFunction(() => window.benchWatch.firstPicture !== null,
                                     { timeout: 10000 });
          samples.push(await page.evaluate(() => window.benchWatch.firstPicture));
          await page.close();
        }
        return median(samples);
      };
      const game = await first(server.url);
      const blank = await first(server.url + 'bench-blank.html');
      row('first picture', game, 'ms', '<= 500', blank, game <= 500);
    }

    // The browser's CPU while the game waits for a key, beside an empty page.
    {
      const page = await browser.newPage();
      await page.goto(server.url + 'bench-empty.html');
      await sleep(2000);
      const empty = await cpuShare(browser, IDLE_SECONDS);
      await page.goto(server.url + '?transcript');
      await waitingCount(page, 1);
      await page.keyboard.press('F');
      await waitingCount(page, 2);
      await page.keyboard.press('Enter');
      await waitingCount(page, 3);
      await sleep(6000);  // the deal's last tones, and the sound closing after them
      const waiting = await cpuShare(browser, IDLE_SECONDS);
      row('browser CPU at "Press a key", above an empty page', waiting - empty,
          '% of a core', '<= 1', empty, waiting - empty <= 1);
      await page.close();
    }

    // The pace of the falls: the time between the pins' ticks as the page hands them to its
    // audio, against the native program's nominal time.
    for (const [speed, name] of [['S', 'slow'], ['M', 'medium'], ['F', 'fast']]) {
      const nominal = nominalPinInterval(speed);
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(WATCH);
      await page.goto(server.url + '?transcript');
      await waitingCount(page, 1);
      await page.keyboard.press(speed);
      await waitingCount(page, 2);
      await page.keyboard.press('Enter');
      let waits = 3;
      const gaps = [];
      for (let fall = 0; fall < FALLS; ++fall) {
        await waitingCount(page, waits);
        const before = await page.evaluate(() => window.benchWatch.pitches.length);
        await page.keyboard.press('Space');
        waits += 1;
        await waitingCount(page, waits);
        const ticks = (await page.evaluate(() => window.benchWatch.pitches))
          .slice(before).filter(([pitch]) => Math.abs(pitch - PIN_PITCH) < 1);
        for (let k = 1; k < ticks.length; ++k) gaps.push(ticks[k][1] - ticks[k - 1][1]);
      }
      await page.close();
      if (gaps.length === 0) {
        row(`fall pace, ${name}`, 0, 'x nominal', '0.99-1.01', null, false);
        continue;
      }
      const ratio = gaps.reduce((a, b) => a + b, 0) / gaps.length / nominal;
      row(`fall pace, ${name} (${(nominal * 1000).toFixed(0)} ms a pin row)`, ratio,
          'x nominal', '0.99-1.01', 1, Math.abs(ratio - 1) <= 0.01);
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
