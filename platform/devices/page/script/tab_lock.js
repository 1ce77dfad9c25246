// One tab of the page owns the kept drawing at a time: the one holding the browser's lock
// of that name (the Web Locks API), for as long as it is open. Another tab draws a
// drawing of its own, not kept, so that two tabs typing at the same instant never mix
// their keys in storage. A tab reloaded waits a moment for its former self to let go.
// The lock is asked for as the script starts, so that the answer is there by the time
// the program is compiled and the start is chosen.
import { owner } from './page_state.js';

const lockName = 'korvestan-kept-drawing', letGoWait = 2000;

function claim() {
  // No locks (an address that is not https): the kept length's check alone tells another tab.
  if (owner || !navigator.locks || !window.AbortSignal || !AbortSignal.timeout) return Promise.resolve(true);
  return new Promise((claimed) => {
    navigator.locks.request(lockName, {signal: AbortSignal.timeout(letGoWait)}, () => {
      claimed(true);
      // Held until the page goes.
      return new Promise(() => {});
    }).catch(() => claimed(false));
  });
}
const claimed = location.protocol === 'file:' ? Promise.resolve(true) : claim();

// True once this tab owns the kept drawing.
export function claimKeptDrawing() { return claimed; }
