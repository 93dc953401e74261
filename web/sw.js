// Keeps the game's files for playing offline. Each build writes its own list
// and version below (web/site.mjs). Installing keeps the page, the program
// and the art's indexes; the art of one scale (art/bN/, a few MB) is kept
// once the page asks for its own scale, after its first frame, so a page
// never fetches a scale it does not show; whatever else the page fetches is
// kept as it passes. A new version is kept in a cache of its own while the
// old one still serves the pages that started with it, and takes over,
// dropping the old cache, once those pages are closed, so a page never mixes
// the files of two versions.
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'latchkey-' + VERSION;
const ART = /^art\/b\d+\//;
const known = new Set(FILES.map((f) => new URL(f, self.location).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    cache.addAll(FILES.filter((f) => !ART.test(f)).map((f) => new Request(f, { cache: 'reload' })))));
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
    cache.match(req, { ignoreSearch: true }).then((hit) => hit || fetch(req).then((res) => {
      const url = new URL(req.url);
      url.search = '';
      if (res.ok && known.has(url.href)) cache.put(url.href, res.clone());
      return res;
    }))));
});

// { keep: 'art/b0/' }: every file of that scale, those not kept yet; the
// page is told { kept } once all are (or { failed } with the reason).
self.addEventListener('message', (event) => {
  const prefix = event.data && event.data.keep;
  if (typeof prefix !== 'string' || !ART.test(prefix)) return;
  const reply = (msg) => event.source && event.source.postMessage(msg);
  event.waitUntil(caches.open(CACHE).then(async (cache) => {
    for (const f of FILES.filter((name) => name.startsWith(prefix))) {
      if (!(await cache.match(f))) await cache.add(new Request(f, { cache: 'reload' }));
    }
  }).then(() => reply({ kept: prefix }), (e) => reply({ failed: String(e) })));
});
