// The game's words for a screen reader: each utterance the program hands over (its texts as
// hosts/common/game_words.h gathers them) goes into the page's polite live region, which
// keeps the last few.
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
})();
