// The browser build in Debian's Chromium: real key events in, the canvas read back
// and compared pixel for pixel with the offscreen device's picture for the same codes.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  canvasPicture, chromiumOnBuild, decodePng, firstDifference, missingTools, offscreenPicture, openPage, site,
  waitInPage, webBuild,
} from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# page tests skipped: ${missing}`);

const right = [0, 77], left = [0, 75], up = [0, 72], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;

// Each: the keys as Playwright names them, and the codes the program should get.
const keyCases = [
  {
    what: 'arrows, digits and Shift+8 for the star',
    screenshot: 'page.png',
    keys: [...Array(30).fill('ArrowRight'), ...Array(12).fill('ArrowDown'), 'Digit2', ...Array(9).fill('ArrowLeft'),
      'Shift+Digit8', ...Array(5).fill('ArrowUp'), 'Digit9', ...Array(4).fill('ArrowRight')],
    codes: [...times(30, right), ...times(12, down), 50, ...times(9, left), 42, ...times(5, up), 57, ...times(4, right), esc],
  },
  {
    what: 'capitals H, M, P, K move the pen; small letters only draw',
    keys: ['Digit4', ...Array(6).fill('Shift+KeyM'), ...Array(6).fill('Shift+KeyP'), 'm', 'p',
      ...Array(3).fill('Shift+KeyK'), ...Array(3).fill('Shift+KeyH')],
    codes: [52, ...Array(6).fill(77), ...Array(6).fill(80), 109, 112, ...Array(3).fill(75), ...Array(3).fill(72), esc],
  },
  {
    what: 'keys without a meaning to the program still draw, named keys as two codes',
    keys: ['Digit3', 'ArrowDown', 'ArrowDown', 'Enter', 'Control+KeyB', 'F1', 'Home', 'Space', 'F7', 'ArrowRight'],
    codes: [51, ...down, ...down, 13, 2, 0, 59, 0, 71, 32, 0, 65, ...right, esc],
  },
];

const outputFolder = join(webBuild, 'test-output');

function saveForLooking(name, picture) {
  // Raw RGBA is enough to look at with any tool; the test reports the first difference.
  mkdirSync(outputFolder, {recursive: true});
  writeFileSync(join(outputFolder, `${name}.rgba`), picture.rgba);
}

