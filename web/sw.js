// Keeps the player's own files, so that the page opens and plays without a
// network once it has been opened with one.
const CACHE = 'yafa-player-3';
const FILES = ['./', 'index.html', 'player.css', 'player.js', 'playback.js', 'decoder-worker.js', 'export-worker.js',
  'yafa-player.js', 'lib/UPNG.js', 'lib/gifenc.js', 'yafa.js', 'yafa-core.mjs', 'yafa.wasm'];
const scope = new URL('./', self.location.href);
const own = new Set(FILES.map((file) => new URL(file, scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((key) => key !== CACHE).map((key) => caches.delete(key))))
    .then(() => self.clients.claim()));
});

// The network first, so that a new build shows at once; the kept copy when there is none.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  url.search = '';
  if (event.request.method !== 'GET' || !own.has(url.href)) return;
  event.respondWith(fetch(event.request)
    .then((response) => {
      if (response.ok) {
        const copy = response.clone();
        caches.open(CACHE).then((cache) => cache.put(url.href, copy));
      }
      return response;
    })
    .catch(() => caches.match(url.href).then((kept) => kept ?? Response.error())));
});
