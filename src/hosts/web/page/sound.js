// The page's sound: one square-wave oscillator whose pitch and gain follow the game's tones
// on the audio clock; it starts with the first key or tap, as browsers ask, and is closed
// while the game waits with nothing sounding.
const PageSound = (() => {
  'use strict';

  // Tones are scheduled this far ahead of the audio clock, and a clock that strays further
  // than CLOCK_JUMP from the page's is taken anew.
  const LEAD_S = 0.03, CLOCK_JUMP_S = 0.02;
  const RAMP_S = 0.001;  // fades where a sound starts and stops
  const IDLE_S = 2;      // the audio stops this long after the last tone while the game waits
  // From the program at its start (setup): the tones' volume, the beep's pitch and length.
  let toneVolume = 0, beepHz = 0, beepSeconds = 0;

  let audio = null;
  let muted = new URLSearchParams(location.search).has('mute');
  let anchor = null;       // the page's time minus the audio clock's, in seconds
  let runEnd = null;       // the last tone: its end on the game clock and the audio clock
  let idleTimer = null;
  function start() {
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
    return (clock + PageClock.hiddenTotal()) / 1000 - anchor + LEAD_S;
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
  function idle() {
    if (!audio || idleTimer !== null) return;
    const left = runEnd ? Math.max(0, runEnd.at - audio.context.currentTime) : 0;
    idleTimer = setTimeout(() => {
      idleTimer = null;
      if (!PageClock.keyWaiting()) return;  // the game goes on
      audio.context.close();
      audio = null;
      anchor = null;
      runEnd = null;
    }, (left + IDLE_S) * 1000);
  }
  // From a gesture of the player's (the browser lets the audio start then).
  function setMuted(value) {
    muted = value;
    if (audio) audio.master.gain.value = muted ? 0 : 1;
    if (!muted) start();
  }

  return {
    setup(volume, beep, beepLength) {
      [toneVolume, beepHz, beepSeconds] = [volume, beep, beepLength];
    },
    start,
    sampleRate,
    tone,
    silence,
    beep,
    idle,
    muted: () => muted,
    setMuted,
    // The audio context's state, or 'none' without one.
    state: () => (audio ? audio.context.state : 'none'),
  };
})();
