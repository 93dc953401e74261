// Keeps the game's files for playing offline. Each build writes its own list
// and version below (web/site.mjs); a new version is kept in a cache of its
// own while the old one still serves the pages that started with it, and
// takes over, dropping the old cache, once those pages are closed, so a page
// never mixes the files of two versions.
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'latchkey-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('latchkey-') && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then((cache) =>
    cache.match(req, { ignoreSearch: true }).then((hit) => hit || fetch(req))));
});
