// After the first visit the page loads and draws with no network: its service worker
// (web/service_worker.js) caches the site. The worker fetches the site once more to
// cache it, so it is registered only once the start screen is drawn and the page's first
// paint is on the screen, since its work would hold up that paint (where the start
// screen comes first). The browser tells of the paint after it, with no timer.
import { owner } from './page_state.js';

function registerWorker() {
  navigator.serviceWorker.register('service-worker.js').catch((error) => {
    console.warn('korvestan: the page will not work offline: ' + error);
  });
}

export function registerWorkerOncePainted() {
  if (!('serviceWorker' in navigator) || location.protocol === 'file:' || owner) return;
  if (!window.PerformanceObserver || !(PerformanceObserver.supportedEntryTypes || []).includes('paint')) {
    registerWorker();
    return;
  }
  new PerformanceObserver((entries, observer) => {
    if (!entries.getEntriesByName('first-contentful-paint').length) return;
    observer.disconnect();
    registerWorker();
  }).observe({type: 'paint', buffered: true});
}
