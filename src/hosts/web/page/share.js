// The shared roll of the roll server that serves the page (api/ beside it): a won game's
// session sent to it when the player asks, its entries listed, and any of them watched again.
// The page with ?watch=ID is that replay: shown in a frame over the player's page, whose
// game is held meanwhile, it fetches the entry's session and plays it at 1x or 4x, taking no
// keys for the game.
const PageShare = (() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const served = /^https?:$/.test(location.protocol);
  const watchId = served && /^[0-9]{1,18}$/.test(params.get('watch') || '') ?
    params.get('watch') : null;
  const SPEEDS = { S: 'slow', M: 'medium', F: 'fast' };
  const UNREACHABLE = 'the shared roll cannot be reached';
  const say = (text) => PagePanel.say(text);

  // An entry as one line of text.
  function entryText(entry) {
    const parts = [entry.name, entry.date, entry.minutes === 1 ? '1 minute' : `${entry.minutes} minutes`];
    if (SPEEDS[entry.speed]) parts.push(SPEEDS[entry.speed]);
    return parts.join(', ');
  }
  // A request to the roll server; a server out of reach is an error with that message.
  async function request(url, init = {}) {
    try {
      return await fetch(url, Object.assign({ cache: 'no-store' }, init));
    } catch (error) {
      throw new Error(UNREACHABLE);
    }
  }
  // The server's one line of refusal, or its status.
  async function refusal(response) {
    try {
      const body = await response.json();
      if (typeof body.error === 'string' && body.error !== '') return body.error;
    } catch (error) {
      // not the server's JSON
    }
    return `the server answered ${response.status}`;
  }

  // ---- Watching: this page replays an entry ------------------------------------------------

  let replay = null;  // the session's text, once fetched
  let pace = 1;       // how many times as fast as it was played
  function back() {
    if (window.parent !== window) {
      window.parent.postMessage({ nailfall: 'watched' }, location.origin);
      return;
    }
    const query = new URLSearchParams(location.search);
    query.delete('watch');
    query.delete('title');
    const rest = query.toString();
    location.assign(location.pathname + (rest ? `?${rest}` : ''));
  }
  function showEnd(text, detail = '') {
    $('overlay').hidden = false;
    $('overlay-text').textContent = text;
    if (detail) $('overlay-detail').textContent = detail;
    $('again').hidden = true;
    $('watch-again').hidden = false;
  }
  function setPace(value) {
    pace = value;
    if (Module.calledRun) Module._nailfall_set_pace(pace);
    for (const button of document.querySelectorAll('[data-pace]')) {
      button.setAttribute('aria-pressed', String(Number(button.dataset.pace) === pace));
    }
  }
  if (watchId !== null) {
    document.body.classList.add('watching');
    const title = params.get('title');
    $('watch-title').textContent = `Replay: ${title || `entry ${watchId}`}`;
    for (const element of document.querySelectorAll('.watch')) element.hidden = false;
    // Fetched at once, beside the program's own files; the program starts once it is here.
    const loading = request(`api/wins/${watchId}/session`).then(async (response) => {
      if (!response.ok) throw new Error(await refusal(response));
      return { text: await response.text() };
    }).catch((error) => ({ error: error.message }));
    Module.preRun = (Module.preRun || []).concat(() => {
      addRunDependency('session');
      loading.then(({ text, error }) => {
        if (error !== undefined) {
          showEnd('The replay could not be loaded.', `${error}.`);
          return;
        }
        replay = text;
        removeRunDependency('session');
      });
    });
    for (const button of document.querySelectorAll('[data-pace]')) {
      button.addEventListener('click', () => setPace(Number(button.dataset.pace)));
    }
    $('watch-back').addEventListener('click', back);
    $('watch-again').addEventListener('click', back);
    window.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') back();
    });
    // The sound starts at once where the browser lets it, else with the first click.
    PageSound.start();
    window.addEventListener('pointerdown', () => PageSound.start());
  }

  // ---- Playing: the player's wins sent, the shared roll shown --------------------------------

  let server = false;  // a roll server serves the page
  let won = null;      // the session as it stood when the last win was signed, until sent
  function showSend() {
    $('share-send').hidden = !(server && won !== null);
  }
  if (served && watchId === null) {
    request('api/roll', { headers: { Accept: 'application/json' } })
      .then((response) => response.ok &&
        /^application\/json\b/.test(response.headers.get('Content-Type') || '') ?
        response.json() : null)
      .then((body) => {
        if (!body || !Array.isArray(body.entries)) return;
        server = true;
        $('share-open').hidden = false;
        showSend();
      })
      .catch(() => {});
  }

  // "Play again? (Y/N)" comes after a win only: the session then holds the signed roll.
  function prompt(name) {
    if (watchId !== null || name !== 'again') return;
    const at = Module._nailfall_session();
    if (!at) return;
    won = UTF8ToString(at);
    showSend();
  }

  async function send() {
    const session = won;
    if (session === null) return;
    const button = $('share-send');
    button.disabled = true;
    say('Sending the game to the shared roll…');
    let settled = true;  // whether the answer holds for this session for good
    try {
      const response = await request('api/wins', {
        method: 'POST',
        body: new Blob([session], { type: 'application/octet-stream' }),
      });
      if (response.status === 201) {
        say(`On the shared roll: ${entryText(await response.json())}.`);
      } else {
        say(`Not on the shared roll: ${await refusal(response)}.`);
        // A busy server may take it later.
        settled = response.status < 500 && response.status !== 429;
      }
    } catch (error) {
      say(`Not sent: ${error.message}.`);
      settled = false;
    }
    if (settled && won === session) won = null;
    button.disabled = false;
    showSend();
    if ($('shared').open) listRoll();
  }

  function entryItem(entry) {
    const item = document.createElement('li');
    const text = document.createElement('span');
    text.textContent = entryText(entry);
    const watchButton = document.createElement('button');
    watchButton.textContent = 'Watch';
    watchButton.setAttribute('aria-label', `Watch ${entryText(entry)}`);
    watchButton.addEventListener('click', () => watch(entry));
    item.append(text, watchButton);
    return item;
  }
  async function listRoll() {
    const status = $('shared-status');
    status.textContent = 'Loading the shared roll…';
    try {
      const response = await request('api/roll');
      if (!response.ok) throw new Error(await refusal(response));
      const entries = (await response.json()).entries.filter((entry) => Number.isInteger(entry.id));
      $('shared-list').replaceChildren(...entries.map(entryItem));
      status.textContent = entries.length ? '' : 'No win is on the shared roll yet.';
    } catch (error) {
      status.textContent = `The shared roll cannot be shown: ${error.message}.`;
    }
  }

  // A replay over the page, in a frame of its own; the player's game is held and takes no
  // keys until it closes.
  let frame = null, covered = [];
  function watch(entry) {
    $('shared').close();
    const query = new URLSearchParams(location.search);
    query.set('watch', String(entry.id));
    query.set('title', entryText(entry));
    if (PageSound.muted()) query.set('mute', ''); else query.delete('mute');
    frame = document.createElement('iframe');
    frame.id = 'watch';
    frame.title = `Replay: ${entryText(entry)}`;
    frame.allow = 'fullscreen; autoplay';
    frame.src = `${location.pathname}?${query}`;
    covered = [...document.body.children].filter((element) => !element.inert);
    for (const element of covered) element.inert = true;
    PageClock.hold(true);
    document.body.appendChild(frame);
    frame.addEventListener('load', () => frame && frame.contentWindow.focus());
  }
  function closeWatch() {
    frame.remove();
    frame = null;
    for (const element of covered) element.inert = false;
    covered = [];
    PageClock.hold(false);
    PagePicture.canvas.focus({ preventScroll: true });
  }
  if (watchId === null) {
    window.addEventListener('message', (event) => {
      if (frame && event.source === frame.contentWindow && event.origin === location.origin &&
          event.data && event.data.nailfall === 'watched') {
        closeWatch();
      }
    });
    // No key reaches the game while the shared roll or a replay is over it.
    window.addEventListener('keydown', (event) => {
      if (frame || $('shared').open) event.stopImmediatePropagation();
    }, { capture: true });
    $('share-send').addEventListener('click', send);
    $('share-open').addEventListener('click', () => {
      say('');
      listRoll();
      $('shared').showModal();
    });
    $('shared-close').addEventListener('click', () => $('shared').close());
    // The keys go to the board again, not to the button that opened the roll.
    $('shared').addEventListener('close', () => {
      if (!frame) PagePicture.canvas.focus({ preventScroll: true });
    });
  }

  return {
    prompt,
    // Whether this page only replays an entry of the shared roll.
    watching: watchId !== null,
    // The program has ended: a replay offers the way back.
    ended(status) {
      if (watchId !== null) {
        showEnd(status === 0 ? 'The replay has ended.' : 'The replay stopped.');
      }
    },
    // The session the program replays, or null for a game of the player's own.
    replayText: () => replay,
    replayPace: () => pace,
  };
})();
