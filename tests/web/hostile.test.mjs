// The page against what a visitor may be sent or may open, in Debian's Chromium: a short
// link that unpacks to millions of codes, drawings far larger than the browser's storage,
// a deflate bomb, a link of a newer kind, and a browser that keeps nothing. Each opens
// what it can and says what it did; nothing replaces the visitor's own drawing unread,
// and nothing refused is left in storage.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { deflateRawSync } from 'node:zlib';

import {
  canvasPicture, chooseDrawingFile, chromiumOnBuild, firstDifference, missingTools, nativePictureOfDrawing, openPage,
  waitInPage,
} from './harness.mjs';
import { codesOfRunsLink, deflated, header, largeDrawing, shortLongLink, zerosDeflated } from './hostile_input.mjs';

const missing = missingTools();
if (missing) console.log(`# hostile input tests skipped: ${missing}`);

const right = [0, 77], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const desktop = {viewport: {width: 1400, height: 1100}};
describe('the page against hostile and huge input', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  const started = (page) => waitInPage(page, 'the drawing started, every code given',
    () => window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
      !KorvestanPage.givingCodes());
  const kept = async (page) => Buffer.from(await page.evaluate(() => KorvestanPage.keptDrawing()), 'latin1');
  const message = (page) => page.locator('#message').textContent();
  const storedKeys = (page) => page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('korvestan-drawing')).sort());
  const assertShowsDrawing = async (page, bytes, what) => {
    const difference = firstDifference(await canvasPicture(page), nativePictureOfDrawing(bytes).picture);
    assert.equal(difference, null, `${what}: ${difference}`);
  };

  test('a short link of 3.9 million codes plays and is kept; a plain visit after it draws on', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await context.newPage();
    await page.goto(chromium.server.url + shortLongLink);
    await started(page);
    const drawing = Buffer.concat([Buffer.from(header), codesOfRunsLink(shortLongLink)]);
    assert.ok(drawing.length > 3900000, `${drawing.length} bytes`);
    assert.deepEqual(await kept(page), drawing);
    await assertShowsDrawing(page, drawing, 'the link');
    await page.goto(chromium.server.url);
    await started(page);
    await page.keyboard.press('ArrowDown');
    await waitInPage(page, 'the key kept', (length) => KorvestanPage.keptDrawing().length === length, drawing.length + 2);
    assert.deepEqual(await kept(page), Buffer.concat([drawing, Buffer.from(down)]));
    await context.close();
  });

  test('a 4 MB drawing opened is kept and starts again on every visit', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    const drawing = largeDrawing(4 << 20);
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page, {name: 'four.korvestan',
      mimeType: 'application/octet-stream', buffer: drawing})]);
    await started(page);
    assert.deepEqual(await kept(page), drawing);
    await page.reload();
    await started(page);
    await assertShowsDrawing(page, drawing, 'the kept drawing');
    assert.equal(await page.title(), 'four.korvestan \u2014 KORVESTAN');
    await context.close();
  });

  test('drawings beyond the browser\'s storage open, not kept, and the drawing kept stays the visitor\'s', {timeout: 600000}, async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await page.keyboard.press('Digit4');
    await page.keyboard.press('ArrowRight');
    await started(page);
    const own = await kept(page);
    page.on('dialog', (dialog) => dialog.accept());
    const folder = mkdtempSync(join(tmpdir(), 'korvestan-large-'));
    after(() => rmSync(folder, {recursive: true, force: true}));
    for (const size of [6 << 20, 60 << 20]) {
      const drawing = largeDrawing(size);
      const name = `large-${size >> 20}.korvestan`;
      // Written out: the driver hands no more than 50 MB to the chooser itself.
      const path = join(folder, name);
      writeFileSync(path, drawing);
      // 60 MB take the page half a minute and more to replay, at its pace of some 1 million
      // keys a second.
      await Promise.all([page.waitForEvent('load', {timeout: 180000}), chooseDrawingFile(page, path)]);
      await page.waitForFunction(() => window.KorvestanPage && KorvestanPage.programWaits() && !KorvestanPage.givingCodes(),
        undefined, {timeout: 180000});
      assert.match(await message(page), new RegExp(`^${name.replace('.', '\\.')} is open but not kept in this browser`));
      assert.equal(await page.title(), `${name} \u2014 KORVESTAN`);
      // The page holds it whole, for Save drawing.
      assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing().length), drawing.length, name);
      assert.deepEqual(Buffer.from(await page.evaluate(() => KorvestanPage.keptDrawing().slice(-4000)), 'latin1'),
        drawing.subarray(-4000), name);
      await assertShowsDrawing(page, drawing, name);
      // A reload goes back to the visitor's own drawing, kept as it was.
      await page.reload();
      await started(page);
      assert.deepEqual(await kept(page), own, `after ${name}`);
    }
    await context.close();
  });

  test('a deflate bomb is stopped as it passes the limit, the renderer\'s memory bounded, and nothing kept', async () => {
    // 1.5 GB of zeros: about 2 million characters of link.
    const bomb = await zerosDeflated(1536);
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await page.keyboard.press('Digit2');
    await started(page);
    const own = await kept(page);
    const client = await chromium.browser.newBrowserCDPSession();
    const rendererPeak = async () => {
      const {processInfo} = await client.send('SystemInfo.getProcessInfo');
      const peaks = processInfo.filter((process) => process.type === 'renderer').map((process) => {
        try {
          return Number(/VmHWM:\s*(\d+) kB/.exec(readFileSync(`/proc/${process.id}/status`, 'utf8'))[1]) * 1024;
        } catch {
          return 0;
        }
      });
      return Math.max(0, ...peaks);
    };
    for (const prefix of ['#1.', '#2.']) {
      const fragment = prefix + bomb.toString('base64url');
      assert.ok(fragment.length > 1900000, `${fragment.length} characters`);
      const peakBefore = await rendererPeak();
      await page.evaluate((link) => { location.hash = link; location.reload(); }, fragment);
      await page.waitForEvent('load');
      await waitInPage(page, 'the refusal', () => /damaged and could not be read/.test(document.getElementById('message').textContent));
      assert.match(await message(page), /longer than/);
      const grown = await rendererPeak() - peakBefore;
      assert.ok(grown < 200 << 20, `${prefix}: the renderer's peak grew by ${(grown / 2 ** 20).toFixed(0)} MB`);
      await started(page);
      assert.deepEqual(await kept(page), own, `${prefix}: the visitor's drawing as it was`);
    }
    await context.close();
  });

  test('a link of a newer kind says so and is left in the address; a link too long to keep leaves nothing in storage', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await page.keyboard.press('Digit6');
    await started(page);
    const own = await kept(page);
    const storedBefore = await storedKeys(page);
    await page.goto(chromium.server.url + '#3.AAAA');
    await page.reload();
    await started(page);
    assert.match(await message(page), /a drawing of a newer kind \(3\) than this page reads \(2\): nothing was opened/);
    assert.equal(await page.evaluate(() => location.hash), '#3.AAAA');
    assert.deepEqual(await kept(page), own);
    assert.deepEqual(await storedKeys(page), storedBefore);
    // A link of 8 million codes, more than the browser's storage holds: it plays, not
    // kept, and no part of it is left in storage, nor after Start again.
    const runs = Buffer.alloc(31250 * 2, 255).map((byte, i) => (i % 2 ? 255 : 32));
    page.on('dialog', (dialog) => dialog.accept());
    await page.goto(chromium.server.url + '#2.' + deflateRawSync(runs).toString('base64url'));
    await page.reload();
    await started(page);
    assert.match(await message(page), /^The drawing of this link is open but not kept in this browser/);
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing().length), header.length + 8000000);
    assert.deepEqual(await storedKeys(page), storedBefore, 'nothing of the link in storage');
    await page.reload();
    await started(page);
    assert.deepEqual(await kept(page), own, 'the visitor\'s drawing after a reload');
    await Promise.all([page.waitForEvent('load'), page.click('#restart')]);
    await started(page);
    assert.deepEqual(await storedKeys(page), [], 'nothing at all after Start again');
    await context.close();
  });

  test('with storage off a link and a file open and can be drawn on, and the page says they are not kept', async () => {
    const context = await chromium.browser.newContext(desktop);
    // As Chromium behaves with cookies blocked: every touch of the storage is refused.
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {get() { throw new DOMException('The storage is off.', 'SecurityError'); }});
    });
    const codes = [51, ...times(30, right), ...times(20, down)];
    const runs = [];
    for (const code of codes) runs.push(code, 0);
    const link = '#2.' + (await deflated(Buffer.from(runs))).toString('base64url');
    const page = await context.newPage();
    await page.goto(chromium.server.url + link);
    await started(page);
    assert.match(await message(page), /^The drawing of this link is open but not kept in this browser/);
    const drawing = Buffer.concat([Buffer.from(header), Buffer.from(codes)]);
    await assertShowsDrawing(page, drawing, 'the link without storage');
    await page.keyboard.press('ArrowLeft');
    await waitInPage(page, 'the key taken', (length) => KorvestanPage.keptDrawing().length === length, drawing.length + 2);

    const file = Buffer.concat([Buffer.from(header), Buffer.from([50, ...times(40, down)])]);
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page, {name: 'sent.korvestan',
      mimeType: 'application/octet-stream', buffer: file})]);
    await started(page);
    assert.match(await message(page), /^sent\.korvestan is open but not kept in this browser/);
    await assertShowsDrawing(page, file, 'the file without storage');
    await context.close();
  });

  test('a kept drawing that cannot start says so, and Save drawing and Start again still work', async () => {
    const context = await chromium.browser.newContext({...desktop, acceptsDownloads: true});
    const page = await openPage(context, chromium.server.url);
    const drawing = largeDrawing(4 << 20);
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page, {name: 'kept.korvestan',
      mimeType: 'application/octet-stream', buffer: drawing})]);
    await started(page);
    // A browser that gives the page no more memory than it starts with.
    await context.addInitScript(() => {
      WebAssembly.Memory.prototype.grow = function () { throw new RangeError('no more memory here'); };
    });
    await page.reload();
    await waitInPage(page, 'the failed start', () => !document.getElementById('ended').hidden);
    assert.match(await page.locator('#loading').textContent(),
      /^The drawing here could not be started( \(.+\))?: Save drawing keeps it as a file, and Start again begins a new drawing\.$/);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-drawing')]);
    assert.ok(readFileSync(await download.path()).equals(drawing), 'Save drawing gives the kept drawing whole');
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'), page.click('#restart')]);
    await started(page);
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing()), header, 'a new drawing');
    await context.close();
  });
});
