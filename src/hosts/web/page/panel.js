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
  function setMuted(value) {
    PageSound.setMuted(value);
    $('mute').textContent = value ? 'Sound on' : 'Sound off';
    $('mute').setAttribute('aria-pressed', String(value));
  }
  const toggleMute = () => setMuted(!PageSound.muted());
  const screenshot = () => PagePicture.screenshot(download);
  // The host's keys (HostKey in key_map.h): 1 full screen, 2 screenshot, 3 sound.
  function hostKey(key) {
    if (key === 1) fullscreen();
    if (key === 2) screenshot();
    if (key === 3) toggleMute();
  }
  $('mute').addEventListener('click', toggleMute);
  $('fullscreen').addEventListener('click', fullscreen);
  $('shot').addEventListener('click', screenshot);
  $('export').addEventListener('click', () => PageRoll.exportRoll());
  $('import').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) PageRoll.importRoll(file);
  });
  setMuted(PageSound.muted());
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
  PageKeys.whenKey(() => {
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
  for (const button of document.querySelectorAll('#touch button[data-key]')) {
    button.addEventListener('click', () => {
      const key = button.dataset.key;
      if (key === 'Enter') PageKeys.press(ENTER);
      else PageKeys.press(key.charCodeAt(0));
    });
  }
  $('name-form').addEventListener('submit', (event) => {
    event.preventDefault();
    PageSound.start();
    PageKeys.type($('name').value);
    PageKeys.press(ENTER);
    $('name').value = '';
    $('name').blur();
  });
  showPanel();

  return {
    say,
    download,
    hostKey,
    // A section of the game started.
    section(name) {
      panel = panels[name] || null;
      showPanel();
    },
  };
})();
