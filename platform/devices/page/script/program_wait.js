// The program's wait for a key is a promise that the next key-down (or the next code
// of a drawing given back) resolves, so that an idle page runs nothing at all.
let wake = null;

export function wakeProgram() {
  if (!wake) return;
  const resume = wake;
  wake = null;
  resume();
}

// True while the program has taken every key and waits for the next.
export function programWaits() { return wake !== null; }

export function nextArrival() { return new Promise((resolve) => { wake = resolve; }); }

// The program has ended: nothing wakes it again.
export function stopWaiting() { wake = null; }
