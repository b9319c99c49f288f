// The game's words for a screen reader: each utterance the program hands over (its texts as
// hosts/common/game_words.h gathers them) goes into the page's polite live region, which
// keeps the last few; and names for the touch keys that say what they do.
'use strict';

(() => {
  const KEPT = 4;
  const region = document.getElementById('words');
  Module.nf.words = (text) => {
    const line = document.createElement('p');
    line.textContent = text;
    region.append(line);
    while (region.childElementCount > KEPT) region.firstElementChild.remove();
  };

  // Each name starts with what the key shows, so that it can be spoken to as it reads.
  const NAMES = {
    S: 'S, slow', M: 'M, medium', F: 'F, fast', Q: 'Q, quit', Y: 'Y, yes', N: 'N, no',
    ' ': 'Drop a ball', Enter: 'Enter',
  };
  for (const button of document.querySelectorAll('button[data-key]')) {
    const name = NAMES[button.dataset.key];
    if (name && !button.hasAttribute('aria-label')) button.setAttribute('aria-label', name);
  }
})();
