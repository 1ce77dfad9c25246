// What the tests of the page against hostile and huge input share, in every engine: a
// short link of millions of codes, large drawings, and deflate bombs.
import { createDeflateRaw, inflateRawSync } from 'node:zlib';

export const header = 'KORVESTAN drawing 1\n';
const right = [0, 77], down = [0, 80], left = [0, 75];
const times = (n, codes) => Array(n).fill(codes).flat();

// 70 characters that unpack to 3.9 million codes.
export const shortLongLink = '#2.7cIBDQAADAKgqK9h-1vACAzyAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAACA7Qo';
// The codes of a link of runs, as the page reads them.
export function codesOfRunsLink(fragment) {
  const runs = inflateRawSync(Buffer.from(fragment.slice(3), 'base64url'));
  const codes = [];
  for (let i = 0; i < runs.length; i += 2) for (let n = 0; n <= runs[i + 1]; n++) codes.push(runs[i]);
  return Buffer.from(codes);
}
// A drawing file of about `size` bytes: boxes in every colour, over and over, in whole keys.
const box = [...times(60, right), ...times(60, down), ...times(60, left)];
export const largeDrawingRound = [52, ...box, 50, ...box, 49, ...box, 56, ...box];
export const largeDrawingRounds = (size) => Math.floor((size - header.length) / largeDrawingRound.length);
export function largeDrawing(size) {
  return Buffer.concat([Buffer.from(header), ...Array(largeDrawingRounds(size)).fill(Buffer.from(largeDrawingRound))]);
}

// Bytes deflated (raw), as a link holds them.
export function deflated(bytes) {
  return new Promise((made) => {
    const deflate = createDeflateRaw({level: 9});
    const parts = [];
    deflate.on('data', (part) => parts.push(part));
    deflate.on('end', () => made(Buffer.concat(parts)));
    deflate.end(bytes);
  });
}

// So many megabytes of zeros deflated, made a megabyte at a time.
export function zerosDeflated(megabytes) {
  return new Promise((made) => {
    const deflate = createDeflateRaw({level: 9});
    const parts = [];
    deflate.on('data', (part) => parts.push(part));
    deflate.on('end', () => made(Buffer.concat(parts)));
    const zeros = Buffer.alloc(1 << 20);
    for (let i = 0; i < megabytes; i++) deflate.write(zeros);
    deflate.end();
  });
}