describe('the page', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  const ended = (page) => waitInPage(page, 'the program to end', () => !document.getElementById('ended').hidden);
  // Esc closes the screen at once, without showing the keys taken with it, so the
  // canvas is read while the program waits for the key after the last one.
  const drawnAndWaiting = (page) => waitInPage(page, 'the program to wait for a key', () => KorvestanPage.programWaits());

  for (const c of keyCases) {
    test(`draws as the offscreen device does: ${c.what}`, async () => {
      const page = await openPage(chromium.browser, chromium.server.url);
      for (const key of c.keys) await page.keyboard.press(key);
      await drawnAndWaiting(page);
      const shown = await canvasPicture(page);
      if (c.screenshot) {
        // The README's picture of the page, as a person sees it.
        await page.setViewportSize({width: 700, height: 620});
        mkdirSync(outputFolder, {recursive: true});
        await page.screenshot({path: join(outputFolder, c.screenshot)});
      }
      await page.keyboard.press('Escape');
      await ended(page);
      const expected = offscreenPicture(c.codes);
      const difference = firstDifference(shown, expected);
      if (difference) saveForLooking(c.what.replace(/\W+/g, '-'), shown);
      assert.equal(difference, null, difference);
      await page.close();
    });
  }

  test('keeps every typed-ahead key, in order, beyond the room of the key queue', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    // Real key events are taken one by one as they come; only events dispatched in
    // one task pile up faster than the program takes them. 400 rounds of a small
    // square are 9600 codes, more than twice what the queue holds; a key lost or
    // reordered at either boundary moves every line drawn after it.
    const square = [...Array(3).fill('ArrowRight'), ...Array(3).fill('ArrowDown'), ...Array(3).fill('ArrowLeft'),
      ...Array(3).fill('ArrowUp')];
    const squareCodes = [...times(3, right), ...times(3, down), ...times(3, left), ...times(3, up)];
    const burst = [...Array(400).fill(square).flat(), ...Array(40).fill('ArrowDown'), 'Digit2',
      ...Array(25).fill('ArrowRight')];
    await page.evaluate((keys) => {
      const canvas = document.getElementById('screen');
      for (const key of keys) {
        const digit = /^Digit(\d)$/.exec(key);
        canvas.dispatchEvent(new KeyboardEvent('keydown', {
          key: digit ? digit[1] : key, code: key, bubbles: true, cancelable: true}));
      }
    }, burst);
    await drawnAndWaiting(page);
    assert.ok(await page.evaluate(() => KorvestanPage.stats.presents) >= 3, 'the burst came in more than one part');
    const expected = offscreenPicture([...Array(400).fill(squareCodes).flat(), ...times(40, down), 50,
      ...times(25, right), esc]);
    const difference = firstDifference(await canvasPicture(page), expected);
    assert.equal(difference, null, difference);
    await page.close();
  });

  test('shows the screen at the largest whole scale that fits, again on resize', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const cases = [
      {viewport: {width: 1400, height: 1100}, scale: 2},
      {viewport: {width: 2000, height: 1600}, scale: 3},
      {viewport: {width: 1900, height: 900}, scale: 1},
      {viewport: {width: 500, height: 400}, scale: 1},
    ];
    for (const c of cases) {
      await page.setViewportSize(c.viewport);
      await waitInPage(page, `the screen ${640 * c.scale} pixels wide`,
        (w) => document.getElementById('screen').getBoundingClientRect().width === w, 640 * c.scale);
      const box = await page.evaluate(() => {
        const canvas = document.getElementById('screen');
        const r = canvas.getBoundingClientRect();
        return {width: r.width, height: r.height, left: r.left, rendering: getComputedStyle(canvas).imageRendering};
      });
      assert.deepEqual({width: box.width, height: box.height}, {width: 640 * c.scale, height: 480 * c.scale},
        JSON.stringify(c.viewport));
      if (c.viewport.width > box.width) assert.equal(box.left, (c.viewport.width - box.width) / 2, 'centred');
      assert.equal(box.rendering, 'pixelated');
    }
    await page.close();
  });

  test('has the focus from the start; Tab and Shift+Tab leave it and come back, arrows never scroll the page', async () => {
    // A window smaller than the screen, so that the page itself could scroll.
    const page = await openPage(chromium.browser, chromium.server.url, {viewport: {width: 500, height: 400}});
    const focused = () => page.evaluate(() => document.activeElement?.id);
    const hint = () => page.locator('#hint').isVisible();
    assert.equal(await focused(), 'screen');
    assert.equal(await hint(), false, 'no hint while the screen has the keys');
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), 'the page can scroll');
    for (const key of ['ArrowDown', 'ArrowDown', 'PageDown', 'Space', 'End', 'ArrowRight'])
      await page.keyboard.press(key);
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
    await drawnAndWaiting(page);
    const taken = await page.evaluate(() => KorvestanPage.stats.keysQueued);

    await page.keyboard.press('Tab');
    assert.notEqual(await focused(), 'screen', 'Tab moves on');
    assert.equal(await hint(), true, 'the hint shows while the screen lacks the keys');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'screen', 'Shift+Tab comes back');
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), taken, 'neither was a key for the program');
    // The focus ring shows: inside the screen here, where the screen fills the window's width.
    const ring = await page.evaluate(() => getComputedStyle(document.getElementById('screen')).outline);
    assert.match(ring, /solid 3px/);

    // Enter on a focused button presses it, and the program gets nothing.
    await page.focus('#touch');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#pad').isVisible(), true, 'Enter pressed the button');
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), taken);

    await page.evaluate(() => document.activeElement.blur());
    await page.locator('#screen').click({position: {x: 5, y: 5}});
    assert.equal(await focused(), 'screen');
    await page.close();
  });

  test('says it is loading until the program comes; keys typed at once are queued, and the early key names are the program\'s', async () => {
    const context = await chromium.browser.newContext({viewport: {width: 500, height: 400}});
    // The program comes only when the test lets it: the page says it is loading.
    let letGo;
    const held = new Promise((go) => { letGo = go; });
    await context.route(/\/korvestan\.\w+\.js$/, async (route) => { await held; await route.continue(); });
    const page = await context.newPage();
    await page.goto(chromium.server.url, {waitUntil: 'commit'});
    await waitInPage(page, 'the page', () => document.getElementById('loading') !== null &&
      document.readyState === 'interactive');
    assert.equal(await page.locator('#loading').isVisible(), true, 'says it is loading');
    letGo();
    await waitInPage(page, 'the start screen', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    // Typed all in one go, before the program has drawn any of them: each is queued, in order.
    const keys = ['Digit4', ...Array(15).fill('ArrowRight'), ...Array(10).fill('ArrowDown'), 'Digit2', ...Array(7).fill('ArrowLeft')];
    await page.evaluate((names) => {
      for (const name of names) {
        const key = name.startsWith('Digit') ? name.slice(5) : name;
        document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', {key, code: name, bubbles: true,
          cancelable: true}));
      }
    }, keys);
    await waitInPage(page, 'every key drawn', (n) => KorvestanPage.programWaits() && KorvestanPage.stats.codesKept === n,
      1 + 30 + 20 + 1 + 14);
    assert.equal(await page.locator('#loading').isVisible(), false, 'no longer says it is loading');
    const difference = firstDifference(await canvasPicture(page),
      offscreenPicture([52, ...times(15, right), ...times(10, down), 50, ...times(7, left), esc]));
    assert.equal(difference, null, difference);
    const names = await page.evaluate(() => [KorvestanPage.earlyNamedKeys.slice().sort(), KorvestanPage.namedKeys().sort()]);
    assert.deepEqual(names[0], names[1]);
    await context.close();
  });

  test('keeps the keys it takes from the browser and leaves the browser its own', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const cases = [
      {event: {key: 'ArrowDown', code: 'ArrowDown'}, taken: true},
      {event: {key: ' ', code: 'Space'}, taken: true},
      {event: {key: 'Backspace', code: 'Backspace'}, taken: true},
      {event: {key: 'F1', code: 'F1'}, taken: true},
      {event: {key: 'F5', code: 'F5', ctrlKey: true}, taken: true},
      {event: {key: 'Home', code: 'Home'}, taken: true},
      // The focus moves on, and the browser keeps its own shortcuts.
      {event: {key: 'Tab', code: 'Tab'}, taken: false},
      {event: {key: 'Tab', code: 'Tab', shiftKey: true}, taken: false},
      {event: {key: 'F5', code: 'F5'}, taken: false},
      {event: {key: 'r', code: 'KeyR', ctrlKey: true}, taken: false},
      {event: {key: 'R', code: 'KeyR', ctrlKey: true, shiftKey: true}, taken: false},
      {event: {key: 'l', code: 'KeyL', ctrlKey: true}, taken: false},
      {event: {key: 'F6', code: 'F6'}, taken: false},
      {event: {key: 'f', code: 'KeyF', ctrlKey: true}, taken: false},
      {event: {key: 'p', code: 'KeyP', ctrlKey: true}, taken: false},
      {event: {key: 'F11', code: 'F11'}, taken: false},
      {event: {key: 'F12', code: 'F12'}, taken: false},
      {event: {key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true}, taken: false},
      {event: {key: 's', code: 'KeyS', ctrlKey: true}, taken: true},
      {event: {key: '\u00e9', code: 'KeyE'}, taken: true},
      {event: {key: '@', code: 'KeyQ', ctrlKey: true, altKey: true}, taken: true},
      {event: {key: '0', code: 'Digit0', ctrlKey: true}, taken: false},
      {event: {key: '+', code: 'Equal', ctrlKey: true}, taken: false},
      {event: {key: 'f', code: 'KeyF', altKey: true}, taken: false},
      {event: {key: 'ArrowLeft', code: 'ArrowLeft', altKey: true}, taken: false},
      {event: {key: 'l', code: 'KeyL', metaKey: true}, taken: false},
      {event: {key: 'Shift', code: 'ShiftLeft', shiftKey: true}, taken: false},
      {event: {key: 'Dead', code: 'BracketLeft'}, taken: false},
    ];
    const taken = await page.evaluate((events) => events.map((init) => {
      const event = new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true});
      document.getElementById('screen').dispatchEvent(event);
      return event.defaultPrevented;
    }), cases.map((c) => c.event));
    cases.forEach((c, i) => assert.equal(taken[i], c.taken, JSON.stringify(c.event)));
    await page.close();
  });

  test('runs no timer and no animation frame while it waits for a key', async () => {
    const context = await chromium.browser.newContext({viewport: {width: 1400, height: 1100}});
    await context.addInitScript(() => {
      window.timerCalls = 0;
      for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame', 'requestIdleCallback']) {
        const original = window[name];
        if (!original) continue;
        window[name] = function (...args) {
          // Playwright's own waits poll from the page too; only the page's calls count.
          if (new Error().stack.includes(location.origin + '/')) window.timerCalls++;
          return original.apply(this, args);
        };
      }
    });
    const page = await openPage(context, chromium.server.url);
    await page.keyboard.press('ArrowRight');
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const scriptTime = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
    const before = {calls: await page.evaluate(() => timerCalls), script: await scriptTime()};
    await new Promise((done) => setTimeout(done, 1000));
    const after = {calls: await page.evaluate(() => timerCalls), script: await scriptTime()};
    assert.equal(before.calls, 0, 'no timer since the page opened');
    assert.equal(after.calls, 0, 'no timer while idle');
    // A spinning wait would run script for most of that second.
    assert.ok(after.script - before.script < 0.05, `script ran ${after.script - before.script} s while idle`);
    await context.close();
  });

  test('Ctrl+F5 and the Save picture button download the screen as a PNG', async () => {
    const context = await chromium.browser.newContext({viewport: {width: 1400, height: 1100}, acceptsDownloads: true});
    const page = await openPage(context, chromium.server.url);
    for (const key of ['Digit4', ...Array(20).fill('ArrowRight'), ...Array(20).fill('ArrowUp')])
      await page.keyboard.press(key);
    const shown = await canvasPicture(page);
    for (const save of [() => page.keyboard.press('Control+F5'), () => page.click('#save')]) {
      const [download] = await Promise.all([page.waitForEvent('download'), save()]);
      assert.match(download.suggestedFilename(), /^korvestan-\d{3}\.png$/);
      const picture = decodePng(readFileSync(await download.path()));
      assert.equal(firstDifference(picture, shown), null);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'screen');
      assert.equal(await page.locator('#message').textContent(),
        `Saved the picture as ${download.suggestedFilename()} among your downloads.`);
    }
    // The program did not see Ctrl+F5: the next key still draws where the pen was.
    assert.equal(await page.evaluate(() => KorvestanPage.stats.presents), 42);
    // After a reload the numbers go on, as the browser would rename a name taken.
    await page.reload();
    await waitInPage(page, 'the first frame after the reload', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    const [again] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
    assert.equal(again.suggestedFilename(), 'korvestan-003.png');
    await context.close();
  });

  test('Esc ends the program: the whole picture stays with what can be done with it, and Start again asks', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    page.on('dialog', (dialog) => dialog.accept());
    // Typed ahead in one task with the Esc: what comes before it is still drawn and kept.
    await page.evaluate(() => {
      for (const key of ['4', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'Escape'])
        document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', {key, code: key, bubbles: true, cancelable: true}));
    });
    await ended(page);
    const codes = [52, ...right, ...right, ...down, esc];
    assert.equal(firstDifference(await canvasPicture(page), offscreenPicture(codes)), null, 'the last picture, whole');
    assert.equal(await page.locator('#screen').isVisible(), true);
    assert.equal(await page.locator('#status').innerText(), 'The program has ended.');
    for (const name of ['Save picture', 'Save drawing', 'Start again'])
      assert.equal(await page.getByRole('button', {name, exact: true}).isVisible(), true, name);
    assert.equal(await page.locator('#pad').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'restart');
    assert.deepEqual(await page.evaluate(() => [...KorvestanPage.keptDrawing()].map((c) => c.charCodeAt(0)).slice(20)), codes);
    await Promise.all([page.waitForEvent('load'), page.click('#restart')]);
    await waitInPage(page, 'the first frame again', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    assert.equal(await page.locator('#screen').isVisible(), true);
    assert.equal(firstDifference(await canvasPicture(page), offscreenPicture([esc])), null, 'the start screen again');
    assert.equal(await page.evaluate(() => KorvestanPage.keptDrawing()), 'KORVESTAN drawing 1\n', 'the kept drawing dropped');
    await page.close();
  });

  test('Start again asks first once something is drawn, and keeps the drawing when told no', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const answers = [];
    page.on('dialog', (dialog) => {
      answers.push(dialog.message());
      if (answers.length === 1) dialog.dismiss();
      else dialog.accept();
    });
    await page.keyboard.press('ArrowRight');
    await drawnAndWaiting(page);
    await page.click('#restart');
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), 1, 'told no: the same drawing');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'screen');
    await Promise.all([page.waitForEvent('load'), page.click('#restart')]);
    await waitInPage(page, 'the first frame of the new start', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), 0, 'started again');
    assert.deepEqual(answers, Array(2).fill('Start again? The drawing will be lost.'));
    await page.close();
  });

  test('the site is the page, the program (its data inside it) and licences alone, and every link of the page leads somewhere', async () => {
    // The program's files under names that hold a hash of their content, the rest as they are.
    const hash = '[0-9a-f]{12}';
    const expected = ['FONT-LICENSES\\.txt', 'LICENSE\\.txt', 'TRIP\\.CHR\\.txt',
      'index\\.html', 'korvestan-192\\.png', 'korvestan-32\\.png', 'korvestan-512\\.png', 'korvestan-maskable-512\\.png',
      `korvestan\\.${hash}\\.css`, `korvestan\\.${hash}\\.js`, 'korvestan\\.webmanifest',
      `omggif\\.${hash}\\.js`, 'service-worker\\.js'];
    const names = readdirSync(site);
    assert.equal(names.length, expected.length, names.join(' '));
    for (const pattern of expected)
      assert.equal(names.filter((name) => new RegExp(`^${pattern}$`).test(name)).length, 1, `${pattern} in ${names.join(' ')}`);
    const page = await openPage(chromium.browser, chromium.server.url);
    const links = await page.evaluate(() => [...document.querySelectorAll('a[href]')].map((a) => a.href));
    assert.ok(links.length > 0);
    for (const link of links) {
      const response = await page.request.get(link);
      assert.equal(response.status(), 200, link);
      // The licences, and the examples: the page itself with a drawing in its fragment.
      const examplePage = new URL(link).pathname === '/' && link.includes('#2.');
      assert.match(response.headers()['content-type'], examplePage ? /^text\/html/ : /^text\/plain/, link);
    }
    await page.close();
  });
});
