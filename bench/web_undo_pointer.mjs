// The page's undo and pointer figures, in Debian's headless Chromium: Ctrl+Z in a drawing
// of 100,000 keys, from its key-down to the end of the putImageData that shows the
// picture with one key fewer; and a stroke across the screen (640 pixels) in one
// pointer move, from that move to the end of the putImageData that shows the line.
// Run with `make bench-web`, after the page's other figures; on two cores (taskset -c
// 0,1), as on the CI machines.
import { spawnSync } from 'node:child_process';

import { chooseDrawingFile, launchChromium, missingTools, openPage, screenPointOnPage, serveBuildApart, waitInPage }
  from '../tests/web/harness.mjs';

const missing = missingTools();
if (missing) {
  console.log(`web undo and pointer benchmark skipped: ${missing}`);
  process.exit(0);
}

if (!process.env.KORVESTAN_BENCH_ON_TWO_CORES) {
  const pinned = spawnSync('taskset', ['-c', '0,1', process.execPath, ...process.argv.slice(1)],
    {stdio: 'inherit', env: {...process.env, KORVESTAN_BENCH_ON_TWO_CORES: '1'}});
  if (!pinned.error) process.exit(pinned.status ?? 1);
  console.log(`(taskset is not at hand: ${pinned.error.message}; on every core)`);
}

const percentile = (values, share) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
};
const shown = (page) => waitInPage(page, 'the screen shown and the program waiting',
  () => KorvestanPage.programWaits() && !KorvestanPage.givingCodes());

const server = await serveBuildApart();
const browser = await launchChromium();
try {
  // A drawing of 100,000 arrow keys, each onto a pixel not drawn before, so that every
  // undo changes the screen: from the top left corner, rows of 600 pixels there and back.
  const keys = 100000;
  const codes = [];
  const arrow = (scan, n) => { for (let i = 0; i < n && codes.length < keys * 2; i++) codes.push(0, scan); };
  arrow(75, 330);
  arrow(72, 250);
  for (let row = 0; codes.length < keys * 2; row++) {
    arrow(row % 2 ? 75 : 77, 600);
    arrow(80, 1);
  }
  const drawing = Buffer.from([...Buffer.from('KORVESTAN drawing 1\n'), ...codes]);

  const context = await browser.newContext({viewport: {width: 1400, height: 1100}});
  await context.addInitScript(() => {
    window.addEventListener('keydown', () => { window.lastKeyDownAt = performance.now(); }, true);
    window.addEventListener('pointermove', () => { window.lastPointerAt = performance.now(); }, true);
  });
  const page = await openPage(context, server.url);
  await chooseDrawingFile(page, {name: 'large.korvestan', mimeType: 'application/octet-stream', buffer: drawing});
  await waitInPage(page, 'the drawing opened', (n) => window.KorvestanPage && KorvestanPage.stats.presents > 0 &&
    KorvestanPage.keptDrawing().length > n, keys * 2);
  await shown(page);

  const undos = [];
  for (let i = 0; i < 200; i++) {
    const presents = await page.evaluate(() => KorvestanPage.stats.presents);
    await page.keyboard.press('Control+KeyZ');
    await waitInPage(page, 'the undo shown', (n) => KorvestanPage.stats.presents > n && KorvestanPage.programWaits(),
      presents);
    undos.push(await page.evaluate(() => KorvestanPage.stats.lastPresentAt - lastKeyDownAt));
  }
  console.log(`undo in a drawing of ${keys} keys, key-down to canvas: median ${percentile(undos, 0.5).toFixed(2)} ms, ` +
    `99th percentile ${percentile(undos, 0.99).toFixed(2)} ms over ${undos.length} undos (goal: median at most 20 ms)`);
  await context.close();

  // Strokes across the screen, back and forth, each a press and one move.
  const strokePage = await openPage(await browser.newContext({viewport: {width: 1400, height: 1100}}), server.url);
  await strokePage.evaluate(() => {
    window.addEventListener('pointermove', () => { window.lastPointerAt = performance.now(); }, true);
  });
  const strokes = [];
  for (let i = 0; i < 60; i++) {
    const y = 20 + (i * 7) % 440;
    const [fromX, toX] = i % 2 ? [639, 0] : [0, 639];
    const from = await screenPointOnPage(strokePage, fromX, y), to = await screenPointOnPage(strokePage, toX, y);
    await strokePage.mouse.move(from.x, from.y);
    await strokePage.mouse.down();
    await shown(strokePage);
    const presents = await strokePage.evaluate(() => KorvestanPage.stats.presents);
    await strokePage.mouse.move(to.x, to.y);
    await waitInPage(strokePage, 'the stroke shown', (n) => KorvestanPage.stats.presents > n &&
      KorvestanPage.programWaits(), presents);
    strokes.push(await strokePage.evaluate(() => KorvestanPage.stats.lastPresentAt - lastPointerAt));
    await strokePage.mouse.up();
  }
  console.log(`a 640-pixel stroke, its pointer move to canvas: median ${percentile(strokes, 0.5).toFixed(2)} ms, ` +
    `99th percentile ${percentile(strokes, 0.99).toFixed(2)} ms over ${strokes.length} strokes (goal: median at most 4 ms)`);
} finally {
  await browser.close();
  await server.close();
}
