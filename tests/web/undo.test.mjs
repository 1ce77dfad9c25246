// Undo and redo on the page, in Debian's Chromium: after any mix of keys, undos and
// redos the screen is the offscreen picture of the keys that remain, and the drawing
// kept in the browser holds exactly those keys; the Undo and Redo buttons are enabled
// only when there is something to take back or give back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  canvasPicture, chromiumOnBuild, firstDifference, keptCodes, missingTools, offscreenPicture, openPage, undoScripts,
  waitInPage,
} from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# undo tests skipped: ${missing}`);

const esc = 27;
const drawnAndWaiting = (page) => waitInPage(page, 'the program to wait for a key', () => KorvestanPage.programWaits());
const buttons = (page) => page.evaluate(() => ({undo: !document.getElementById('undo').disabled,
  redo: !document.getElementById('redo').disabled}));

describe('undo and redo on the page', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  for (const c of undoScripts) {
    test(`keeps the keys that remain: ${c.what}`, async () => {
      const context = await chromium.browser.newContext({viewport: {width: 1400, height: 1100}});
      const page = await openPage(context, chromium.server.url);
      for (const key of c.keys) {
        if (key === 'reload') {
          await waitInPage(page, 'the keys drawn', () => KorvestanPage.programWaits() ||
            !document.getElementById('ended').hidden);
          await page.reload();
          await waitInPage(page, 'the drawing shown again', () => window.KorvestanPage &&
            KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() && !KorvestanPage.givingCodes());
        } else {
          await page.keyboard.press(key);
        }
      }
      await drawnAndWaiting(page);
      assert.deepEqual(await keptCodes(page), c.remain, 'the kept drawing');
      const difference = firstDifference(await canvasPicture(page), offscreenPicture([...c.remain, esc]));
      assert.equal(difference, null, difference);
      // What is kept is what comes back.
      await page.reload();
      await waitInPage(page, 'the drawing shown again', () => window.KorvestanPage &&
        KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() && !KorvestanPage.givingCodes());
      const again = firstDifference(await canvasPicture(page), offscreenPicture([...c.remain, esc]));
      assert.equal(again, null, `after a reload: ${again}`);
      // An Esc among the keys ends the program: its end throws nothing that the page leaves uncaught.
      assert.deepEqual(page.errors, [], 'no uncaught error in the page');
      await context.close();
    });
  }

  test('the Undo and Redo buttons are enabled only when there is something to take or give back', async () => {
    const page = await openPage(chromium.browser, chromium.server.url);
    const undo = page.getByRole('button', {name: 'Undo', exact: true});
    const redo = page.getByRole('button', {name: 'Redo', exact: true});
    await drawnAndWaiting(page);
    assert.deepEqual(await buttons(page), {undo: false, redo: false}, 'at the start screen');
    for (const key of ['Digit4', 'ArrowRight', 'ArrowRight']) await page.keyboard.press(key);
    await waitInPage(page, 'Undo enabled', () => !document.getElementById('undo').disabled);
    assert.deepEqual(await buttons(page), {undo: true, redo: false}, 'after keys');
    await undo.click();
    await waitInPage(page, 'Redo enabled', () => !document.getElementById('redo').disabled);
    assert.deepEqual(await buttons(page), {undo: true, redo: true}, 'after an undo');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'screen', 'the keys stay the screen\'s');
    await undo.click();
    await undo.click();
    await waitInPage(page, 'Undo disabled', () => document.getElementById('undo').disabled);
    assert.deepEqual(await buttons(page), {undo: false, redo: true}, 'all taken back');
    assert.deepEqual(await keptCodes(page), []);
    await redo.click();
    await drawnAndWaiting(page);
    assert.deepEqual(await keptCodes(page), [52]);
    await page.keyboard.press('ArrowDown');
    await waitInPage(page, 'Redo disabled', () => document.getElementById('redo').disabled);
    assert.deepEqual(await buttons(page), {undo: true, redo: false}, 'a new key drops what could be given back');
    await drawnAndWaiting(page);
    const difference = firstDifference(await canvasPicture(page), offscreenPicture([52, 0, 80, esc]));
    assert.equal(difference, null, difference);
    await page.close();
  });

  test('on a touch screen Undo and Redo are among the on-screen keys', async () => {
    const context = await chromium.browser.newContext({viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true,
      hasTouch: true});
    const page = await openPage(context, chromium.server.url, {viewport: {width: 390, height: 844}});
    const key = (name) => page.getByRole('button', {name, exact: true});
    for (const name of ['3', 'Right', 'Right', 'Down']) await key(name).tap();
    await waitInPage(page, 'Undo enabled', () => KorvestanPage.programWaits() &&
      !document.querySelector('#pad [data-history=undo]').disabled);
    await key('Undo').tap();
    await key('Undo').tap();
    await waitInPage(page, 'Redo enabled', () => KorvestanPage.programWaits() &&
      !document.querySelector('#pad [data-history=redo]').disabled);
    await key('Redo').tap();
    await drawnAndWaiting(page);
    assert.deepEqual(await keptCodes(page), [51, 0, 77, 0, 77]);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'screen', 'the keys stay the screen\'s');
    const difference = firstDifference(await canvasPicture(page), offscreenPicture([51, 0, 77, 0, 77, esc]));
    assert.equal(difference, null, difference);
    await context.close();
  });
});
