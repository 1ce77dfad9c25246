// The share link's codec. The fragment: "2." and the codes as runs (a code, then how
// many times it comes, less one, to 256), deflated (raw) and in base64url (base64 with
// "-" and "_", which a link carries as they are); a drawing is mostly long runs of one
// arrow, which deflate alone packs less tightly. "1." and the codes deflated as they
// are is read too. Nothing of it reaches a server: browsers never send the fragment.
import { bytesOf, textOf } from './bytes.js';

export const linkPrefix = '#2.', plainLinkPrefix = '#1.';
// The longest link the page offers, and the most codes a link may unpack to.
export const linkLimit = 8000, linkCodesLimit = 16 << 20;

// The prefix of a fragment that is a drawing's, or undefined.
export function linkPrefixOf(fragment) {
  return [linkPrefix, plainLinkPrefix].find((prefix) => fragment.startsWith(prefix));
}

export function runsOf(codeBytes) {
  const runs = [];
  for (let i = 0; i < codeBytes.length;) {
    let count = 1;
    while (count < 256 && i + count < codeBytes.length && codeBytes[i + count] === codeBytes[i]) count++;
    runs.push(codeBytes[i], count - 1);
    i += count;
  }
  return new Uint8Array(runs);
}

export function codesOfRuns(runs) {
  if (runs.length % 2) throw new Error('a run is cut short');
  let total = 0;
  for (let i = 1; i < runs.length; i += 2) total += runs[i] + 1;
  if (total > linkCodesLimit) throw new Error('longer than ' + linkCodesLimit + ' codes');
  const codeBytes = new Uint8Array(total);
  let at = 0;
  for (let j = 0; j < runs.length; j += 2) {
    codeBytes.fill(runs[j], at, at + runs[j + 1] + 1);
    at += runs[j + 1] + 1;
  }
  return codeBytes;
}

export function base64url(bytes) {
  return btoa(textOf(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
export function fromBase64url(text) {
  return bytesOf(atob(text.replace(/-/g, '+').replace(/_/g, '/')));
}

// The bytes through a compression stream, stopped as soon as they pass `limit`.
function streamBytes(bytes, transform, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
  const parts = [];
  let total = 0;
  const next = () => reader.read().then((step) => {
    if (step.done) {
      const all = new Uint8Array(total);
      let at = 0;
      for (const part of parts) {
        all.set(part, at);
        at += part.length;
      }
      return all;
    }
    total += step.value.length;
    if (total > limit) {
      reader.cancel();
      throw new Error('longer than ' + limit + ' bytes');
    }
    parts.push(step.value);
    return next();
  });
  return next();
}

// The link to the page at `address` (without a fragment) that holds these codes.
export function linkFor(codeBytes, address) {
  return streamBytes(runsOf(codeBytes), new CompressionStream('deflate-raw'), Infinity)
    .then((packed) => address + linkPrefix + base64url(packed));
}

// The codes of a drawing's fragment; rejected, saying why, where it is damaged or too long.
export function codesOfLink(fragment) {
  const prefix = linkPrefixOf(fragment);
  return Promise.resolve()
    .then(() => streamBytes(fromBase64url(fragment.slice(prefix.length)), new DecompressionStream('deflate-raw'),
      linkCodesLimit))
    .then((bytes) => (prefix === linkPrefix ? codesOfRuns(bytes) : bytes));
}
