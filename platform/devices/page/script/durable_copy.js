// A second copy of the kept drawing, in IndexedDB, committed with strict durability as
// each change comes (the changes made while a commit runs go together in the next): the
// browser's localStorage reaches the disk lazily, so a whole browser killed could lose
// many seconds of drawing; a strict IndexedDB commit is on the disk once it completes.
// The page's start reads both and goes on with the copy that holds more of the same
// drawing (of the same generation, kept_drawing.js). It is kept in parts, so that a key
// rewrites its last part only.
import { owner } from './page_state.js';

const dbName = 'korvestan', storeName = 'kept-drawing', lengthKey = 'length', durableGenerationKey = 'generation';
const durablePartLength = 16384;

let database = null;        // a promise of the open database, or of null without one
let latest = null;          // the kept text to write, its generation, and from where it changed
let latestGeneration = null;
let changedFrom = Infinity;
let writtenParts = 0;       // how many parts the copy now holds
let flushing = null;
// Nothing is written until the page has compared the copies at its start.
let compared = false;
// The length of the copy on the disk, for the tests.
export const durableCopy = {committed: -1};

function open() {
  if (database) return database;
  database = new Promise((opened) => {
    let request;
    try {
      request = indexedDB.open(dbName, 1);
    } catch {
      opened(null);
      return;
    }
    request.onupgradeneeded = () => { request.result.createObjectStore(storeName); };
    request.onsuccess = () => {
      // The site's data cleared (or a newer page's copy): this one lets go at once.
      request.result.onversionchange = () => { request.result.close(); };
      opened(request.result);
    };
    request.onerror = () => { opened(null); };
    request.onblocked = () => { opened(null); };
  });
  return database;
}

function read(db) {
  return new Promise((done) => {
    const transaction = db.transaction(storeName, 'readonly');
    const store = transaction.objectStore(storeName);
    const lengthRequest = store.get(lengthKey);
    const generationRequest = store.get(durableGenerationKey);
    const partsRequest = store.getAll(IDBKeyRange.bound(0, Infinity));
    transaction.oncomplete = () => {
      const length = Number(lengthRequest.result) || 0;
      const text = partsRequest.result.join('').slice(0, length);
      writtenParts = partsRequest.result.length;
      done(text.length === length ? {text, generation: generationRequest.result || null} : nothing);
    };
    transaction.onerror = () => { done(nothing); };
  });
}

// The copy on the disk, {text, generation} ('' and null where there is none, or no
// IndexedDB). Read once the start screen is shown: its opening would cost the start.
const nothing = {text: '', generation: null};
export function readDurableCopy() {
  if (owner || location.protocol === 'file:') return Promise.resolve(nothing);
  return open().then((db) => (db ? read(db) : nothing)).catch(() => nothing);
}

function flush() {
  if (!compared || flushing || latest === null) return;
  const text = latest, generation = latestGeneration, from = changedFrom;
  changedFrom = Infinity;
  flushing = open().then((db) => {
    if (!db) return;
    const parts = Math.ceil(text.length / durablePartLength);
    return new Promise((done) => {
      const transaction = db.transaction(storeName, 'readwrite', {durability: 'strict'});
      const store = transaction.objectStore(storeName);
      for (let i = Math.floor(Math.min(from, text.length) / durablePartLength); i < parts; i++)
        store.put(text.slice(i * durablePartLength, (i + 1) * durablePartLength), i);
      if (writtenParts > parts) store.delete(IDBKeyRange.bound(parts, writtenParts));
      store.put(text.length, lengthKey);
      store.put(generation, durableGenerationKey);
      transaction.oncomplete = () => {
        writtenParts = parts;
        durableCopy.committed = text.length;
        done();
      };
      transaction.onerror = transaction.onabort = () => { done(); };
    });
  }).catch(() => {}).then(() => {
    flushing = null;
    if (changedFrom !== Infinity) flush();
  });
}

// The copies are compared: the durable one follows the kept drawing from now on.
export function copiesCompared() {
  compared = true;
  flush();
}

// The kept text changed from `from` on (0 where it was replaced or dropped).
export function keptTextChanged(text, from, generation) {
  latest = text;
  if (generation !== latestGeneration) from = 0;
  latestGeneration = generation;
  changedFrom = Math.min(changedFrom, from);
  flush();
}
