// The keys: the screen takes them while it has the focus, all of them but Tab and
// Shift+Tab (which move the focus on) and the browser's own shortcuts; keys typed before
// the program waits are queued, in order, however many, and never dropped. The program
// translates them itself (page_keys.cpp); the page only decides at key-down which are
// the program's, so that such a key never scrolls the page or moves the focus.
import { session, stats } from './page_state.js';
import { wakeProgram } from './program_wait.js';

export const ctrlHeld = 1, altHeld = 2, metaHeld = 4, shiftHeld = 8;

// The named keys the program takes. The program tells them once it runs (from the one
// key table); until then the page keeps the same names, so that an arrow typed while
// the page loads is queued and never scrolls it.
export const earlyNamedKeys = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown',
  'Insert', 'Delete', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'Escape', 'Enter',
  'Backspace', 'Tab'];
let namedKeys = new Set(earlyNamedKeys);
export function setNamedKeys(names) { namedKeys = new Set(names.split(' ')); }
export function namedKeyList() { return Array.from(namedKeys); }

// The browser's own shortcuts, which stay the browser's on the screen too: reload, the
// address bar, find, print, full screen and the developer tools. Ctrl+F5 is the
// program's save.
export function browserShortcut(e) {
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) return true;
  if (!e.ctrlKey && !e.altKey && ['F5', 'F6', 'F11', 'F12'].includes(e.key)) return true;
  if (e.ctrlKey && !e.altKey) {
    if (['r', 'l', 'f', 'g', 'p'].includes(key)) return true;
    if (e.shiftKey && ['i', 'j', 'c', 'k'].includes(key)) return true;
  }
  return false;
}

// What the program takes, decided here because the page must keep a key from scrolling
// or moving the focus at once; the program translates it later.
export function programTakes(e) {
  if (e.metaKey || browserShortcut(e)) return false;
  if (namedKeys.has(e.key)) return !e.altKey || (e.ctrlKey && e.key === 'F5');
  if (e.ctrlKey && !e.altKey) return /^[A-Za-z]$/.test(e.key) || /^Key[A-Z]$/.test(e.code);
  if (e.altKey && !e.ctrlKey) return false;
  return Array.from(e.key).length === 1 && e.key >= ' ' && e.key !== '\x7f';
}

let keys = [];
let firstKey = 0;

export function queueKey(key, code, modifiers) {
  keys.push({key, code, modifiers});
  stats.keysQueued++;
  wakeProgram();
}

// The pointer held on the screen at pixel (x, y), in order among the keys (pointer.js).
export function queuePointer(x, y) {
  keys.push({pointer: {x, y}});
  stats.pointerReports++;
  wakeProgram();
}

export function onKeyDown(e) {
  if (!session.running || !programTakes(e)) return;
  e.preventDefault();
  queueKey(e.key, e.code, (e.ctrlKey ? ctrlHeld : 0) | (e.altKey ? altHeld : 0) | (e.metaKey ? metaHeld : 0) |
    (e.shiftKey ? shiftHeld : 0));
}

export function keyQueued() { return firstKey < keys.length; }

// The oldest key's name and code written for the program, and its modifiers; -1 when
// none waits, -2 when the pointer held comes first (peekPointer tells where).
export function peekKey(keyOut, keySize, codeOut, codeSize) {
  if (firstKey >= keys.length) return -1;
  const key = keys[firstKey];
  if (key.pointer) return -2;
  stringToUTF8(key.key, keyOut, keySize);
  stringToUTF8(key.code, codeOut, codeSize);
  return key.modifiers;
}

// Writes the pixel of the pointer that comes first, x then y, as two 32-bit numbers.
export function peekPointer(pixelOut) {
  const pixel = keys[firstKey].pointer;
  HEAP32[pixelOut >> 2] = pixel.x;
  HEAP32[(pixelOut >> 2) + 1] = pixel.y;
}

export function dropKey() {
  firstKey++;
  // Drop taken keys now and then rather than shifting the array for each.
  if (firstKey > 1024 && firstKey * 2 > keys.length) {
    keys = keys.slice(firstKey);
    firstKey = 0;
  }
}
