// The page's service worker: after the first visit the page loads and draws with no
// network. It caches this version's files, whose names (but the page's own) hold a
// hash of their content, as one cache; a new version is a new worker that caches all
// of its files before it takes over and then drops the old cache whole, so that a page
// never gets one version's script with another's wasm. The site's maker fills in the
// version and the files.
// It answers only for what is the site's: the page at its own address (and the site's
// folder), and each of the site's files with its own copy; anything else goes to the
// network as if there were no worker, so that another page of the host stays its own
// and a missing page is the host's 404.
const version = 'VERSION';
const files = [/* FILES */];
const cacheName = 'korvestan-' + version;

const folder = new URL('./', self.location.href).href;
const pageAddresses = new Set([folder, new URL('index.html', folder).href]);
const fileAddresses = new Set(files.map((file) => new URL(file, folder).href));

self.addEventListener('install', (event) => {
  // From the host itself, never from the browser's HTTP cache, which may still hold the
  // page of the version before.
  const requests = files.map((file) => new Request(file, {cache: 'reload'}));
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(requests)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((names) => Promise.all(names
    .filter((name) => name.startsWith('korvestan-') && name !== cacheName)
    .map((name) => caches.delete(name)))).then(() => self.clients.claim()));
});

// The cached copy a request is answered with, or null where it goes to the network.
function cachedKey(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.hash = '';
  // The page's address with a query (the time-lapse's copy of the page) is still the page.
  if (pageAddresses.has(url.origin + url.pathname)) return folder;
  return fileAddresses.has(url.href) ? url.href : null;
}

self.addEventListener('fetch', (event) => {
  const key = cachedKey(event.request);
  if (!key) return;
  event.respondWith(caches.open(cacheName).then((cache) => cache.match(key))
    .then((hit) => hit || fetch(event.request)));
});
