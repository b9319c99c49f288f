// The page's clock and waits: the game clock, which stops while the tab is hidden, the
// program's sleeps until a deadline and its waits for a key.
const PageClock = (() => {
  'use strict';

  // Sleeps end this long before their deadline and wait out the rest task by task, since
  // timers wake a millisecond or so late.
  const SPIN_MS = 2;

  // The game clock: the page's monotonic clock, stopped while the tab is hidden so that
  // nothing rushes to catch up when it is shown again. Each return of a hidden tab is a stop
  // of the game from outside, after which its cadence starts afresh.
  let hiddenSince = document.hidden ? performance.now() : null;
  let hiddenTotal = 0;
  let stops = 0;
  let onShown = [];
  function gameClock() {
    return (hiddenSince === null ? performance.now() : hiddenSince) - hiddenTotal;
  }
  // The page may also hold the game while it shows something over it (a replay), as if
  // hidden.
  let held = false;
  function hold(on) {
    held = on;
    if (held) {
      if (hiddenSince === null) hiddenSince = performance.now();
    } else if (!document.hidden) {
      shown();
    }
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      return;
    }
    if (!held) shown();
  });
  function shown() {
    if (hiddenSince !== null) {
      hiddenTotal += performance.now() - hiddenSince;
      stops += 1;
    }
    hiddenSince = null;
    const waiting = onShown;
    onShown = [];
    waiting.forEach((resume) => resume());
  }

  // A task of its own through a message port: no timer's clamping, and the page handles its
  // events between. It is an ordinary task, which the browser ranks with its frames: a task
  // ranked above them (a scheduler's 'user-blocking') would hold the frames back for as long
  // as a fast fall spins, and its picture would change only a few times a second.
  const channel = new MessageChannel();
  const nextTasks = [];
  channel.port1.onmessage = () => nextTasks.shift()();
  const nextTask = () => new Promise((resume) => {
    nextTasks.push(resume);
    channel.port2.postMessage(0);
  });

  async function sleepUntil(deadline) {
    for (;;) {
      if (hiddenSince !== null) {
        await new Promise((resume) => onShown.push(resume));
        continue;
      }
      const left = deadline - gameClock();
      if (left <= 0) return;
      if (left > SPIN_MS) {
        await new Promise((resume) => setTimeout(resume, left - SPIN_MS));
        continue;
      }
      // The page's events and frames get their turn, then the rest is waited out.
      await nextTask();
      while (hiddenSince === null && gameClock() < deadline) {}
    }
  }

  // Keys: the program suspends on a promise that the next key resolves.
  let keyWaiter = null;
  function keyArrived() {
    const resume = keyWaiter;
    keyWaiter = null;
    if (resume) resume();
  }
  const waitKey = () => new Promise((resume) => { keyWaiter = resume; });

  return {
    gameClock,
    // The time the tab has been hidden in all, in ms.
    hiddenTotal: () => hiddenTotal,
    stops: () => stops,
    hold,
    sleepUntil,
    waitKey,
    keyArrived,
    // Whether the program waits for a key.
    keyWaiting: () => keyWaiter !== null,
  };
})();
