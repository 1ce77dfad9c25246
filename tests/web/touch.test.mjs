// The page on phones and tablets, in Chromium's mobile emulation: the layout at
// each size and after a turn, taps on the on-screen keys drawing exactly what the
// same key codes draw on the offscreen device, and a held arrow repeating.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  canvasPicture, chromiumOnBuild, firstDifference, missingTools, offscreenPicture, openPage, waitInPage, webBuild,
} from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# touch tests skipped: ${missing}`);

const right = [0, 77], left = [0, 75], up = [0, 72], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;

const phone = {viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const tablet = {viewport: {width: 1180, height: 820}, deviceScaleFactor: 2, isMobile: true, hasTouch: true};
const smallPhone = {viewport: {width: 320, height: 568}, deviceScaleFactor: 2, isMobile: true, hasTouch: true};

const outputFolder = join(webBuild, 'test-output');

// Where the canvas and the controls are, and whether anything spills sideways.
function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
    };
    return {
      innerWidth, innerHeight, ratio: devicePixelRatio,
      scrollWidth: document.documentElement.scrollWidth,
      canvas: box(document.getElementById('screen')),
      pad: box(document.getElementById('pad')),
      actions: box(document.getElementById('actions')),
      buttons: [...document.querySelectorAll('#side button')].filter((b) => b.getClientRects().length > 0)
        .map((b) => ({name: b.getAttribute('aria-label') || b.textContent, ...box(b)})),
    };
  });
}

function assertFits(shape, what, {controlsInView = true} = {}) {
  const inView = (b) => b.left >= 0 && b.top >= 0 && b.right <= shape.innerWidth + 0.01 && b.bottom <= shape.innerHeight + 0.01;
  assert.ok(shape.scrollWidth <= shape.innerWidth, `${what}: no sideways scroll (${shape.scrollWidth} wide)`);
  assert.ok(inView(shape.canvas), `${what}: the screen wholly in view: ${JSON.stringify(shape.canvas)}`);
  if (controlsInView) assert.ok(inView(shape.pad) && inView(shape.actions), `${what}: the controls in view`);
  // Nearest-neighbour scaling with at least one device pixel a screen pixel drops none.
  assert.ok(Math.round(shape.canvas.width * shape.ratio) >= 640 && Math.round(shape.canvas.height * shape.ratio) >= 480,
    `${what}: every screen pixel at least one device pixel: ${shape.canvas.width} x ${shape.canvas.height} CSS px`);
  assert.equal(Math.round(shape.canvas.width * shape.ratio) * 3, Math.round(shape.canvas.height * shape.ratio) * 4,
    `${what}: the screen's own proportions`);
  for (const b of shape.buttons)
    assert.ok(b.width >= 44 && b.height >= 44, `${what}: the ${b.name} key is ${b.width} x ${b.height}`);
  // Esc stands apart: a slip off a colour key never lands on it.
  const escape = shape.buttons.find((b) => b.name === 'Esc');
  if (escape) {
    for (const b of shape.buttons.filter((b) => /^[0-9*]$/.test(b.name))) {
      const gap = Math.max(b.left - escape.right, escape.left - b.right, b.top - escape.bottom, escape.top - b.bottom);
      assert.ok(gap >= 40, `${what}: Esc is ${gap} px from ${b.name}`);
    }
  }
}

