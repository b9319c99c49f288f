// The controls around the picture: the page's bar (sound, full screen, screenshot, the honor
// roll's export and import, the status line) and, on a touch screen, the panel of buttons
// for what the game asks.
const PagePanel = (() => {
  'use strict';

  const $ = (id) => document.getElementById(id);

  // The page's bar and messages.
  function say(text) {
    $('status').textContent = text;
  }
  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }
  function fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  function showMuted(value) {
    $('mute').textContent = value ? 'Sound on' : 'Sound off';
    $('mute').setAttribute('aria-pressed', String(value));
  }
  function toggleMute() {
    PageSound.setMuted(!PageSound.muted());
    showMuted(PageSound.muted());
  }
  const screenshot = () => PagePicture.screenshot(download);
  // The host's keys (HostKey in key_map.h): 1 full screen, 2 screenshot, 3 sound.
  function hostKey(key) {
    if (key === 1) fullscreen();
    if (key === 2) screenshot();
    if (key === 3) toggleMute();
  }
  // Each action of the bar clears what the status line said before it.
  const act = (action) => (event) => {
    say('');
    action(event);
  };
  $('mute').addEventListener('click', act(toggleMute));
  $('fullscreen').addEventListener('click', act(fullscreen));
  $('shot').addEventListener('click', act(screenshot));
  $('export').addEventListener('click', act(() => PageRoll.exportRoll()));
  $('import').addEventListener('change', act((event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) PageRoll.importRoll(file);
  }));
  showMuted(PageSound.muted());
  // The board has the focus, so that Space and Enter go to the game: from the start, and
  // again whenever a button is clicked, before the button acts (the prompt the game comes to
  // next may take the focus).
  document.addEventListener('click', (event) => {
    if (event.target.closest('button')) PagePicture.canvas.focus({ preventScroll: true });
  }, { capture: true });
  PagePicture.canvas.focus({ preventScroll: true });

  // Touch: buttons for what the game asks for (the prompt it reports), shown on a device
  // without a keyboard. Each prompt's keys, and the key that answers it, after which its
  // buttons go until the game asks again (the turn's Drop stays: a keyboard types ahead too).
  const PANELS = {
    speed: 'speed', turn: 'turn', another: 'answer', answer: 'answer', name: 'name',
    again: 'answer',
  };
  const ANSWERED_BY = { speed: 'Enter', name: 'Enter', answer: '', again: '' };
  const CODES = { Enter: 13 };
  let touch = matchMedia('(pointer: coarse)').matches;
  let prompt = null, panel = null;
  let tapped = null;  // the button last tapped at this prompt
  function showPanel() {
    $('touch').hidden = !touch;
    for (const element of document.querySelectorAll('#touch [data-panel]')) {
      element.hidden = element.dataset.panel !== panel;
    }
  }
  // Shows that the first key at "Another (Y/N)" was a tap, which the game took and dropped.
  function showDropped(button) {
    for (const taken of document.querySelectorAll('#touch .taken')) taken.classList.remove('taken');
    if (button) button.classList.add('taken');
    $('hint').textContent = button ? 'Tap taken and dropped: tap again to answer.' : '';
  }
  function prompted(name) {
    showDropped(name === 'answer' && prompt === 'another' ? tapped : null);
    prompt = name;
    panel = PANELS[name] || null;
    tapped = null;
    showPanel();
    if (name === 'name' && touch) $('name').focus();
  }
  // Presses one key for the game as a tap of the panel does: 'S', 'M', 'F', ' ' (Drop), 'Q',
  // 'Y', 'N' or 'Enter'. `button` is the panel's button, when one was tapped.
  function tap(key, button = null) {
    say('');
    showDropped(null);
    if (button) tapped = button;
    PageKeys.press(CODES[key] ?? key.charCodeAt(0));
    const answer = ANSWERED_BY[prompt];
    if (answer === '' || answer === key) {
      panel = null;
      showPanel();
    }
  }
  PageKeys.whenKey(() => {
    say('');
    showDropped(null);
    if (touch && !matchMedia('(pointer: coarse)').matches) {
      touch = false;
      showPanel();
    }
  });
  window.addEventListener('touchstart', () => {
    PageSound.start();
    if (!touch) {
      touch = true;
      showPanel();
    }
  }, { passive: true });
  PagePicture.canvas.addEventListener('pointerdown', () => PageSound.start());
  for (const button of document.querySelectorAll('#touch button[data-keys]')) {
    button.addEventListener('click', () => {
      for (const key of button.dataset.keys.split(',')) tap(key, button);
    });
  }
  $('name-form').addEventListener('submit', (event) => {
    event.preventDefault();
    PageSound.start();
    PageKeys.type($('name').value);
    $('name').value = '';
    $('name').blur();
    tap('Enter');
  });
  showPanel();

  return {
    say,
    download,
    hostKey,
    prompt: prompted,
    tap,
  };
})();
