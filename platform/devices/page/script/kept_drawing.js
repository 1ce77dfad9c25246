// The drawing kept in the browser's storage, so that a reload, a closed tab or a crash
// goes on with it: the drawing file's bytes, as text of one character a byte. Every key
// code the program takes reaches the page through the key journal (kept_journal.js);
// the kept text grows by it, and undo shortens it. It is
// kept in parts, so that a key adds to the last part only; the length, written last,
// says how much of them is the drawing.
import { keptTextChanged } from './durable_copy.js';
import { say } from './message.js';
import { owner } from './page_state.js';

export const drawingHeader = 'KORVESTAN drawing 1\n';
const storeKey = 'korvestan-drawing', partLength = 16384;
export const nameKey = 'korvestan-drawing-name';
// Which drawing the copies hold: new whenever the kept drawing is dropped (and so
// replaced), so that the durable copy (durable_copy.js) of another drawing is never
// taken for this one's.
const generationKey = 'korvestan-copy-generation';
// `owned` while this tab owns the kept drawing (tab_lock.js); null while the browser has
// not yet said, when what is written waits (`pending`) for its word.
export const kept = {text: drawingHeader, stored: 0, keeping: true, owned: true};
const pending = {from: Infinity, drop: false};
const anotherTab = 'Another tab of this page keeps its drawing: this one is not kept. Save drawing keeps it.';

// Why a drawing opened here is not kept.
export function notKeptReason() {
  return kept.owned ? 'its storage is off, or too full for it' : 'another tab of this page keeps its drawing';
}

// Until the browser says whether this tab owns the kept drawing, writes wait: the program
// starts meanwhile, on the drawing as storage holds it.
export function awaitOwnership() { kept.owned = null; }
// This tab owns the kept drawing: what waited is written.
export function ownKeptDrawing() {
  kept.owned = true;
  const from = pending.from, drop = pending.drop;
  pending.from = Infinity;
  pending.drop = false;
  if (drop) dropKept();
  if (from !== Infinity) writeKept(drop ? 0 : from);
}
// This tab does not own the kept drawing: it writes nothing there, and drops nothing.
export function leaveKeptToAnotherTab() {
  kept.owned = false;
  pending.from = Infinity;
  pending.drop = false;
  stopKeeping(anotherTab);
}

export function storage() {
  try {
    return window.localStorage || null;
  } catch {
    return null;
  }
}
function storedLength(store) { return parseInt(store.getItem(storeKey), 10) || 0; }

// The kept drawing's generation as storage holds it, or null (none yet, or lost with the
// rest of what storage had not yet put on the disk when the browser was killed).
export function storedGeneration() {
  const store = storage();
  return store && store.getItem(generationKey);
}
// The generation of the drawing kept from now on: `generation`, or a new one.
export function keepGeneration(generation) {
  const store = storage();
  if (!store || !kept.owned) return;
  if (generation) setGeneration(store, generation);
  else newGeneration(store);
}
function newGeneration(store) { setGeneration(store, Date.now().toString(36) + Math.random().toString(36).slice(2)); }
function setGeneration(store, generation) {
  kept.generation = generation;
  try {
    store.setItem(generationKey, kept.generation);
  } catch {
    // Without room for it the durable copy is of no drawing kept here.
    kept.generation = null;
  }
}

export function loadKept() {
  const store = storage();
  if (!store) return '';
  const length = storedLength(store);
  let text = '';
  for (let i = 0; i * partLength < length; i++) text += store.getItem(storeKey + '-' + i) || '';
  return text.slice(0, length);
}

export function stopKeeping(why) {
  kept.keeping = false;
  say(why);
}

// Writes the kept text from `from` on; false (and keeping stops, saying why) where it fails.
export function writeKept(from) {
  if (!kept.keeping || kept.owned === false || owner) return false;
  if (kept.owned === null) {
    pending.from = Math.min(pending.from, from);
    return true;
  }
  const store = storage();
  if (!store) {
    stopKeeping('This browser keeps nothing for the page: the drawing is lost when the page closes. Save drawing keeps it.');
    return false;
  }
  if (storedLength(store) !== kept.stored) {
    // Another tab draws too (where the browser has no locks): its drawing is the one kept,
    // and neither loses keys to the other.
    stopKeeping(anotherTab);
    return false;
  }
  try {
    for (let i = Math.floor(from / partLength); i * partLength < kept.text.length; i++)
      store.setItem(storeKey + '-' + i, kept.text.slice(i * partLength, (i + 1) * partLength));
    store.setItem(storeKey, String(kept.text.length));
    kept.stored = kept.text.length;
    keptTextChanged(kept.text, from, kept.generation);
    return true;
  } catch {
    stopKeeping('The browser has no more room to keep this drawing. Save drawing keeps it.');
    return false;
  }
}

// The kept text shortened to `length` (undo): its last part written again, the length,
// and the parts past it gone.
export function shortenKept(length) {
  if (length >= kept.text.length) return;
  const parts = Math.ceil(kept.text.length / partLength);
  kept.text = kept.text.slice(0, length);
  if (kept.owned === null) {
    // Written whole once this tab owns it; the parts past its length then say nothing.
    writeKept(0);
    return;
  }
  if (!writeKept(Math.max(0, length - 1))) return;
  const store = storage();
  for (let i = Math.max(1, Math.ceil(length / partLength)); i < parts; i++) store.removeItem(storeKey + '-' + i);
}

// Every part goes, also those a write that ran out of room left past the length.
export function dropKept() {
  const store = storage();
  if (!store || kept.owned === false) return;
  if (kept.owned === null) {
    pending.drop = true;
    pending.from = Infinity;
    kept.stored = 0;
    return;
  }
  store.removeItem(nameKey);
  const length = storedLength(store);
  for (let i = 0; i * partLength < length || store.getItem(storeKey + '-' + i) !== null; i++)
    store.removeItem(storeKey + '-' + i);
  store.removeItem(storeKey);
  kept.stored = 0;
  newGeneration(store);
  keptTextChanged('', 0, kept.generation);
}

// Puts `text` in place of the kept drawing, with the name of the file it came from if
// any, or leaves the kept one as it was.
export function replaceKept(text, name) {
  const store = storage();
  if (!store || kept.owned !== true) return false;
  const before = loadKept();
  dropKept();
  kept.text = text;
  kept.keeping = true;
  if (writeKept(0)) {
    try {
      if (name) store.setItem(nameKey, name);
    } catch {
      // The drawing is kept; its name is only for the title.
    }
    return true;
  }
  dropKept();
  kept.text = before;
  kept.keeping = true;
  writeKept(0);
  return false;
}

export function drawingHasCodes() { return kept.text.length > drawingHeader.length; }