describe('the page on touch screens', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  async function openOn(device) {
    const context = await chromium.browser.newContext(device);
    const page = await openPage(context, chromium.server.url, {viewport: device.viewport});
    return {context, page};
  }
  const drawnAndWaiting = (page) => waitInPage(page, 'the program to wait for a key', () => KorvestanPage.programWaits());
  const key = (page, name) => page.getByRole('button', {name, exact: true});

  const layouts = [
    {what: 'a phone upright', device: phone, screenshot: 'web-phone-portrait.png'},
    {what: 'a phone turned', device: phone, turn: {width: 844, height: 390}, screenshot: 'web-phone-landscape.png'},
    {what: 'a small phone', device: smallPhone},
    // 320 CSS px high leave no room for the keys beside the smallest sharp screen: they are below it.
    {what: 'a small phone turned', device: smallPhone, turn: {width: 568, height: 320}, controlsInView: false},
    {what: 'a tablet on its side', device: tablet},
  ];
  for (const c of layouts) {
    test(`fits ${c.what}: no sideways scroll, the screen and the keys in view`, async () => {
      const {context, page} = await openOn(c.device);
      assert.equal(await page.locator('#pad').isVisible(), true, 'the on-screen keys show on a touch screen');
      if (c.turn) {
        assertFits(await layout(page), `${c.what}, before the turn`);
        await page.setViewportSize(c.turn);
        await waitInPage(page, `the page ${c.turn.width} pixels wide`, (w) => innerWidth === w, c.turn.width);
        // The page fits itself again as the new size is laid out, before that frame is drawn.
        await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
      }
      const shape = await layout(page);
      assertFits(shape, c.what, c);
      if (shape.canvas.width >= 640) assert.equal(shape.canvas.width % 640, 0, 'whole scales where they fit');
      if (c.screenshot) {
        // The README's pictures of the page on a phone, after a few taps.
        for (const name of ['4', ...Array(40).fill('Right'), ...Array(30).fill('Down'), '8', ...Array(40).fill('Left')])
          await key(page, name).tap();
        await drawnAndWaiting(page);
        mkdirSync(outputFolder, {recursive: true});
        await page.screenshot({path: join(outputFolder, c.screenshot)});
      }
      await context.close();
    });
  }

  test('taps on the keys draw as the same key codes do, beside the keyboard', async () => {
    const {context, page} = await openOn(phone);
    // Each step: a button's name to tap, or 'keyboard:' a real key. (A tap on the screen
    // steers the pen: tests/web/pointer.test.mjs.)
    const steps = ['4', ...Array(12).fill('Right'), ...Array(6).fill('Down'), '2', 'keyboard:ArrowDown',
      ...Array(5).fill('Left'), '*', ...Array(3).fill('Right'), '8', 'Up', '9', 'Up', '0', 'Right', '1', '3', '5', '6',
      '7', 'Down'];
    const codes = [52, ...times(12, right), ...times(6, down), 50, ...down, ...times(5, left), 42, ...times(3, right),
      56, ...up, 57, ...up, 48, ...right, 49, 51, 53, 54, 55, ...down, esc];
    for (const step of steps) {
      if (step.startsWith('keyboard:')) await page.keyboard.press(step.slice('keyboard:'.length));
      else await key(page, step).tap();
    }
    await drawnAndWaiting(page);
    const shown = await canvasPicture(page);
    const after = await page.evaluate(() => ({
      keys: KorvestanPage.stats.keysQueued, scrolled: [scrollX, scrollY], selected: String(getSelection()),
      focus: document.activeElement?.id}));
    assert.deepEqual(after, {keys: steps.length, scrolled: [0, 0], selected: '', focus: 'screen'},
      'one key a tap, no scroll, no selection, the keys still the screen\'s');
    const difference = firstDifference(shown, offscreenPicture(codes));
    assert.equal(difference, null, difference);
    await key(page, 'Esc').tap();
    await waitInPage(page, 'the program to end', () => !document.getElementById('ended').hidden);
    assert.equal(await page.locator('#status').innerText(), 'The program has ended.');
    await context.close();
  });

  test('a held arrow repeats after a pause until it is let go', async () => {
    const {context, page} = await openOn(phone);
    const cdp = await context.newCDPSession(page);
    const box = await key(page, 'Right').boundingBox();
    const point = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [point]});
    // The first code pair at once, then the repeats: wait for a good few of them.
    await page.waitForFunction(() => KorvestanPage.stats.keysQueued >= 8, null, {timeout: 30000})
      .catch(async () => assert.fail(`waited 30 s for 8 keys from a held arrow, saw ${
        await page.evaluate(() => KorvestanPage.stats.keysQueued)}`));
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
    const held = await page.evaluate(() => KorvestanPage.stats.keysQueued);
    // A tap elsewhere afterwards gives one key and no more: the repeat has stopped.
    await key(page, 'Down').tap();
    await drawnAndWaiting(page);
    assert.equal(await page.evaluate(() => KorvestanPage.stats.keysQueued), held + 1, 'no repeat after the release');
    const difference = firstDifference(await canvasPicture(page), offscreenPicture([...times(held, right), ...down, esc]));
    assert.equal(difference, null, difference);
    await context.close();
  });

  test('on a desktop the on-screen keys come by a button, and a mouse click on one is one key', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    assert.equal(await page.locator('#pad').isVisible(), false, 'hidden where there is no touch');
    await page.getByRole('button', {name: 'On-screen keys'}).click();
    assert.equal(await page.locator('#pad').isVisible(), true);
    for (const name of ['3', 'Right', 'Right', 'Down']) await key(page, name).click();
    await drawnAndWaiting(page);
    const difference = firstDifference(await canvasPicture(page), offscreenPicture([51, ...right, ...right, ...down, esc]));
    assert.equal(difference, null, difference);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'screen', 'the keyboard stays with the screen');
    await page.close();
  });
});
