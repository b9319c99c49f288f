// The page's side of the web host, put together from its modules (clock.js, sound.js,
// picture.js, roll_store.js, roll.js, keys.js, panel.js, share.js; words.js and pad.js after
// it): the program calls Module.nf (web_host.cpp); the page's event handlers call the
// program's entry points (main.cpp) while it waits.
Module.nf = (() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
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

  function ended(status) {
    PageKeys.stop();
    PagePicture.stop();
    Module.rollStore.idle();
    $('overlay').hidden = false;
    $('overlay-text').textContent = status === 0 ? 'The game has ended.' : 'The game stopped.';
    PageShare.ended(status);
  }
  function fatal(message) {
    $('overlay-detail').textContent = message;
  }
  $('again').addEventListener('click', () => location.reload());

  // A transcript of the program's events, for tests; each line as the headless host writes it.
  const transcript = [];
  // The prompts the game told, for tests: the last one and how many there have been.
  const prompts = { name: null, count: 0 };
  window.nailfall = {
    transcript,
    prompts,
    waiting: PageClock.keyWaiting,
    sound: PageSound.state,
  };

  return {
    options,
    gameClock: PageClock.gameClock,
    stops: PageClock.stops,
    sleepUntil: PageClock.sleepUntil,
    waitKey: PageClock.waitKey,
    pictureChanged: PagePicture.pictureChanged,
    sampleRate: PageSound.sampleRate,
    tone: PageSound.tone,
    silence: PageSound.silence,
    beep: PageSound.beep,
    hostKey: PagePanel.hostKey,
    press: PageKeys.press,  // a key, as the page's buttons press it (pad.js)
    setup(volume, beep, beepLength, blink) {
      PageSound.setup(volume, beep, beepLength);
      PagePicture.setup(blink);
    },
    waiting() {
      Module.rollStore.idle();
      PageSound.idle();
    },
    prompt(name) {
      prompts.name = name;
      prompts.count += 1;
      PagePanel.prompt(name);
      PageShare.prompt(name);
    },
    note(line) {
      transcript.push(line);
    },
    ended,
    fatal,
    replayText: PageShare.replayText,
    replayPace: PageShare.replayPace,
  };
})();
