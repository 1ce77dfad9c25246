// One tab of the page owns the kept drawing at a time: the one holding the browser's lock
// of that name (the Web Locks API), for as long as it is open. Another tab draws a
// drawing of its own, not kept, so that two tabs typing at the same instant never mix
// their keys in storage. A tab reloaded waits a moment for its former self to let go.
const lockName = 'korvestan-kept-drawing', letGoWait = 500;

// True once this tab owns the kept drawing; true also where the browser has no locks
// (an address that is not https), where the kept length's check alone tells another tab.
export function claimKeptDrawing() {
  if (!navigator.locks || !window.AbortSignal || !AbortSignal.timeout) return Promise.resolve(true);
  return new Promise((claimed) => {
    navigator.locks.request(lockName, {signal: AbortSignal.timeout(letGoWait)}, () => {
      claimed(true);
      // Held until the page goes.
      return new Promise(() => {});
    }).catch(() => claimed(false));
  });
}
