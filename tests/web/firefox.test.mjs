// The page in Debian's Firefox, driven by puppeteer-core over WebDriver BiDi: keys
// draw what the same codes draw on the offscreen device, and a Ctrl+F5 save leaves
// the keys with the program. Where Xvfb and xdotool are at hand Firefox gets a window
// and real keys from the X server, which is the only way to see what its downloads
// panel does with the keyboard; elsewhere it runs headless and that test is skipped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  decodePng, firefoxPath, forgetKeptDrawing, firstDifference, keptCodes, keyChord, missingFirefox, nativePictureOfDrawing,
  offscreenPicture, pointerStrokes, screenPointOnPage, serveBuild, startXvfb, storedDrawing, strokeProblem, undoScripts,
  waitInPage, watchPageErrors, xdotoolPath, xvfbPath,
} from './harness.mjs';
import { codesOfRunsLink, header, largeDrawingRound, largeDrawingRounds, shortLongLink, zerosDeflated } from './hostile_input.mjs';

const missing = missingFirefox();
if (missing) console.log(`# Firefox tests skipped: ${missing}`);
const withWindow = Boolean(xvfbPath && xdotoolPath);

const right = [0, 77], left = [0, 75], up = [0, 72], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;

describe('the page in Firefox', {skip: missing || false}, () => {
  let server;
  let xvfb;
  let browser;
  let downloads;

  const launch = async (prefs = {}, folder = downloads) => {
    const { default: puppeteer } = await import('puppeteer-core');
    return puppeteer.launch({
      browser: 'firefox', executablePath: firefoxPath, headless: !withWindow,
      env: {...process.env, ...(xvfb ? {DISPLAY: xvfb.display} : {})},
      extraPrefsFirefox: {
        'browser.download.dir': folder, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
        ...prefs,
      },
    });
  };

  before(async () => {
    server = await serveBuild();
    downloads = mkdtempSync(join(tmpdir(), 'korvestan-firefox-'));
    if (withWindow) xvfb = await startXvfb();
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    xvfb?.stop();
    await server?.close();
    if (downloads) rmSync(downloads, {recursive: true, force: true});
  });

  async function open(inBrowser = browser) {
    const page = await inBrowser.newPage();
    watchPageErrors(page);
    await page.goto(server.url);
    // The tests share a profile, and the page keeps its drawing there: each starts anew.
    await waitInPage(page, 'its first frame', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    await page.evaluate(forgetKeptDrawing);
    await page.reload();
    await waitInPage(page, 'its first frame', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    return page;
  }
  const drawnAndWaiting = (page) => waitInPage(page, 'the program to wait for a key', () => KorvestanPage.programWaits());
  const canvas = async (page) => {
    const url = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
    return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  };

  test('keys draw as the offscreen device does', async () => {
    const page = await open();
    // Each step is a key name to press or text to type, as puppeteer has them.
    const steps = [{press: 'ArrowRight', n: 25}, {type: '4'}, {press: 'ArrowDown', n: 15}, {type: '*'},
      {press: 'ArrowLeft', n: 5}, {type: '8'}, {type: 'MMMPPP'}, {press: 'ArrowUp', n: 30}, {type: 'm0K'}];
    const codes = [...times(25, right), 52, ...times(15, down), 42, ...times(5, left), 56, 77, 77, 77, 80, 80, 80,
      ...times(30, up), 109, 48, 75, esc];
    for (const step of steps) {
      if (step.type) await page.keyboard.type(step.type);
      else for (let i = 0; i < step.n; i++) await page.keyboard.press(step.press);
    }
    await drawnAndWaiting(page);
    const difference = firstDifference(await canvas(page), offscreenPicture(codes));
    assert.equal(difference, null, difference);
    await page.close();
  });

  const kept = async (page) => [...Buffer.from(await page.evaluate(() => KorvestanPage.keptDrawing()), 'latin1')];
  const reopened = (page) => waitInPage(page, 'the drawing shown again',
    () => window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
      !KorvestanPage.givingCodes());
  const focused = (page) => page.evaluate(() => document.activeElement?.id);

  test('registers its worker once the page is shown, for the offline reload', async () => {
    const page = await open();
    await waitInPage(page, 'the worker registered', () => navigator.serviceWorker.getRegistration().then(Boolean));
    await page.close();
  });

  test('Tab and Shift+Tab leave the screen and come back, and are no keys of the program', async () => {
    const page = await open();
    await page.keyboard.press('ArrowRight');
    await drawnAndWaiting(page);
    await page.keyboard.press('Tab');
    assert.notEqual(await focused(page), 'screen');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await focused(page), 'screen');
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), 1);
    await page.close();
  });

  test('a reload keeps the drawing, a dropped drawing opens, and a share link gives the picture', async () => {
    const page = await open();
    for (const key of ['4', ...Array(12).fill('ArrowDown')]) await page.keyboard.press(key);
    await drawnAndWaiting(page);
    await page.reload();
    await reopened(page);
    for (const key of Array(9).fill('ArrowLeft')) await page.keyboard.press(key);
    await drawnAndWaiting(page);
    const codes = [52, ...times(12, down), ...times(9, left)];
    assert.deepEqual((await kept(page)).slice(20), codes);
    let difference = firstDifference(await canvas(page), offscreenPicture([...codes, esc]));
    assert.equal(difference, null, `after the reload: ${difference}`);

    page.on('dialog', (dialog) => dialog.accept());
    const dropped = [50, ...times(20, right), ...times(5, up)];
    await Promise.all([page.waitForNavigation(), page.evaluate((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], 'dropped.korvestan'));
      // After the evaluation has answered: the drop reloads the page, which would cut the answer off.
      setTimeout(() => document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
        cancelable: true})), 0);
    }, [...Buffer.from('KORVESTAN drawing 1\n'), ...dropped])]);
    await reopened(page);
    difference = firstDifference(await canvas(page), offscreenPicture([...dropped, esc]));
    assert.equal(difference, null, `the dropped drawing: ${difference}`);

    // Save drawing: the file the native program opens to the same picture.
    await page.click('#save-drawing');
    await waitInPage(page, 'the note of the save', () => /Saved the drawing as/.test(document.getElementById('message').textContent));
    const name = /as (korvestan-\d{3}\.korvestan)/.exec(await page.evaluate(
      () => document.getElementById('message').textContent))[1];
    const saved = join(downloads, name);
    for (let waited = 0; !existsSync(saved) && waited < 300; waited++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual([...readFileSync(saved)], await kept(page), 'the file is the kept drawing');
    if (withWindow && !(await page.evaluate(() => document.hasFocus()))) {
      // The downloads panel took the keyboard: one Esc shuts it, as a person would.
      await waitInPage(page, 'the note to press Esc in the panel', () => /press Esc there/.test(document.getElementById('message').textContent));
      execFileSync(xdotoolPath, ['key', 'Escape'], {env: {...process.env, DISPLAY: xvfb.display}});
      await waitInPage(page, 'the page to have the keyboard again', () => document.hasFocus());
    }
    difference = firstDifference(nativePictureOfDrawing(readFileSync(saved)).picture, await canvas(page));
    assert.equal(difference, null, `the native program on the saved drawing: ${difference}`);

    await page.click('#share');
    await waitInPage(page, 'the link', () => document.getElementById('link')?.value.includes('#'));
    const link = await page.evaluate(() => document.getElementById('link').value);
    // A fresh profile's worth: nothing kept, and the drawing from the link alone.
    await page.evaluate(() => localStorage.clear());
    await page.evaluate(forgetKeptDrawing);
    await page.goto('about:blank');
    await page.goto(link);
    await reopened(page);
    assert.ok(await page.evaluate(() => KorvestanPage.stats.presents) > 2, 'played as it was made');
    difference = firstDifference(await canvas(page), offscreenPicture([...dropped, esc]));
    assert.equal(difference, null, `the shared drawing: ${difference}`);
    assert.deepEqual((await kept(page)).slice(20), dropped, 'kept as the visitor\'s own');
    await page.close();
  });

  for (const c of undoScripts) {
    test(`undo and redo keep the keys that remain: ${c.what}`, async () => {
      const page = await open();
      for (const step of c.keys) {
        if (step === 'reload') {
          await waitInPage(page, 'the keys drawn', () => KorvestanPage.programWaits() ||
            !document.getElementById('ended').hidden);
          await page.reload();
          await reopened(page);
          continue;
        }
        const {modifiers, key} = keyChord(step);
        for (const modifier of modifiers) await page.keyboard.down(modifier);
        await page.keyboard.press(key);
        for (const modifier of modifiers.reverse()) await page.keyboard.up(modifier);
      }
      await drawnAndWaiting(page);
      assert.deepEqual(await keptCodes(page), c.remain, 'the kept drawing');
      const difference = firstDifference(await canvas(page), offscreenPicture([...c.remain, esc]));
      assert.equal(difference, null, difference);
      // An Esc among the keys ends the program: its end throws nothing that the page leaves uncaught.
      assert.deepEqual(page.errors, [], 'no uncaught error in the page');
      await page.close();
    });
  }

  test('mouse strokes steer the pen with arrow keys only, to the pointer\'s pixel', async () => {
    const page = await open();
    // Room for the strokes that leave the screen, within the window.
    await page.setViewport({width: 1400, height: 1100});
    for (const c of pointerStrokes) {
      const before = await keptCodes(page);
      const points = [];
      for (const [x, y] of [c.press, ...c.through]) points.push(await screenPointOnPage(page, x, y));
      const [start, ...rest] = points;
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      for (const point of rest) await page.mouse.move(point.x, point.y, {steps: 8});
      await page.mouse.up();
      await drawnAndWaiting(page);
      const codes = await keptCodes(page);
      assert.deepEqual(codes.slice(0, before.length), before, `${c.what}: the keys before it stay`);
      assert.equal(strokeProblem(c, codes.slice(before.length)).problem, null);
    }
    const difference = firstDifference(await canvas(page), offscreenPicture([...await keptCodes(page), esc]));
    assert.equal(difference, null, difference);
    await page.close();
  });

  // Firefox opens its downloads panel at each download and gives it the keyboard,
  // where no page can take it back: the page says so, and one Esc, which the panel
  // takes, brings the keys back. Told not to open the panel, it leaves the keys alone.
  const saves = [
    {what: 'as Firefox comes', prefs: null},
    {what: 'with the downloads panel left shut', prefs: {'browser.download.alwaysOpenPanel': false}, keepsKeys: true},
  ];
  for (const c of saves) {
    test(`Ctrl+F5 saves the picture and the keys go on drawing, ${c.what}`,
      {skip: !withWindow && 'needs Xvfb and xdotool'}, async (t) => {
        // Its own folder: a new profile numbers its pictures from 1 again.
        const folder = c.prefs ? mkdtempSync(join(downloads, 'own-')) : downloads;
        const own = c.prefs && await launch(c.prefs, folder);
        const page = await open(own || browser);
        await page.bringToFront();
        const display = {...process.env, DISPLAY: xvfb.display};
        const key = (...names) => execFileSync(xdotoolPath, ['key', '--delay', '20', ...names], {env: display});
        const keysReach = (n) => waitInPage(page, `${n} keys queued`, (count) => KorvestanPage.stats.keysQueued >= count, n);
        key('2', ...Array(10).fill('Right'));
        await keysReach(11);
        await drawnAndWaiting(page);
        const atSave = await canvas(page);
        key('ctrl+F5');
        await waitInPage(page, 'the note of the save', () => /Saved the picture as/.test(document.getElementById('message').textContent));
        const name = /as (korvestan-\d{3}\.png)/.exec(await page.evaluate(
          () => document.getElementById('message').textContent))[1];
        const saved = join(folder, name);
        for (let waited = 0; !existsSync(saved) && waited < 300; waited++) await new Promise((r) => setTimeout(r, 100));
        assert.ok(existsSync(saved), `waited 30 s for ${saved}`);
        assert.equal(firstDifference(decodePng(readFileSync(saved)), atSave), null, 'the saved picture is the screen');
        const panelTookKeys = !(await page.evaluate(() => document.hasFocus()));
        if (c.keepsKeys) assert.equal(panelTookKeys, false, 'the page kept the keyboard');
        if (panelTookKeys) {
          t.diagnostic('Firefox\'s downloads panel took the keyboard; the page said so');
          await waitInPage(page, 'the note to press Esc in the panel', () => /press Esc there/.test(document.getElementById('message').textContent));
          key('Escape');
          await waitInPage(page, 'the page to have the keyboard again', () => document.hasFocus());
        }
        key(...Array(8).fill('Down'), '5', ...Array(4).fill('Left'));
        await keysReach(11 + 1 + 13);
        await drawnAndWaiting(page);
        // Ctrl+F5 is queued too, for the library to see the save asked for; the Esc is not.
        assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), 11 + 1 + 13, 'no key more');
        assert.equal(await page.evaluate(() => document.getElementById('message').textContent),
          `Saved the picture as ${name} among your downloads.`);
        const codes = [50, ...times(10, right), ...times(8, down), 53, ...times(4, left), esc];
        const difference = firstDifference(await canvas(page), offscreenPicture(codes));
        assert.equal(difference, null, `neither Ctrl+F5 nor the Esc reached the program: ${difference}`);
        await page.close();
        await own?.close();
      });
  }

  // A page reloaded with a fragment of a link, or with a drop, once the evaluation has answered.
  const reloadWith = (page, fragment) => Promise.all([page.waitForNavigation(), page.evaluate((link) => {
    setTimeout(() => { location.hash = link; location.reload(); }, 0);
  }, fragment)]);
  const started = (page) => waitInPage(page, 'the drawing started, every code given',
    () => window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
      !KorvestanPage.givingCodes());

  test('a short link of millions of codes and a 4 MB drawing start and are kept; a deflate bomb is refused', async () => {
    const page = await open();
    page.on('dialog', (dialog) => dialog.accept());
    await reloadWith(page, shortLongLink);
    await started(page);
    const linked = Buffer.concat([Buffer.from(header), codesOfRunsLink(shortLongLink)]);
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing().length), linked.length);
    let difference = firstDifference(await canvas(page), nativePictureOfDrawing(linked).picture);
    assert.equal(difference, null, `the link: ${difference}`);
    await page.reload();
    await started(page);
    assert.equal(await page.evaluate(() => localStorage.getItem('korvestan-drawing')), String(linked.length), 'kept');

    // 4 MB, made in the page and dropped on it.
    const size = 4 << 20;
    await Promise.all([page.waitForNavigation(), page.evaluate((head, round, rounds) => {
      const one = new Uint8Array(round);
      const bytes = new Uint8Array(head.length + one.length * rounds);
      bytes.set(new TextEncoder().encode(head));
      for (let i = 0; i < rounds; i++) bytes.set(one, head.length + i * one.length);
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'four.korvestan'));
      setTimeout(() => document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
        cancelable: true})), 0);
    }, header, largeDrawingRound, largeDrawingRounds(size))]);
    await started(page);
    await page.reload();
    await started(page);
    const four = Buffer.concat([Buffer.from(header), ...Array(largeDrawingRounds(size)).fill(Buffer.from(largeDrawingRound))]);
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing().length), four.length);
    difference = firstDifference(await canvas(page), nativePictureOfDrawing(four).picture);
    assert.equal(difference, null, `the 4 MB drawing: ${difference}`);

    // 512 MB of zeros in some 700,000 characters, under the longest address Firefox takes.
    const bomb = (await zerosDeflated(512)).toString('base64url');
    await reloadWith(page, '#1.' + bomb);
    await waitInPage(page, 'the refusal', () => /damaged and could not be read \(longer than/.test(
      document.getElementById('message').textContent));
    await started(page);
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing().length), four.length, 'the drawing as it was');
    await page.close();
  });

  test('with storage off a link plays and can be drawn on, and the page says it is not kept', async () => {
    const own = await launch({'dom.storage.enabled': false});
    try {
      const page = await own.newPage();
      await page.goto(server.url + shortLongLink);
      await started(page);
      assert.match(await page.evaluate(() => document.getElementById('message').textContent),
        /^The drawing of this link is open but not kept in this browser/);
      const linked = Buffer.concat([Buffer.from(header), codesOfRunsLink(shortLongLink)]);
      const difference = firstDifference(await canvas(page), nativePictureOfDrawing(linked).picture);
      assert.equal(difference, null, `the link without storage: ${difference}`);
      await page.keyboard.press('ArrowDown');
      await waitInPage(page, 'the key taken', (length) => KorvestanPage.keptDrawing().length === length, linked.length + 2);
    } finally {
      await own.close();
    }
  });

  test('two tabs typing at the same instant never mix: one owns the kept drawing, the other says it is not kept', async () => {
    const first = await open();
    const second = await browser.newPage();
    await second.goto(server.url);
    await started(second);
    await waitInPage(second, 'the note', () => /Another tab of this page keeps its drawing/.test(
      document.getElementById('message').textContent));
    const rounds = 100, perRound = 90;
    for (let round = 0; round < rounds; round++) {
      const key = round % 2 ? 'ArrowLeft' : 'ArrowRight';
      await Promise.all([first, second].map((page) => page.evaluate((name, count) => {
        const screen = document.getElementById('screen');
        for (let i = 0; i < count; i++)
          screen.dispatchEvent(new KeyboardEvent('keydown', {key: name, code: name, bubbles: true, cancelable: true}));
      }, key, perRound)));
    }
    const codes = Array.from({length: rounds}, (_, round) => times(perRound, round % 2 ? left : right)).flat();
    for (const page of [first, second])
      await waitInPage(page, 'every key taken', (length) => KorvestanPage.programWaits() &&
        KorvestanPage.keptDrawing().length === length, 20 + codes.length);
    const stored = await first.evaluate(storedDrawing);
    assert.deepEqual(stored.slice(20), codes, 'kept: the first tab\'s drawing alone, every key once');
    await second.close();
    await first.close();
  });
});
