// The share link's codec. The fragment: "2." and the codes as runs (a code, then how
// many times it comes, less one, to 256), deflated (raw) and in base64url (base64 with
// "-" and "_", which a link carries as they are); a drawing is mostly long runs of one
// arrow, which deflate alone packs less tightly. "1." and the codes deflated as they
// are is read too. Nothing of it reaches a server: browsers never send the fragment.
import { bytesOf, textOf } from './bytes.js';

export const linkPrefix = '#2.', plainLinkPrefix = '#1.', linkVersion = 2;
// The longest link the page offers, and the most codes a link may unpack to.
export const linkLimit = 8000, linkCodesLimit = 16 << 20;

// The prefix of a fragment that is a drawing's, or undefined.
export function linkPrefixOf(fragment) {
  return [linkPrefix, plainLinkPrefix].find((prefix) => fragment.startsWith(prefix));
}

// The kind a fragment says it is ("#3." says 3), or 0 where it says none.
export function linkVersionOf(fragment) {
  const version = /^#(\d{1,9})\./.exec(fragment);
  return version ? Number(version[1]) : 0;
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

// Codes from runs as they come, a piece at a time: stopped as soon as they pass the limit.
class RunReader {
  constructor(limit) {
    this.limit = limit;
    this.parts = [];
    this.total = 0;
    this.code = -1;  // a run's code whose count is in the next piece
  }

  add(piece) {
    let i = 0;
    const counts = [];
    if (this.code >= 0 && piece.length) {
      counts.push(this.code, piece[0]);
      this.code = -1;
      i = 1;
    }
    let size = counts.length ? counts[1] + 1 : 0;
    for (let j = i + 1; j < piece.length; j += 2) size += piece[j] + 1;
    if (this.total + size > this.limit) throw new Error('longer than ' + this.limit + ' codes');
    const codes = new Uint8Array(size);
    let at = 0;
    if (counts.length) {
      codes.fill(counts[0], 0, counts[1] + 1);
      at = counts[1] + 1;
    }
    for (; i + 1 < piece.length; i += 2) {
      codes.fill(piece[i], at, at + piece[i + 1] + 1);
      at += piece[i + 1] + 1;
    }
    if (i < piece.length) this.code = piece[i];
    this.parts.push(codes);
    this.total += size;
  }

  finish() {
    if (this.code >= 0) throw new Error('a run is cut short');
    return joined(this.parts, this.total);
  }
}

export function codesOfRuns(runs) {
  const reader = new RunReader(linkCodesLimit);
  reader.add(runs);
  return reader.finish();
}

// Plain bytes as they come, stopped as soon as they pass the limit.
class ByteReader {
  constructor(limit) {
    this.limit = limit;
    this.parts = [];
    this.total = 0;
  }

  add(piece) {
    if (this.total + piece.length > this.limit) throw new Error('longer than ' + this.limit + ' bytes');
    this.parts.push(piece);
    this.total += piece.length;
  }

  finish() { return joined(this.parts, this.total); }
}

function joined(parts, total) {
  if (parts.length === 1) return parts[0];
  const all = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    all.set(part, at);
    at += part.length;
  }
  return all;
}

export function base64url(bytes) {
  return btoa(textOf(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
export function fromBase64url(text) {
  return bytesOf(atob(text.replace(/-/g, '+').replace(/_/g, '/')));
}

// The bytes through a compression stream into `output` (a reader above), fed a small
// slice at a time, and only as the stream asks for more: a slice of deflate inflates to
// at most about a thousand times its size, so a bomb costs no more than a megabyte past
// the limit before it is stopped.
const sliceLength = 1024;
function streamBytes(bytes, transform, output) {
  let at = 0;
  const source = new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.slice(at, at + sliceLength));
      at += sliceLength;
    },
  }, {highWaterMark: 0});
  const reader = source.pipeThrough(transform).getReader();
  const next = () => reader.read().then((step) => {
    if (step.done) return output.finish();
    try {
      output.add(step.value);
    } catch (error) {
      reader.cancel().catch(() => {});
      throw error;
    }
    return next();
  });
  return next();
}

// The link to the page at `address` (without a fragment) that holds these codes.
export function linkFor(codeBytes, address) {
  return streamBytes(runsOf(codeBytes), new CompressionStream('deflate-raw'), new ByteReader(Infinity))
    .then((packed) => address + linkPrefix + base64url(packed));
}

// The codes of a drawing's fragment; rejected, saying why, where it is damaged or too long.
export function codesOfLink(fragment) {
  const prefix = linkPrefixOf(fragment);
  return Promise.resolve().then(() => streamBytes(fromBase64url(fragment.slice(prefix.length)),
    new DecompressionStream('deflate-raw'),
    prefix === linkPrefix ? new RunReader(linkCodesLimit) : new ByteReader(linkCodesLimit)));
}
