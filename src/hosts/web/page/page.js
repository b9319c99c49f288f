// The page's side of the web host: the canvas, the keys and buttons, the sound, the game
// clock, and the honor roll's buttons (roll_store.js keeps the roll). The program calls Module.nf (web_host.cpp); the page's
// event handlers call the program's entry points (main.cpp) while it waits.
'use strict';

Module.nf = (() => {
  const WIDTH = 640, HEIGHT = 350;
  const ROLL = 'NAILFALL.DAT', ROLL_BYTES = 144;
  // Sleeps end this long before their deadline and wait out the rest task by task, since
  // timers wake a millisecond or so late.
  const SPIN_MS = 2;
  // Tones are scheduled this far ahead of the audio clock, and a clock that strays further
  // than CLOCK_JUMP from the page's is taken anew.
  const LEAD_S = 0.03, CLOCK_JUMP_S = 0.02;
  const RAMP_S = 0.001;  // fades where a sound starts and stops
  const IDLE_S = 2;      // the audio stops this long after the last tone while the game waits
  // From the program at its start (setup): the tones' volume, the beep's pitch and length,
  // half a blink of the cursor mark.
  let toneVolume = 0, beepHz = 0, beepSeconds = 0, blinkMs = 0;

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const params = new URLSearchParams(location.search);

  // Options from the address, for tests: clock=YYYY-MM-DD HH:MM:SS.CC fixes the start time,
  // virtual-clock moves the clock only when the game waits, transcript keeps every event.
  function options() {
    return {
      clock: params.get('clock') || '',
      virtualClock: params.has('virtual-clock'),
      transcript: params.has('transcript'),
      wrongPixel: params.has('wrong-pixel'),
    };
  }

  // The game clock: the page's monotonic clock, stopped while the tab is hidden so that
  // nothing rushes to catch up when it is shown again. Each return of a hidden tab is a stop
  // of the game from outside, after which its cadence starts afresh.
  let hiddenSince = document.hidden ? performance.now() : null;
  let hiddenTotal = 0;
  let stops = 0;
  let onShown = [];
  function gameClock() {
    return (hiddenSince ?? performance.now()) - hiddenTotal;
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      return;
    }
    if (hiddenSince !== null) {
      hiddenTotal += performance.now() - hiddenSince;
      stops += 1;
    }
    hiddenSince = null;
    const waiting = onShown;
    onShown = [];
    waiting.forEach((resume) => resume());
  });

  // A task of its own: no timer's clamping, and the page handles its events between; as a
  // task the scheduler runs first where the browser has one, else through a message port.
  const channel = new MessageChannel();
  const nextTasks = [];
  channel.port1.onmessage = () => nextTasks.shift()();
  const nextTask = () => new Promise((resume) => {
    if (window.scheduler && scheduler.postTask) {
      scheduler.postTask(resume, { priority: 'user-blocking' });
      return;
    }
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
      // The page's events and frames get their turn once, then the rest is waited out.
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

  let ended = false;
  const SHIFT = 1, CTRL = 2, LEFT_ALT = 4, RIGHT_ALT = 8, GUI = 16, NUM_LOCK = 32;
  // Keys the browser keeps for itself even when the game takes them: reload, its full
  // screen, its tools.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);
  function modifiersOf(event) {
    const altGraph = event.getModifierState('AltGraph');
    let bits = 0;
    if (event.shiftKey) bits |= SHIFT;
    // AltGr comes as Ctrl and Alt on some systems; it types characters.
    if (event.ctrlKey && !altGraph) bits |= CTRL;
    if (event.altKey && !altGraph) bits |= LEFT_ALT;
    if (altGraph) bits |= RIGHT_ALT;
    if (event.metaKey) bits |= GUI;
    if (event.getModifierState('NumLock')) bits |= NUM_LOCK;
    return bits;
  }
  window.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement) return;  // the name field types itself
    startSound();
    usedKeyboard();
    if (ended || !Module.calledRun) return;
    const taken = Module.ccall('nailfall_key_down', 'number',
                               ['string', 'string', 'number', 'number'],
                               [event.code, event.key, modifiersOf(event), event.repeat ? 1 : 0]);
    if (taken && !BROWSER_KEYS.has(event.key)) event.preventDefault();
    keyArrived();
  });
  function pressKey(code, scan) {
    startSound();
    if (ended || !Module.calledRun) return;
    Module._nailfall_press(code, scan || 0);
    keyArrived();
  }
  function typeText(text) {
    if (ended || !Module.calledRun) return;
    Module.ccall('nailfall_type', null, ['string'], [text]);
    keyArrived();
  }

  // The picture: drawn in the page's next frame after it changed, never more often.
  let frameAsked = false, changed = false, markOn = true, blinkTimer = null;
  let canvasLost = false;
  canvas.addEventListener('contextrestored', () => {
    canvasLost = true;
    pictureChanged();
  });
  function pictureChanged() {
    changed = true;
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(present);
    }
  }
  function present() {
    frameAsked = false;
    if (!changed) return;
    changed = false;
    const at = Module._nailfall_picture(markOn ? 1 : 0);
    if (!at) return;
    // Only the pixels that changed go to the canvas (a blink of the cursor is one text cell),
    // unless the canvas has lost what it showed.
    const box = Module._nailfall_picture_changes() >> 2;
    let [x, y, width, height] = HEAP32.subarray(box, box + 4);
    if (canvasLost) [x, y, width, height] = [0, 0, WIDTH, HEIGHT];
    canvasLost = false;
    if (width > 0) {
      const pixels = new Uint8ClampedArray(HEAPU8.buffer, at, WIDTH * HEIGHT * 4);
      context2d.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0, x, y, width, height);
    }
    blink(Module._nailfall_mark_visible() !== 0);
  }
  function blink(visible) {
    if (visible && blinkTimer === null) {
      markOn = true;
      blinkTimer = setInterval(() => {
        markOn = !markOn;
        pictureChanged();
      }, blinkMs);
    } else if (!visible && blinkTimer !== null) {
      clearInterval(blinkTimer);
      blinkTimer = null;
      markOn = true;
    }
  }

  // Sound: one square-wave oscillator whose pitch and gain follow the tones on the audio
  // clock; it starts with the first key or tap, as browsers ask, and stops while idle.
  let audio = null;
  let muted = params.has('mute');
  let anchor = null;       // the page's time minus the audio clock's, in seconds
  let runEnd = null;       // the last tone: its end on the game clock and the audio clock
  let idleTimer = null;
  function startSound() {
    if (audio) {
      if (audio.context.state === 'suspended' && !muted) audio.context.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    const context = new Context({ latencyHint: 'interactive' });
    const master = context.createGain();
    const envelope = context.createGain();
    const oscillator = context.createOscillator();
    // The built-in square wave is band-limited to what the audio clock's rate carries.
    oscillator.type = 'square';
    envelope.gain.value = 0;
    master.gain.value = muted ? 0 : 1;
    oscillator.connect(envelope).connect(master).connect(context.destination);
    oscillator.start();
    audio = { context, master, envelope, oscillator };
  }
  function sampleRate() {
    return audio && !muted ? audio.context.sampleRate : 0;
  }
  // The audio clock's time of a time on the game clock.
  function audioTime(clock) {
    const context = audio.context;
    const pageNow = (performance.now()) / 1000;
    const offset = pageNow - context.currentTime;
    if (anchor === null || Math.abs(offset - anchor) > CLOCK_JUMP_S) {
      anchor = offset;
      runEnd = null;
    }
    return (clock + hiddenTotal) / 1000 - anchor + LEAD_S;
  }
  function tone(start, end, pitch) {
    if (!audio) return;
    const context = audio.context;
    if (context.state === 'suspended') context.resume();
    clearTimeout(idleTimer);
    idleTimer = null;
    const gain = audio.envelope.gain, volume = toneVolume;
    let at = audioTime(start);
    // A tone that follows the last one back to back starts where it ended, to the sample.
    const follows = runEnd !== null && start === runEnd.clock;
    if (follows) at = runEnd.at;
    at = Math.max(at, context.currentTime);
    const until = at + (end - start) / 1000;
    if (pitch > 0) {
      if (follows && runEnd.sounding) {
        // No fade between two sounding tones: the last one's fade-out is taken back.
        gain.cancelScheduledValues(at - RAMP_S);
        gain.setValueAtTime(volume, at - RAMP_S);
      } else {
        gain.setValueAtTime(0, at);
        gain.linearRampToValueAtTime(volume, at + RAMP_S);
      }
      audio.oscillator.frequency.setValueAtTime(pitch, at);
      gain.setValueAtTime(volume, until - RAMP_S);
      gain.linearRampToValueAtTime(0, until);
    }
    runEnd = { clock: end, at: until, sounding: pitch > 0 };
  }
  function silence(clock) {
    if (!audio) return;
    const at = Math.max(audioTime(clock), audio.context.currentTime);
    audio.envelope.gain.cancelScheduledValues(at);
    audio.envelope.gain.setValueAtTime(0, at);
    runEnd = null;
  }
  // The page's own short beep, for a key it cannot take.
  function beep() {
    if (!audio || muted) return;
    const context = audio.context;
    const at = context.currentTime + LEAD_S;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = beepHz;
    gain.gain.setValueAtTime(0, at);
    gain.gain.linearRampToValueAtTime(toneVolume, at + RAMP_S);
    gain.gain.setValueAtTime(toneVolume, at + beepSeconds - RAMP_S);
    gain.gain.linearRampToValueAtTime(0, at + beepSeconds);
    oscillator.connect(gain).connect(audio.master);
    oscillator.start(at);
    oscillator.stop(at + beepSeconds);
  }
  // While the game waits for a key, the audio is closed once the last tone is over: even a
  // suspended audio context keeps the browser busy. The key that ends the wait opens it anew.
  function idleSound() {
    if (!audio || idleTimer !== null) return;
    const left = runEnd ? Math.max(0, runEnd.at - audio.context.currentTime) : 0;
    idleTimer = setTimeout(() => {
      idleTimer = null;
      if (!keyWaiter) return;  // the game goes on
      audio.context.close();
      audio = null;
      anchor = null;
      runEnd = null;
    }, (left + IDLE_S) * 1000);
  }
  function setMuted(value) {
    muted = value;
    $('mute').textContent = muted ? 'Sound on' : 'Sound off';
    $('mute').setAttribute('aria-pressed', String(muted));
    if (audio) audio.master.gain.value = muted ? 0 : 1;
    if (!muted) startSound();
  }

  function exportRoll() {
    const bytes = Module.rollStore.bytes();
    if (bytes === null) {
      say('No honor roll yet: it is written when a game is won.');
      return;
    }
    download(new Blob([bytes], { type: 'application/octet-stream' }), ROLL);
  }
  async function importRoll(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const at = Module._malloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, at);
    const problem = Module._nailfall_roll_problem(at, bytes.length);
    Module._free(at);
    if (problem) {
      say('Not imported: ' + UTF8ToString(problem));
      return;
    }
    // A whole roll of six entries, as the game writes it; a shorter one ends in empty places.
    const roll = new Uint8Array(ROLL_BYTES);
    roll.set(bytes);
    say(await Module.rollStore.replace(roll));
  }

  // The page's buttons and messages.
  function say(text) {
    $('status').textContent = text;
  }
  Module.rollStore.connect(say);
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }
  function screenshot() {
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    const name = `nailfall-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-` +
                 `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}.png`;
    canvas.toBlob((blob) => download(blob, name), 'image/png');
  }
  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  // The host's keys (HostKey in key_map.h): 1 full screen, 2 screenshot, 3 sound.
  function hostKey(key) {
    if (key === 1) fullscreen();
    if (key === 2) screenshot();
    if (key === 3) setMuted(!muted);
  }
  $('mute').addEventListener('click', () => setMuted(!muted));
  $('fullscreen').addEventListener('click', fullscreen);
  $('shot').addEventListener('click', screenshot);
  $('export').addEventListener('click', exportRoll);
  $('import').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) importRoll(file);
  });
  setMuted(muted);
  // A clicked button gives the focus back, so that Space and Enter go to the game.
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button) button.blur();
  });

  // Touch: buttons for what the game's section takes, shown on a device without a keyboard.
  const ENTER = 13;
  const panels = {
    new_game: 'speed', next_turn: 'turn', play_turn: 'turn', fly_ball: 'turn',
    game_over: 'answer', winner_screen: 'winner',
  };
  let touch = matchMedia('(pointer: coarse)').matches;
  let panel = null;
  function showPanel() {
    $('touch').hidden = !touch;
    for (const element of document.querySelectorAll('#touch [data-panel]')) {
      element.hidden = !element.dataset.panel.split(' ').includes(panel);
    }
  }
  function usedKeyboard() {
    if (touch && !matchMedia('(pointer: coarse)').matches) {
      touch = false;
      showPanel();
    }
  }
  window.addEventListener('touchstart', () => {
    startSound();
    if (!touch) {
      touch = true;
      showPanel();
    }
  }, { passive: true });
  canvas.addEventListener('pointerdown', startSound);
  for (const button of document.querySelectorAll('#touch button[data-key]')) {
    button.addEventListener('click', () => {
      const key = button.dataset.key;
      if (key === 'Enter') pressKey(ENTER);
      else pressKey(key.charCodeAt(0));
    });
  }
  $('name-form').addEventListener('submit', (event) => {
    event.preventDefault();
    startSound();
    typeText($('name').value);
    pressKey(ENTER);
    $('name').value = '';
    $('name').blur();
  });
  showPanel();

  function ended_(status) {
    ended = true;
    clearInterval(blinkTimer);
    Module.rollStore.idle();
    $('overlay').hidden = false;
    $('overlay-text').textContent = status === 0 ? 'The game has ended.' : 'The game stopped.';
  }
  function fatal(message) {
    $('overlay-detail').textContent = message;
  }
  $('again').addEventListener('click', () => location.reload());

  // A transcript of the program's events, for tests; each line as the headless host writes it.
  const transcript = [];
  window.nailfall = {
    transcript,
    waiting: () => keyWaiter !== null,
    sound: () => (audio ? audio.context.state : 'none'),
  };

  return {
    options,
    gameClock,
    stops: () => stops,
    sleepUntil,
    waitKey,
    pictureChanged,
    sampleRate,
    tone,
    silence,
    beep,
    hostKey,
    setup(volume, beep, beepLength, blink) {
      [toneVolume, beepHz, beepSeconds, blinkMs] = [volume, beep, beepLength, blink];
    },
    waiting() {
      Module.rollStore.idle();
      idleSound();
    },
    section(name) {
      panel = panels[name] || null;
      showPanel();
    },
    note(line) {
      transcript.push(line);
    },
    ended: ended_,
    fatal,
  };
})();
