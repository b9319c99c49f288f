// The served page (index.html, not the one file that also plays from the disk): its
// manifest, its icon, and a service worker that keeps its files for when the server cannot
// be reached. Service workers exist only over http(s).
'use strict';

if (/^https?:$/.test(location.protocol)) {
  for (const [rel, href] of [['manifest', 'manifest.webmanifest'], ['icon', 'icon.svg']]) {
    const link = document.createElement('link');
    link.rel = rel;
    link.href = href;
    document.head.appendChild(link);
  }
  if ('serviceWorker' in navigator) {
    // Once the page has loaded, so that the worker's copies do not hold up the game's start.
    window.addEventListener('load', () => {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    });
  }
}
