// The share link's codec: every drawing comes back from its link as it went in, links
// made elsewhere by the same rules read alike, and what is damaged or too long is
// refused, saying why.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deflateRawSync } from 'node:zlib';

import { codesOfLink, codesOfRuns, linkCodesLimit, linkFor, linkPrefixOf, linkVersionOf, runsOf }
  from '../../../platform/devices/page/script/link_codec.js';

const address = 'https://example.org/korvestan/';
const right = [0, 77], down = [0, 80];
const times = (n, codes) => Array.from({length: n}, () => codes).flat();
// A fixed pseudo-random sequence, so that no run is long.
const scattered = Array.from({length: 200000}, (_, i) => (i * 7919 + (i >> 3) * 31) % 251);

test('a drawing comes back from its link as it was', async () => {
  const drawings = [
    {what: 'no codes', codes: []},
    {what: 'one code', codes: [52]},
    {what: 'a run of exactly 256', codes: Array(256).fill(57)},
    {what: 'a run of 257, which takes two runs', codes: Array(257).fill(57)},
    {what: 'long runs of one arrow, as drawings are', codes: [52, ...times(700, right), ...times(300, down), 27]},
    {what: 'every byte value', codes: Array.from({length: 256}, (_, i) => i)},
    {what: 'codes with no runs', codes: scattered},
    {what: 'a million codes of one key', codes: Array(1000000).fill(32)},
  ];
  for (const {what, codes} of drawings) {
    const link = await linkFor(new Uint8Array(codes), address);
    assert.ok(link.startsWith(address + '#2.'), `${what}: ${link.slice(0, 60)}`);
    const fragment = link.slice(address.length);
    assert.match(fragment.slice(3), /^[A-Za-z0-9_-]*$/, `${what}: base64url, no padding`);
    assert.deepEqual([...await codesOfLink(fragment)], codes, what);
  }
  // Runs pack a drawing of long arrow runs far tighter than its codes.
  const arrows = await linkFor(new Uint8Array([52, ...times(4000, right)]), '');
  assert.ok(arrows.length < 60, `${arrows.length} characters`);
});

test('runs are a code and its count less one; codes of runs refuse an odd length and too many codes', () => {
  assert.deepEqual([...runsOf(new Uint8Array([5, 5, 5, 7]))], [5, 2, 7, 0]);
  assert.deepEqual([...codesOfRuns(new Uint8Array([5, 2, 7, 0]))], [5, 5, 5, 7]);
  assert.throws(() => codesOfRuns(new Uint8Array([77, 9, 80])), /a run is cut short/);
  const tooMany = new Uint8Array((linkCodesLimit / 256 + 1) * 2).map((_, i) => (i % 2 ? 255 : 32));
  assert.throws(() => codesOfRuns(tooMany), new RegExp(`longer than ${linkCodesLimit} codes`));
});

test('the first kind of link, the codes deflated as they are, still reads', async () => {
  const codes = [51, ...times(9, right)];
  const fragment = '#1.' + deflateRawSync(Buffer.from(codes)).toString('base64url');
  assert.deepEqual([...await codesOfLink(fragment)], codes);
});

test('only fragments of a known kind are drawings; a fragment tells its kind', () => {
  const cases = [['#2.abc', '#2.', 2], ['#1.abc', '#1.', 1], ['#2.', '#2.', 2], ['', undefined, 0], ['#', undefined, 0],
    ['#3.abc', undefined, 3], ['#about', undefined, 0], ['#20.abc', undefined, 20], ['#2abc', undefined, 0],
    ['#x.2.abc', undefined, 0]];
  for (const [fragment, prefix, version] of cases) {
    assert.equal(linkPrefixOf(fragment), prefix, fragment);
    assert.equal(linkVersionOf(fragment), version, fragment);
  }
});

test('a damaged or over-long link is refused, saying why', async () => {
  const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
  const refused = [
    {what: 'not deflate, first kind', fragment: '#1.not-deflate-at-all', why: /./},
    {what: 'not deflate', fragment: '#2.not-deflate-either', why: /./},
    {what: 'not base64', fragment: '#2.%%%', why: /./},
    {what: 'deflate cut short', fragment: '#2.' + base64url(deflateRawSync(Buffer.from(Array(5000).fill(1))).subarray(0, 8)),
      why: /./},
    {what: 'runs whose last one lost its count', fragment: '#2.' + base64url(deflateRawSync(Buffer.from([77, 9, 80]))),
      why: /a run is cut short/},
    {what: 'runs of more codes than the limit',
      fragment: '#2.' + base64url(deflateRawSync(Buffer.alloc((linkCodesLimit / 256 + 1) * 2, 255))),
      why: new RegExp(`longer than ${linkCodesLimit}`)},
    {what: 'plain codes past the limit', fragment: '#1.' + base64url(deflateRawSync(Buffer.alloc(linkCodesLimit + 1, 32))),
      why: new RegExp(`longer than ${linkCodesLimit}`)},
  ];
  for (const {what, fragment, why} of refused) await assert.rejects(codesOfLink(fragment), why, what);
});

