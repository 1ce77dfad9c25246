// The page's service worker: after the first visit the page loads and draws with no
// network. It caches this version's files, whose names (but the page's own) hold a
// hash of their content, as one cache; a new version is a new worker that caches all
// of its files before it takes over and then drops the old cache whole, so that a page
// never gets one version's script with another's wasm. The site's maker fills in the
// version and the files.
var version = 'VERSION';
var files = [/* FILES */];
var cacheName = 'korvestan-' + version;

self.addEventListener('install', function (event) {
  // From the host itself, never from the browser's HTTP cache, which may still hold the
  // page of the version before.
  var requests = files.map(function (file) { return new Request(file, {cache: 'reload'}); });
  event.waitUntil(caches.open(cacheName).then(function (cache) { return cache.addAll(requests); })
    .then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) { return name.indexOf('korvestan-') === 0 && name !== cacheName; })
      .map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The page's address with a query is still the page.
  var key = request.mode === 'navigate' ? new URL('./', self.location.href).href : request;
  event.respondWith(caches.open(cacheName).then(function (cache) {
    return cache.match(key, {ignoreSearch: request.mode === 'navigate'}).then(function (hit) {
      return hit || fetch(request);
    });
  }));
});
