// The page's examples, in Debian's Chromium: each opens, is played as it was made, ends
// as the native program shows the same drawing, and is then the visitor's own to go on
// with; a drawing of the visitor's own is replaced only once they agree.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  canvasPicture, chromiumOnBuild, firstDifference, keptCodes, missingTools, nativeBuild, nativePictureOfDrawing,
  offscreenPicture, openPage, waitInPage,
} from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# example tests skipped: ${missing}`);

const folder = join(nativeBuild, 'examples');
const examples = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.korvestan')).sort() : [];
const header = 'KORVESTAN drawing 1\n';
const esc = 27;
const shownAgain = (page) => waitInPage(page, 'the drawing shown', () => window.KorvestanPage &&
  KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() && !KorvestanPage.givingCodes());
const title = (name) => {
  const words = name.replace(/\.korvestan$/, '').replace(/[-_]+/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
};

describe('the examples on the page', {skip: missing || false}, () => {
  const chromium = chromiumOnBuild();

  test('the page lists the examples the build made', async () => {
    assert.ok(examples.length > 0, `the native build made examples in ${folder}`);
    const page = await openPage(chromium.browser, chromium.server.url);
    const listed = await page.locator('#examples a').allTextContents();
    assert.deepEqual(listed, examples.map(title));
    await page.close();
  });

  for (const name of examples) {
    test(`${title(name)} opens, played as it was made, then goes on as the visitor's drawing`, async () => {
      const bytes = readFileSync(join(folder, name));
      const codes = [...bytes.subarray(header.length)];
      const context = await chromium.browser.newContext({viewport: {width: 1400, height: 1100}});
      const page = await openPage(context, chromium.server.url);
      await Promise.all([page.waitForEvent('load'), page.getByRole('link', {name: title(name), exact: true}).click()]);
      await shownAgain(page);
      assert.ok(await page.evaluate(() => KorvestanPage.stats.presents) >= 10, 'played in frames, as it was made');
      assert.equal(await page.evaluate(() => location.hash), '', 'no link left in the address');
      const difference = firstDifference(await canvasPicture(page), nativePictureOfDrawing(bytes).picture);
      assert.equal(difference, null, difference);
      // The thumbnail of it would not be the start screen: the drawing shows something.
      assert.notEqual(firstDifference(await canvasPicture(page), offscreenPicture([esc])), null);
      await page.keyboard.press('ArrowDown');
      await shownAgain(page);
      assert.deepEqual(await keptCodes(page), [...codes, 0, 80], 'the visitor goes on with it');
      await context.close();
    });
  }

  test('a drawing of the visitor\'s own is replaced only once they agree', async () => {
    const context = await chromium.browser.newContext({viewport: {width: 1400, height: 1100}});
    const page = await openPage(context, chromium.server.url);
    for (const key of ['Digit4', 'ArrowRight', 'ArrowRight']) await page.keyboard.press(key);
    await shownAgain(page);
    const own = await keptCodes(page);
    const link = page.locator('#examples a').first();
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      dialog.dismiss();
    });
    await link.click();
    await waitInPage(page, 'the question', () => document.activeElement?.id === 'screen');
    assert.match(asked, /replaced/);
    assert.deepEqual(await keptCodes(page), own, 'declined: the drawing is as it was');
    page.once('dialog', (dialog) => dialog.accept());
    await Promise.all([page.waitForEvent('load'), link.click()]);
    await shownAgain(page);
    const example = [...readFileSync(join(folder, examples[0])).subarray(header.length)];
    assert.deepEqual(await keptCodes(page), example, 'agreed: the example in its place');
    await context.close();
  });
});
