// The page as an app, in Debian's Chromium: the drawing kept across reloads, drawings
// as files shared with the native program both ways, the share link, a careful host's
// Content-Security-Policy, the page opened from disk, its loading, and axe-core's checks.
import assert from 'node:assert/strict';
import { appendFileSync, cpSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { deflateRawSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import {
  canvasPicture, chooseDrawingFile, chromiumOnBuild, decodePng, firstDifference, missingTools, nativeDrawing,
  nativePictureOfDrawing, nativeTimeLapse, offscreenPicture, openPage, site, storedDrawing, waitInPage, webBuild,
} from './harness.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const missing = missingTools();
if (missing) console.log(`# app tests skipped: ${missing}`);

const right = [0, 77], left = [0, 75], up = [0, 72], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;
const header = 'KORVESTAN drawing 1\n';
const phone = {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const desktop = {viewport: {width: 1400, height: 1100}};
const readmeCodes = [...readFileSync(new URL('../../docs/drawing.keys', import.meta.url))];

// The codes that follow the header of a drawing file's bytes.
const codesOf = (bytes) => {
  assert.equal(Buffer.from(bytes).subarray(0, header.length).toString('latin1'), header);
  return [...Buffer.from(bytes).subarray(header.length)];
};
// What the codes of several sessions draw fed at once: every session's Esc but the last left out.
const allSessions = (codes) => [...codes.filter((code, i) => code !== esc || i === codes.length - 1)];

describe('the page as an app', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  const waiting = (page) => waitInPage(page, 'the program to wait for a key, every code given',
    () => KorvestanPage.programWaits() && !KorvestanPage.givingCodes());
  const ended = (page) => waitInPage(page, 'the program to end', () => !document.getElementById('ended').hidden);
  const reopened = (page) => waitInPage(page, 'the first frame again',
    () => window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
      !KorvestanPage.givingCodes());
  const kept = async (page) => [...Buffer.from(await page.evaluate(() => KorvestanPage.keptDrawing()), 'latin1')];
  const press = async (page, keys) => { for (const key of keys) await page.keyboard.press(key); };
  const assertShows = async (page, codes, what) => {
    const difference = firstDifference(await canvasPicture(page), offscreenPicture(codes));
    assert.equal(difference, null, `${what}: ${difference}`);
  };

  test('a reload, and a new visit after Esc, show the drawing as it was left, and drawing goes on', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await press(page, ['Digit4', ...Array(20).fill('ArrowRight'), ...Array(10).fill('ArrowDown')]);
    await waiting(page);
    await page.reload();
    await reopened(page);
    await assertShows(page, [52, ...times(20, right), ...times(10, down), esc], 'after the reload');
    await press(page, ['Digit2', ...Array(15).fill('ArrowLeft'), 'Escape']);
    await ended(page);
    // A closed tab and a new visit: the next session goes on after the first one's Esc.
    await page.close();
    const again = await context.newPage();
    await again.goto(chromium.server.url);
    await reopened(again);
    await press(again, [...Array(12).fill('ArrowUp'), 'Digit9', 'ArrowRight']);
    await waiting(again);
    const codes = [52, ...times(20, right), ...times(10, down), 50, ...times(15, left), esc, ...times(12, up), 57,
      ...right];
    assert.deepEqual(codesOf(await kept(again)), codes, 'every code taken, sessions and all');
    await assertShows(again, allSessions([...codes, esc]), 'the second session');
    // The native program opens the kept drawing to the same picture.
    const native = nativePictureOfDrawing(Buffer.from(await kept(again)));
    assert.equal(firstDifference(native.picture, await canvasPicture(again)), null, 'the native program agrees');
    await context.close();
  });

  test('two tabs never mix their keys in the kept drawing: the second one says it is not kept', async () => {
    const context = await chromium.browser.newContext(desktop);
    const first = await openPage(context, chromium.server.url);
    const second = await openPage(context, chromium.server.url);
    await first.bringToFront();
    await press(first, ['Digit4', ...Array(5).fill('ArrowRight')]);
    await waiting(first);
    await second.bringToFront();
    await press(second, ['Digit2', ...Array(5).fill('ArrowDown')]);
    await waiting(second);
    await waitInPage(second, 'the note', () => /Another tab of this page keeps its drawing: this one is not kept/.test(
      document.getElementById('message').textContent));
    const stored = await first.evaluate(() => {
      const length = Number(localStorage.getItem('korvestan-drawing'));
      return [...localStorage.getItem('korvestan-drawing-0').slice(0, length)].map((c) => c.charCodeAt(0));
    });
    assert.deepEqual(stored.slice(20), [52, ...times(5, right)], 'the first tab\'s drawing alone');
    // The second tab's drawing is still whole in the page, for Save drawing.
    assert.deepEqual(codesOf(await kept(second)), [50, ...times(5, down)]);
    await context.close();
  });

  test('two tabs typing at the same instant never mix: one owns the kept drawing, the other says it is not kept', async () => {
    const context = await chromium.browser.newContext(desktop);
    const first = await openPage(context, chromium.server.url);
    const second = await openPage(context, chromium.server.url);
    await waitInPage(second, 'the note', () => /Another tab of this page keeps its drawing/.test(
      document.getElementById('message').textContent));
    assert.equal(await first.locator('#message').textContent(), '', 'the first tab keeps its drawing, and says nothing');
    // Keys far past a storage part (16,384 characters), both tabs at once.
    const rounds = 100, perRound = 90;
    for (let round = 0; round < rounds; round++) {
      const keys = Array(perRound).fill(round % 2 ? 'ArrowLeft' : 'ArrowRight');
      await Promise.all([first, second].map((page) => page.evaluate((names) => {
        const screen = document.getElementById('screen');
        for (const key of names) screen.dispatchEvent(new KeyboardEvent('keydown', {key, code: key, bubbles: true, cancelable: true}));
      }, keys)));
    }
    await waiting(first);
    await waiting(second);
    const codes = Array.from({length: rounds}, (_, round) => times(perRound, round % 2 ? left : right)).flat();
    assert.deepEqual(codesOf(await kept(first)), codes);
    assert.deepEqual(codesOf(await kept(second)), codes, 'the second tab\'s own, whole, for Save drawing');
    const stored = await first.evaluate(storedDrawing);
    assert.deepEqual(stored.slice(20), codes, 'kept: the first tab\'s drawing alone, every key once');
    // Once the first tab is closed, the next page opened owns the kept drawing.
    await first.close();
    await second.close();
    const next = await openPage(context, chromium.server.url);
    await waiting(next);
    assert.equal(await next.locator('#message').textContent(), '');
    await context.close();
  });

  test('Save drawing gives the drawing file the native program opens; the page opens the native program\'s', async () => {
    const context = await chromium.browser.newContext({...desktop, acceptsDownloads: true});
    const page = await openPage(context, chromium.server.url);
    await press(page, ['Digit3', ...Array(25).fill('ArrowLeft'), ...Array(8).fill('ArrowUp'), 'Shift+Digit8',
      ...Array(5).fill('ArrowRight')]);
    await waiting(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-drawing')]);
    assert.match(download.suggestedFilename(), /^korvestan-\d{3}\.korvestan$/);
    assert.equal(await page.locator('#message').textContent(),
      `Saved the drawing as ${download.suggestedFilename()} among your downloads.`);
    const saved = readFileSync(await download.path());
    assert.deepEqual([...saved], await kept(page));
    const native = nativePictureOfDrawing(saved);
    assert.equal(firstDifference(native.picture, await canvasPicture(page)), null, 'page to native');

    // Two native sessions, the second going on after the first's Esc, and a key cut in
    // half by a crash at the end, opened by the page.
    const first = nativeDrawing([54, ...times(30, down), esc]);
    const both = nativeDrawing([...times(12, right), 49, ...times(3, up), esc], first);
    const cut = Buffer.concat([both, Buffer.from([0])]);
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'),
      chooseDrawingFile(page, {name: 'native.korvestan', mimeType: 'application/octet-stream', buffer: cut})]);
    await reopened(page);
    assert.deepEqual(await kept(page), [...both], 'the file kept as it is, but for the half key');
    assert.equal(await page.title(), 'native.korvestan \u2014 KORVESTAN', 'the drawing\'s name in the title');
    const nativeView = nativePictureOfDrawing(cut);
    assert.equal(firstDifference(await canvasPicture(page), nativeView.picture), null, 'native to page');
    await press(page, ['ArrowDown']);
    await waiting(page);
    assert.deepEqual(await kept(page), [...both, ...down], 'drawing goes on after the native sessions');
    await context.close();
  });

  test('a dropped drawing opens; what is not a drawing is refused with a message, and nothing kept is lost', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await press(page, ['Digit5', ...Array(10).fill('ArrowRight')]);
    await waiting(page);
    const before = await kept(page);
    const drop = (name, bytes) => page.evaluate(([fileName, content]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], fileName));
      document.getElementById('about').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
        cancelable: true}));
    }, [name, [...bytes]]);
    const png = readFileSync(join(site, 'korvestan-32.png'));
    const refusals = [
      {name: 'picture.png', bytes: png, says: /^picture\.png is not a drawing: nothing was opened/},
      {name: 'notes.txt', bytes: Buffer.from('KORVESTAN drawing\nnot quite\n'), says: /^notes\.txt is not a drawing/},
      {name: 'empty.korvestan', bytes: Buffer.alloc(0), says: /^empty\.korvestan is not a drawing/},
      {name: 'later.korvestan', bytes: Buffer.from('KORVESTAN drawing 2\n4MMM'),
        says: /^later\.korvestan is a drawing of a newer format \(version 2\)/},
    ];
    for (const c of refusals) {
      await drop(c.name, c.bytes);
      await waitInPage(page, `the refusal of ${c.name}`, (name) => document.getElementById('message').textContent
        .startsWith(name), c.name);
      assert.match(await page.locator('#message').textContent(), c.says);
      assert.deepEqual(await kept(page), before, `${c.name}: the kept drawing as it was`);
    }
    await page.reload();
    await reopened(page);
    assert.deepEqual(await kept(page), before, 'kept in storage as it was');

    const other = Buffer.from(header + String.fromCharCode(50, ...times(40, down)), 'latin1');
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'), drop('odd\x1b[2Jname.korvestan', other)]);
    await reopened(page);
    await assertShows(page, [50, ...times(40, down), esc], 'the dropped drawing');
    assert.equal(await page.title(), 'odd\\x1b[2Jname.korvestan \u2014 KORVESTAN', 'a control code in the name shown as such');
    await context.close();
  });

  test('Share link holds the drawing in its fragment; opened in a fresh browser it plays and goes on as a kept drawing', async () => {
    const context = await chromium.browser.newContext(desktop);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const page = await openPage(context, chromium.server.url);
    // The browser looks over every field of a page as it loads: the page has none until one is used.
    assert.equal(await page.locator('input, select, textarea').count(), 0, 'no field as the page loads');
    page.on('dialog', (dialog) => dialog.accept());
    // The README's drawing, opened as a file.
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page,
      {name: 'readme.korvestan', mimeType: 'application/octet-stream', buffer: Buffer.from([...Buffer.from(header), ...readmeCodes])})]);
    await reopened(page);
    await page.click('#share');
    await waitInPage(page, 'the link', () => document.getElementById('link')?.value.includes('#'));
    const link = await page.inputValue('#link');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'link');
    assert.equal(await page.evaluate(() => {
      const field = document.getElementById('link');
      return field.selectionEnd - field.selectionStart;
    }), link.length, 'shown selected');
    assert.equal(await page.getByLabel('Link to this drawing').inputValue(), link);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link, 'copied');
    const fragment = link.slice(link.indexOf('#'));
    console.log(`# the README's drawing (${readmeCodes.length} codes) as a link: ${fragment.length} characters in the fragment`);
    assert.ok(fragment.length <= 140, `${fragment.length} characters`);

    const fresh = await chromium.browser.newContext(desktop);
    const requests = [];
    fresh.on('request', (request) => requests.push(request.url()));
    const shared = await fresh.newPage();
    await shared.goto(link);
    await waitInPage(shared, 'the drawing to play', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    // It plays over a good few frames, then waits for the visitor's keys.
    await reopened(shared);
    assert.ok(await shared.evaluate(() => KorvestanPage.stats.presents) > 10, 'played, not shown at once');
    await assertShows(shared, allSessions([...readmeCodes, esc]), 'the shared drawing');
    assert.equal(await shared.evaluate(() => location.hash), '', 'the link is spent');
    assert.ok(requests.every((url) => !url.includes('#') && !url.includes(fragment.slice(3, 20))), 'nothing of it sent');
    await press(shared, ['ArrowDown', 'ArrowDown']);
    await waiting(shared);
    assert.deepEqual(codesOf(await kept(shared)), [...readmeCodes, ...down, ...down], 'kept as the visitor\'s own');
    await shared.reload();
    await reopened(shared);
    await assertShows(shared, allSessions([...readmeCodes, ...down, ...down, esc]), 'after a reload');

    // A drawing too long for a link: the page says so and offers Save drawing.
    let seed = 7;
    const noise = Array.from({length: 12000}, () => { seed = (seed * 1103515245 + 12345) % 2147483648; return 33 + seed % 90; });
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page,
      {name: 'long.korvestan', mimeType: 'application/octet-stream', buffer: Buffer.from([...Buffer.from(header), ...noise])})]);
    await reopened(page);
    await page.click('#share');
    await waitInPage(page, 'the note', () => /too long for a link/.test(document.getElementById('message').textContent));
    assert.equal(await page.locator('#link-row').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'save-drawing');
    await fresh.close();
    await context.close();
  });

  test('a damaged link is refused with a message, and the drawing kept is left as it was; a plain one opens', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await press(page, ['Digit6', ...Array(7).fill('ArrowUp')]);
    await waiting(page);
    const before = await kept(page);
    const base64url = (bytes) => Buffer.from(bytes).toString('base64url');
    const damaged = ['#1.not-deflate-at-all', '#2.not-deflate-either',
      // Runs whose last one has lost its count.
      `#2.${base64url(deflateRawSync(Buffer.from([77, 9, 80])))}`];
    for (const fragment of damaged) {
      await page.goto(chromium.server.url + fragment);
      await page.reload();
      await reopened(page);
      assert.match(await page.locator('#message').textContent(), /damaged and could not be read/, fragment);
      assert.deepEqual(await kept(page), before, fragment);
      await assertShows(page, [54, ...times(7, up), esc], `the kept drawing after ${fragment}`);
    }
    // A link of the first kind, the codes deflated as they are, still opens.
    const fresh = await chromium.browser.newContext(desktop);
    const plain = await fresh.newPage();
    await plain.goto(chromium.server.url + `#1.${base64url(deflateRawSync(Buffer.from([51, ...times(9, right)])))}`);
    await reopened(plain);
    await assertShows(plain, [51, ...times(9, right), esc], 'a plain link');
    await fresh.close();
    await context.close();
  });

  test('under a careful host\'s Content-Security-Policy it reports no violation and looks the same', async () => {
    const shots = [];
    for (const path of ['', 'careful/']) {
      const context = await chromium.browser.newContext(phone);
      await context.addInitScript(() => {
        window.violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
      });
      const page = await openPage(context, chromium.server.url + path, {viewport: phone.viewport});
      await page.locator('#screen').focus();
      await page.keyboard.press('Digit4');
      await page.keyboard.press('ArrowRight');
      await waiting(page);
      shots.push(decodePng(await page.screenshot()));
      // The time-lapse's hidden page and its encoder, and the worker, are the site's own too.
      await page.click('#drawing-toggle');
      await page.click('#save-time-lapse');
      await waitInPage(page, 'the time-lapse', () => /Saved the time-lapse/.test(document.getElementById('message').textContent));
      await waitInPage(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
      assert.deepEqual(await page.evaluate(() => window.violations), [], path || 'plain');
      await context.close();
    }
    assert.equal(firstDifference(shots[0], shots[1]), null, 'the same under the policy');
  });

  test('opened from disk it says that it must be served over HTTP, and how', async () => {
    const page = await chromium.browser.newPage();
    await page.goto('file://' + join(site, 'index.html'));
    await waitInPage(page, 'the note', () => /served over HTTP/.test(document.getElementById('loading').textContent));
    assert.match(await page.locator('#loading').innerText(), /python3 -m http\.server.*make web-run/);
    assert.equal(await page.locator('#loading').isVisible(), true);
    // No button acts, and each says why.
    const buttons = await page.evaluate(() => [...document.querySelectorAll('button')].map((button) => ({
      name: button.textContent.trim(), disabled: button.disabled,
      why: document.getElementById(button.getAttribute('aria-describedby'))?.textContent || ''})));
    assert.ok(buttons.length >= 8, `${buttons.length} buttons`);
    for (const button of buttons) {
      assert.equal(button.disabled, true, `${button.name} disabled`);
      assert.match(button.why, /must be served over HTTP/, `${button.name} says why`);
    }
    await page.close();
  });

  test('loads without a layout shift on a phone, says Loading until the start screen, and says why a load failed', async () => {
    const context = await chromium.browser.newContext(phone);
    await context.addInitScript(() => {
      window.shifts = [];
      new PerformanceObserver((list) => { for (const entry of list.getEntries()) window.shifts.push(entry.value); })
        .observe({type: 'layout-shift', buffered: true});
    });
    const page = await openPage(context, chromium.server.url, {viewport: phone.viewport});
    assert.equal(await page.locator('#loading').isVisible(), false);
    // Two frames after the start screen, for any late shift to be seen.
    await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
    assert.deepEqual(await page.evaluate(() => window.shifts), [], 'no layout shift');
    await context.close();

    // A host whose policy forgets to allow the program's compiling.
    const broken = await chromium.browser.newContext(desktop);
    const failed = await broken.newPage();
    await failed.goto(chromium.server.url + 'without-wasm/');
    await waitInPage(failed, 'the reason', () => /could not be loaded/.test(document.getElementById('loading').textContent));
    assert.equal(await failed.locator('#loading').isVisible(), true);
    await broken.close();

    // A program that stops on its way to the start screen (here a canvas that refuses
    // its pixels), whichever way it was started.
    const refusing = await chromium.browser.newContext(desktop);
    await refusing.addInitScript(() => {
      CanvasRenderingContext2D.prototype.putImageData = () => { throw new Error('the canvas refuses its pixels'); };
    });
    const stopped = await refusing.newPage();
    await stopped.goto(chromium.server.url);
    await waitInPage(stopped, 'the reason', () =>
      /could not be loaded: .*the canvas refuses its pixels/.test(document.getElementById('loading').textContent));
    await refusing.close();
  });

  test('installable: a manifest with the build\'s icons, and after the first visit it loads and draws offline', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    const manifestUrl = await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
    const manifest = await (await page.request.get(manifestUrl)).json();
    assert.equal(manifest.display, 'standalone');
    assert.ok(manifest.name && manifest.short_name && manifest.theme_color && manifest.background_color);
    for (const [size, purpose] of [[192, 'any'], [512, 'any'], [512, 'maskable']]) {
      const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}` && i.purpose === purpose);
      assert.ok(icon, `a ${purpose} icon of ${size}`);
      const picture = decodePng(await (await page.request.get(new URL(icon.src, manifestUrl).href)).body());
      assert.deepEqual([picture.width, picture.height], [size, size], icon.src);
    }
    await press(page, ['Digit8', ...Array(30).fill('ArrowUp')]);
    await waiting(page);
    // The worker has cached this version's files, as one cache, and controls the page.
    await waitInPage(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
    const caches = await page.evaluate(async () => {
      const names = await caches.keys();
      return Promise.all(names.map(async (name) => [name, (await (await caches.open(name)).keys()).length]));
    });
    assert.equal(caches.length, 1, JSON.stringify(caches));
    assert.equal(caches[0][1], readdirSync(site).length, 'the site\'s files and its address, the worker aside');
    await context.setOffline(true);
    await page.reload();
    await reopened(page);
    await assertShows(page, [56, ...times(30, up), esc], 'offline');
    await press(page, ['ArrowLeft']);
    await waiting(page);
    await assertShows(page, [56, ...times(30, up), ...left, esc], 'drawing on offline');
    await context.close();
  });

  test('the worker answers only for the site: a licence is its own text, offline too, and a missing page the host\'s 404', async () => {
    const context = await chromium.browser.newContext(desktop);
    const page = await openPage(context, chromium.server.url);
    await waitInPage(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
    const licence = readFileSync(join(site, 'LICENSE.txt'), 'utf8');
    for (const name of ['LICENSE.txt', 'FONT-LICENSES.txt', 'TRIP.CHR.txt']) {
      const response = await page.goto(chromium.server.url + name);
      assert.equal(response.status(), 200, name);
      assert.equal(response.fromServiceWorker(), true, `${name} from the worker's cache`);
      assert.equal(await page.evaluate(() => window.KorvestanPage), undefined, `${name} is no page of the program`);
      assert.equal(await response.text(), readFileSync(join(site, name), 'utf8'), name);
    }
    for (const path of ['no-such-page', 'no-such-folder/', 'index.html/more', 'LICENSE.txt.old']) {
      const response = await page.goto(chromium.server.url + path);
      assert.equal(response.status(), 404, path);
      assert.equal(response.fromServiceWorker(), false, `${path} goes to the host`);
    }
    // The page itself, at the folder's address, by its own name, and with a query.
    for (const path of ['', 'index.html', '?from=somewhere']) {
      const response = await page.goto(chromium.server.url + path);
      assert.equal(response.fromServiceWorker(), true, `the page at "${path}"`);
      await waitInPage(page, 'its first frame', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    }
    await context.setOffline(true);
    const offline = await page.goto(chromium.server.url + 'LICENSE.txt');
    assert.equal(await offline.text(), licence, 'the licence offline');
    await context.close();
  });

  test('Save time-lapse downloads the same GIF as the native program\'s time-lapse, ending in the picture', async () => {
    const context = await chromium.browser.newContext({...desktop, acceptsDownloads: true});
    const page = await openPage(context, chromium.server.url);
    await press(page, ['Digit4', ...Array(40).fill('ArrowRight'), 'Digit2', ...Array(30).fill('ArrowDown'), 'Digit0',
      ...Array(20).fill('ArrowLeft'), 'Digit7', 'Digit7']);
    await waiting(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-time-lapse')]);
    assert.match(download.suggestedFilename(), /^korvestan-\d{3}\.gif$/);
    assert.equal(await page.locator('#message').textContent(),
      `Saved the time-lapse as ${download.suggestedFilename()} among your downloads.`);
    assert.equal(await page.locator('iframe').count(), 0, 'the hidden maker is gone');
    const { GifReader } = createRequire(import.meta.url)('omggif');
    const frames = (bytes) => {
      const gif = new GifReader(bytes);
      const rgba = Buffer.alloc(640 * 480 * 4);
      return {gif, frames: Array.from({length: gif.numFrames()}, (_, i) => {
        gif.decodeAndBlitFrameRGBA(i, rgba);
        const {x, y, width, height, delay} = gif.frameInfo(i);
        return {x, y, width, height, delay, picture: Buffer.from(rgba)};
      })};
    };
    const ours = frames(readFileSync(await download.path()));
    const native = frames(nativeTimeLapse(Buffer.from(await kept(page))));
    assert.deepEqual([ours.gif.width, ours.gif.height, ours.gif.loopCount()], [640, 480, 0], 'the screen, looping for ever');
    assert.deepEqual(ours.frames.map(({picture, ...rest}) => rest), native.frames.map(({picture, ...rest}) => rest),
      'the same frames at the same places and pace');
    ours.frames.forEach((frame, i) => assert.ok(frame.picture.equals(native.frames[i].picture), `frame ${i} alike`));
    assert.ok(ours.frames.length > 20 && ours.frames.slice(1).every((f) => f.width * f.height < 640 * 480 / 4),
      'each frame the area that changed');
    const difference = firstDifference({width: 640, height: 480, rgba: ours.frames.at(-1).picture}, await canvasPicture(page));
    assert.equal(difference, null, `the last frame is the picture: ${difference}`);
    await context.close();
  });

  test('a long drawing\'s time-lapse is made in slices, a bar showing how far it is, and matches the native one', async () => {
    const context = await chromium.browser.newContext({...desktop, acceptsDownloads: true});
    // Every value the bar is given, in order. The page's clock runs ten times fast, so
    // that its slices of time are short beside the work on any machine: the drawing
    // then takes many slices however quick the machine is.
    await context.addInitScript(() => {
      const now = performance.now.bind(performance);
      const began = now();
      performance.now = () => began + (now() - began) * 10;
      window.progressShown = [];
      const value = Object.getOwnPropertyDescriptor(HTMLProgressElement.prototype, 'value');
      Object.defineProperty(HTMLProgressElement.prototype, 'value', {get() { return value.get.call(this); },
        set(v) { window.progressShown.push(v); value.set.call(this, v); }});
    });
    const page = await openPage(context, chromium.server.url);
    const round = [52, ...times(150, right), 50, ...times(150, down), 49, ...times(150, left), 56, ...times(150, up)];
    // Some million codes: playing them takes the copy many slices of its time.
    const drawing = Buffer.from([...Buffer.from(header), ...Array(1000).fill(round).flat()]);
    page.on('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page, {name: 'long.korvestan',
      mimeType: 'application/octet-stream', buffer: drawing})]);
    await reopened(page);
    const [download] = await Promise.all([page.waitForEvent('download', {timeout: 120000}), page.click('#save-time-lapse')]);
    const shown = await page.evaluate(() => window.progressShown);
    assert.equal(shown[0], 0, 'the bar starts empty');
    assert.ok(shown.some((v) => v > 0 && v < 1), `the bar moved on in slices: ${shown.join(' ')}`);
    assert.ok(shown.every((v, i) => i === 0 || v >= shown[i - 1]), `never back: ${shown.join(' ')}`);
    assert.equal(await page.locator('#time-lapse-progress').isVisible(), false, 'gone once made');
    // The same frames as the native time-lapse's, ending in the picture.
    const { GifReader } = createRequire(import.meta.url)('omggif');
    const lastFrames = (bytes) => {
      const gif = new GifReader(bytes);
      const rgba = Buffer.alloc(640 * 480 * 4);
      for (let i = 0; i < gif.numFrames(); i++) gif.decodeAndBlitFrameRGBA(i, rgba);
      return {count: gif.numFrames(), last: rgba};
    };
    const ours = lastFrames(readFileSync(await download.path()));
    const native = lastFrames(nativeTimeLapse(drawing));
    assert.equal(ours.count, native.count, 'as many frames as the native one');
    assert.ok(ours.last.equals(native.last), 'the same last frame');
    assert.equal(firstDifference({width: 640, height: 480, rgba: ours.last}, await canvasPicture(page)), null,
      'the last frame is the picture');
    await context.close();
  });

  test('a new version of the site replaces the old one whole, never an old script with a new style', async () => {
    // The next version: the same files but for a changed style, made into a site as the build makes it.
    const folder = mkdtempSync(join(tmpdir(), 'korvestan-next-'));
    const staging = join(folder, 'files');
    const next = join(folder, 'site');
    cpSync(join(webBuild, 'site-files'), staging, {recursive: true});
    appendFileSync(join(staging, 'korvestan.css'), '\n/* the next version */\n');
    const made = spawnSync(process.execPath, [join(root, 'web', 'make_site.mjs'), staging, next]);
    assert.equal(made.status, 0, String(made.stderr));
    const loaded = (page) => page.evaluate(() => performance.getEntriesByType('resource').map((r) => r.name.split('/').pop())
      .filter((name) => /\.(js|css)$/.test(name)));
    const context = await chromium.browser.newContext(desktop);
    try {
      const page = await openPage(context, chromium.server.url);
      await waitInPage(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
      const before = await page.evaluate(() => caches.keys());
      chromium.server.setRoot(next);
      // The browser looks for a new worker at each visit; the new one caches its whole
      // version before it takes over, then drops the old cache.
      await page.reload();
      const replaced = await page.evaluate(async (old) => {
        // Caches are read only through promises: looked at again each frame, for up to 30 s.
        for (const start = performance.now(); performance.now() - start < 30000;) {
          const names = await caches.keys();
          if (names.length === 1 && names[0] !== old) return names;
          await new Promise((frame) => requestAnimationFrame(frame));
        }
        return caches.keys();
      }, before[0]);
      assert.equal(replaced.length, 1, `one cache, the new one, in place of ${before}: ${replaced}`);
      assert.notEqual(replaced[0], before[0]);
      await page.reload();
      await reopened(page);
      const names = readdirSync(next);
      const files = await loaded(page);
      assert.equal(files.length, 2, `the script and the style: ${files}`);
      for (const name of files) assert.ok(names.includes(name), `${name} is of the new version`);
      const css = await page.evaluate(() => document.querySelector('link[rel=stylesheet]').href.split('/').pop());
      assert.ok(names.includes(css) && !readdirSync(site).includes(css), 'the new style');
    } finally {
      chromium.server.setRoot(site);
      await context.close();
      rmSync(folder, {recursive: true, force: true});
    }
  });

  const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
  const axeClean = async (page, what) => {
    await page.addScriptTag({path: axePath});
    const found = await page.evaluate(async () => (await axe.run()).violations.map((v) =>
      `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(found, [], what);
  };

  for (const c of [{what: 'a desktop', device: desktop}, {what: 'a phone', device: phone}]) {
    test(`axe-core finds no violation on ${c.what}: at the start, with the on-screen keys, after the end`, async () => {
      const context = await chromium.browser.newContext(c.device);
      const page = await openPage(context, chromium.server.url, {viewport: c.device.viewport});
      await axeClean(page, 'at the start');
      if (!await page.locator('#pad').isVisible()) await page.click('#touch');
      await axeClean(page, 'with the on-screen keys');
      const described = await page.evaluate(() => [...document.querySelectorAll('#digits button')].map((b) =>
        `${b.textContent} ${document.getElementById(b.getAttribute('aria-describedby')).textContent}`));
      assert.deepEqual(described.slice(0, 3), ['1 blue', '2 green', '3 cyan']);
      await page.locator('#screen').focus();
      await page.keyboard.press('Escape');
      await ended(page);
      await axeClean(page, 'after the end');
      // Every control's focus ring shows whole: nothing around it clips it.
      const clipped = await page.evaluate(() => [...document.querySelectorAll('button, input, canvas')]
        .filter((element) => element.getClientRects().length > 0)
        .filter((element) => {
          for (let up = element.parentElement; up; up = up.parentElement) {
            const style = getComputedStyle(up);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            const outer = up.getBoundingClientRect(), inner = element.getBoundingClientRect();
            if (inner.left - 3 < outer.left || inner.right + 3 > outer.right || inner.top - 3 < outer.top ||
                inner.bottom + 3 > outer.bottom) return true;
          }
          return false;
        }).map((element) => element.id || element.textContent));
      assert.deepEqual(clipped, []);
      await context.close();
    });
  }

  test('a screen reader hears what the screen is and how to draw on it, the end announced, and what Esc does', async () => {
    const context = await chromium.browser.newContext(phone);
    const page = await openPage(context, chromium.server.url, {viewport: phone.viewport});
    const client = await context.newCDPSession(page);
    const tree = async () => (await client.send('Accessibility.getFullAXTree')).nodes.filter((node) => !node.ignored);
    const named = async (role, name) => (await tree()).find((node) => node.role.value === role && node.name?.value === name);
    const screen = await named('application', 'KORVESTAN drawing screen');
    assert.equal(screen.role.value, 'application', 'arrow keys reach the page, not a reading cursor');
    assert.match(screen.description.value, /Arrow keys move the pen and draw.*Esc ends the drawing/);
    assert.doesNotMatch(screen.description.value, /Click or Tab here/, 'no call to click while it has the focus');
    const escape = await named('button', 'Esc');
    assert.equal(escape.description.value, 'ends the drawing');
    const live = (await tree()).filter((node) => node.role.value === 'status');
    assert.ok(live.length >= 1, 'a live region waits for the end');
    await page.locator('#screen').focus();
    await page.keyboard.press('Escape');
    await ended(page);
    assert.match((await named('application', 'KORVESTAN drawing screen')).description.value, /The drawing has ended/);
    // The live regions in the tree, and what they now hold: the end, in one of them.
    assert.ok((await tree()).filter((node) => node.role.value === 'status').length >= 1);
    const said = await page.evaluate(() => [...document.querySelectorAll('[role=status]')].map((region) => region.textContent));
    assert.equal(said.filter((text) => text === 'The program has ended.').length, 1, `the end announced once: ${said}`);
    const manifestUrl = await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
    assert.equal((await (await page.request.get(manifestUrl)).json()).id, './', 'the manifest has a lasting id');
    await context.close();
  });
});
