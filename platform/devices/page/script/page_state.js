// What the page's parts share: whether the program still takes keys, the page that a
// hidden time-lapse copy works for, and the figures that the tests and benchmarks read.

// The hidden copy of the page that makes a time-lapse of its owner's drawing holds its
// owner's KorvestanPage; every other page has none, and is itself.
export const owner = (() => {
  try {
    if (/[?&]time-lapse(&|$)/.test(location.search) && window.parent !== window) return window.parent.KorvestanPage;
  } catch {
    // Another site's frame: no owner, and the page is itself.
  }
  return null;
})();

// Until the program ends (or cannot start), it takes the keys.
export const session = {running: true};

export const stats = {presents: 0, firstPresentAt: 0, lastPresentAt: 0, keysQueued: 0, pointerReports: 0,
  codesKept: 0};
