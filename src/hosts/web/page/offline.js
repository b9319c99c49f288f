// The served page (index.html, not the one file that also plays from the disk): its
// manifest, its icon, and a service worker that keeps its files for when the server cannot
// be reached. Service workers exist only over http(s).
//
// New builds: the page asks for one when it loads and whenever it is shown again. A new
// build's worker takes its files and waits; the page then says so. At the next load, a
// waiting build takes over before the game starts and the page loads again, all from it.
'use strict';

if (/^https?:$/.test(location.protocol)) {
  for (const [rel, href] of [['manifest', 'manifest.webmanifest'], ['icon', 'icon.svg']]) {
    const link = document.createElement('link');
    link.rel = rel;
    link.href = href;
    document.head.appendChild(link);
  }
  if ('serviceWorker' in navigator) (() => {
    const workers = navigator.serviceWorker;
    // How long the page waits for a waiting build to take over before it plays its own.
    const TAKE_MS = 5000;

    function announce() {
      const status = document.getElementById('status');
      const reload = document.createElement('button');
      reload.textContent = 'reload';
      reload.addEventListener('click', () => location.reload());
      status.replaceChildren('A new version is ready: ', reload);
    }
    // A new worker found: announced once it has the whole build, if this page has a build.
    function watch(registration) {
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        worker.addEventListener('statechange', () => {
          if (worker.state === 'installed' && workers.controller) announce();
        });
      });
    }
    function register() {
      workers.register('sw.js', { updateViaCache: 'none' }).then((registration) => {
        watch(registration);
        if (registration.waiting && workers.controller) announce();
        if (!registration.installing && !registration.waiting && registration.active) {
          registration.active.postMessage('clean');
        }
        registration.update().catch(() => {});
        document.addEventListener('visibilitychange', () => {
          if (!document.hidden) registration.update().catch(() => {});
        });
      }).catch(() => {});
    }

    // Resolves when the game may start.
    const ready = workers.getRegistration().then((registration) => {
      if (!registration || !registration.waiting || !workers.controller) {
        // Once the page has loaded, so that the worker's copies do not hold up the game.
        if (document.readyState === 'complete') register();
        else window.addEventListener('load', register);
        return;
      }
      // The game starts only in the new build: the page loads again once it has taken over.
      workers.addEventListener('controllerchange', () => location.reload());
      registration.waiting.postMessage('take');
      return new Promise((resolve) => setTimeout(resolve, TAKE_MS)).then(register);
    }).catch(() => {});
    Module.preRun = (Module.preRun || []).concat(() => {
      addRunDependency('new build');
      ready.then(() => removeRunDependency('new build'));
    });
  })();
}
