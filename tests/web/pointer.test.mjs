// The pointer on the page's screen, in Debian's Chromium: strokes with the mouse and with
// a finger steer the pen with arrow keys, which is all the kept drawing holds after
// them, and the screen shows what those keys draw on the offscreen device. Shift with
// an arrow is ten arrows.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  canvasPicture, chromiumOnBuild, firstDifference, keptCodes, missingTools, offscreenPicture, openPage,
  pointerStrokes, screenPointOnPage, strokeProblem, waitInPage,
} from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# pointer tests skipped: ${missing}`);

const right = [0, 77], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;

const drawnAndWaiting = (page) => waitInPage(page, 'the program to wait for a key', () => KorvestanPage.programWaits());

// A stroke by the mouse or by a finger (through the browser's touch input, so that the
// page's touch-action counts), each point of it one move, in steps.
async function mouseStroke(page, points) {
  const [first, ...rest] = points;
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  for (const point of rest) await page.mouse.move(point.x, point.y, {steps: 8});
  await page.mouse.up();
}
async function touchStroke(page, cdp, points) {
  const [first, ...rest] = points;
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [first]});
  let from = first;
  for (const point of rest) {
    for (let step = 1; step <= 8; step++) {
      const at = {x: from.x + (point.x - from.x) * step / 8, y: from.y + (point.y - from.y) * step / 8};
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: [at]});
    }
    from = point;
  }
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

describe('the pointer on the page', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  for (const input of ['mouse', 'touch']) {
    test(`strokes by ${input} steer the pen with arrow keys only, along the line, to the pointer's pixel`, async () => {
      const context = await chromium.browser.newContext(input === 'touch' ?
        {viewport: {width: 1400, height: 1100}, hasTouch: true} : {viewport: {width: 1400, height: 1100}});
      const page = await openPage(context, chromium.server.url);
      const cdp = input === 'touch' ? await context.newCDPSession(page) : null;
      for (const c of pointerStrokes) {
        const before = await keptCodes(page);
        const points = [];
        for (const [x, y] of [c.press, ...c.through]) points.push(await screenPointOnPage(page, x, y));
        if (input === 'mouse') await mouseStroke(page, points);
        else await touchStroke(page, cdp, points);
        await drawnAndWaiting(page);
        const codes = await keptCodes(page);
        assert.deepEqual(codes.slice(0, before.length), before, `${c.what}: the keys before it stay`);
        const {problem, path, atPress} = strokeProblem(c, codes.slice(before.length));
        assert.equal(problem, null);
        if (c === pointerStrokes[0]) {
          // Where on the screen, through the canvas's scale: the run itself, after the pen
          // came to its start, drew row 200 from x = 101 to 300 and nothing else.
          const run = codes.length - (path.points.length - 1 - atPress) * 2;
          const [came, went] = [codes.slice(0, run), codes].map((some) => offscreenPicture([...some, esc]));
          const drawn = new Set();
          for (let i = 0; i < came.rgba.length; i += 4)
            if (came.rgba.readUInt32BE(i) !== went.rgba.readUInt32BE(i)) drawn.add(`${(i / 4) % 640},${Math.floor(i / 2560)}`);
          const row = Array.from({length: 200}, (_, k) => 101 + k);
          assert.deepEqual([...drawn].filter((p) => !/^(\d+),200$/.test(p) || Number(p.split(',')[0]) <= 100 ||
            Number(p.split(',')[0]) > 300), [], 'nothing drawn off the run');
          assert.deepEqual(row.filter((x) => went.rgba.readUInt32BE((200 * 640 + x) * 4) === 0x000000ff), [],
            'the whole run drawn');
        }
      }
      const shown = await canvasPicture(page);
      const difference = firstDifference(shown, offscreenPicture([...await keptCodes(page), esc]));
      assert.equal(difference, null, difference);
      assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, document.activeElement?.id]), [0, 0, 'screen'],
        'the page never scrolled, and the keys are the screen\'s');
      await context.close();
    });
  }

  test('the screen takes a finger\'s gesture, the page around it scrolls as ever', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const actions = await page.evaluate(() => [document.getElementById('screen'), document.getElementById('about'),
      document.body].map((element) => getComputedStyle(element).touchAction));
    assert.deepEqual(actions, ['none', 'auto', 'auto']);
    await page.close();
  });

  test('a stroke while keys are typed: the keys come in order after the steps already taken', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const from = await screenPointOnPage(page, 100, 100), to = await screenPointOnPage(page, 200, 100);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await drawnAndWaiting(page);
    const atPress = (await keptCodes(page)).length;
    await page.mouse.move(to.x, to.y);
    await page.keyboard.press('Digit4');
    await page.keyboard.press('ArrowDown');
    await page.mouse.up();
    await drawnAndWaiting(page);
    const codes = (await keptCodes(page)).slice(atPress);
    assert.deepEqual(codes, [...times(100, right), 52, ...down]);
    await page.close();
  });

  test('Shift with an arrow moves ten pixels, each an arrow key', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    for (const key of ['Digit2', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowDown', 'ArrowRight'])
      await page.keyboard.press(key);
    await drawnAndWaiting(page);
    const codes = [50, ...times(20, right), ...times(10, down), ...right];
    assert.deepEqual(await keptCodes(page), codes);
    const difference = firstDifference(await canvasPicture(page), offscreenPicture([...codes, esc]));
    assert.equal(difference, null, difference);
    await page.close();
  });
});
