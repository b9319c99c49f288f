// The served page (index.html, not the one file that also plays from the disk): its
// manifest, its icon, and a service worker that keeps its files for when the server cannot
// be reached. Service workers exist only over http(s).
//
// New builds: the page asks for one when it loads and whenever it is shown again. A new
// build's worker takes its files and takes over; a page that plays goes on with the build it
// loaded and says that a new one is ready, which the next load comes from. A page still
// loading when that happens may hold files of both builds: it loads again before it plays.
'use strict';

if (/^https?:$/.test(location.protocol)) {
  for (const [rel, href] of [['manifest', 'manifest.webmanifest'], ['icon', 'icon.svg']]) {
    const link = document.createElement('link');
    link.rel = rel;
    link.href = href;
    document.head.appendChild(link);
  }
  if ('serviceWorker' in navigator) {
    const workers = navigator.serviceWorker;
    // Whether this page came from a worker's cache: another worker taking over is then a
    // new build.
    const cached = workers.controller !== null;
    workers.addEventListener('controllerchange', () => {
      if (!cached) return;
      if (!Module.calledRun) {
        location.reload();
        return;
      }
      const status = document.getElementById('status');
      const reload = document.createElement('button');
      reload.textContent = 'reload';
      reload.addEventListener('click', () => location.reload());
      status.replaceChildren('A new version is ready: ', reload);
    });
    const register = () => {
      workers.register('sw.js', { updateViaCache: 'none' }).then((registration) => {
        if (!registration.installing && !registration.waiting && registration.active) {
          registration.active.postMessage('clean');
        }
        registration.update().catch(() => {});
        document.addEventListener('visibilitychange', () => {
          if (!document.hidden) registration.update().catch(() => {});
        });
      }).catch(() => {});
    };
    // Once the page has loaded, so that the worker's copies do not hold up the game's start.
    window.addEventListener('load', register);
  }
}
