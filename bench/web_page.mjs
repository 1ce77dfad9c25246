// The browser build's figures: what a visitor downloads, how soon the page shows its
// text and its start screen (cold, and reloaded offline), each beside a blank page's
// first paint (and beside that blank page with the site's stylesheet linked), the README
// drawing's share link, a drawing of a million keys opened (beside the native program's
// open) and made into a time-lapse (with the page's longest task meanwhile), and how long
// a key (or a tap on an on-screen key) takes from its key-down (or pointer-down) to the
// end of its putImageData, in Debian's headless Chromium.
// Run with `make bench-web`; the loads run on two cores (taskset -c 0,1), as on the CI
// machines.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  chooseDrawingFile, launchChromium, missingTools, nativeBuild, openPage, serveBuildApart, site, waitInPage,
} from '../tests/web/harness.mjs';

const missing = missingTools();
if (missing) {
  console.log(`web benchmark skipped: ${missing}`);
  process.exit(0);
}

// The whole benchmark on two cores, the browser with it.
if (!process.env.KORVESTAN_BENCH_ON_TWO_CORES) {
  const pinned = spawnSync('taskset', ['-c', '0,1', process.execPath, ...process.argv.slice(1)],
    {stdio: 'inherit', env: {...process.env, KORVESTAN_BENCH_ON_TWO_CORES: '1'}});
  if (!pinned.error) process.exit(pinned.status ?? 1);
  console.log(`(taskset is not at hand: ${pinned.error.message}; on every core)`);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const runs = 10;

// The whole site, as a host would serve it compressed.
let gzipped = 0;
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(join(site, name));
  const size = gzipSync(bytes, {level: 9}).length;
  gzipped += size;
  console.log(`  ${name}: ${bytes.length} bytes, ${size} gzipped`);
}
console.log(`the site, gzipped: ${(gzipped / 1024).toFixed(1)} KB, the worker and manifest included (goal: under 100 KB)`);

// Served as a host serves it, by a process of its own (on the same two cores).
const server = await serveBuildApart();
const browser = await launchChromium();
const firstPaint = (page) => page.evaluate(() => new Promise((found) => {
  const look = () => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    if (paint) found(paint.startTime);
    else requestAnimationFrame(look);
  };
  look();
}));
// The start screen's time as the page took it. Waited for by a promise in the page
// rather than playwright's waitForFunction, whose script, put into the page while it
// still loads, would cost the start screen itself some 20 ms on two cores.
const startScreen = (page) => page.evaluate(() => new Promise((drawn) => {
  const look = () => {
    if (window.KorvestanPage && KorvestanPage.stats.presents > 0) drawn(KorvestanPage.stats.firstPresentAt);
    else setTimeout(look, 20);
  };
  look();
}));
// A reference page's first paint, in a new profile.
const firstPaintOf = async (path) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url + path);
  const paint = await firstPaint(page);
  await context.close();
  return paint;
};
try {
  const blank = [], text = [], start = [], offline = [], styled = [];
  for (let i = 0; i < runs; i++) {
    // Each in a new profile: a cold cache.
    blank.push(await firstPaintOf('blank.html'));

    const context = await browser.newContext();
    const page = await context.newPage({viewport: {width: 1400, height: 1100}});
    page.on('pageerror', (error) => console.error('page error:', error.message));
    await page.goto(server.url);
    start.push(await startScreen(page));
    text.push(await firstPaint(page));
    await waitInPage(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
    await context.setOffline(true);
    await page.reload();
    offline.push(await startScreen(page));
    await context.close();

    // Last, so that the figures above are taken as they always were.
    styled.push(await firstPaintOf('blank-styled.html'));
  }
  const b = median(blank);
  console.log(`blank page's first paint: median ${b.toFixed(1)} ms of ${runs}, each in a new profile`);
  console.log(`first text paint: median ${median(text).toFixed(1)} ms, ${(median(text) - b).toFixed(1)} ms after the blank ` +
    `page's (goal: at most 30 ms after)`);
  console.log(`start screen drawn: median ${median(start).toFixed(1)} ms, ${(median(start) / b).toFixed(2)} times the blank ` +
    `page's first paint (goal: at most 2.0)`);
  console.log(`start screen after an offline reload: median ${median(offline).toFixed(1)} ms, ` +
    `${(median(offline) / b).toFixed(2)} times the blank page's first paint (goal: at most 2.0)`);
  // The same, each load beside the blank page loaded just before it: a machine whose
  // speed drifts over the runs moves both alike.
  const paired = (values, compare) => median(values.map((value, i) => compare(value, blank[i])));
  console.log(`each load beside the blank page's just before it (median of ${runs}): first text paint ` +
    `${paired(text, (t, bl) => t - bl).toFixed(1)} ms after, start screen ${paired(start, (t, bl) => t / bl).toFixed(2)} ` +
    `times, offline reload ${paired(offline, (t, bl) => t / bl).toFixed(2)} times`);
  // What no page can go below where the host allows no inline style: the stylesheet is a
  // request of its own before anything is painted.
  console.log(`the blank page with the site's stylesheet linked: first paint median ${median(styled).toFixed(1)} ms, ` +
    `${paired(styled, (t, bl) => t - bl).toFixed(1)} ms after the blank page's (paired); the page's first text paint ` +
    `${(median(text) - median(styled)).toFixed(1)} ms after it`);

  // The README's drawing as a share link.
  {
    const context = await browser.newContext({viewport: {width: 1400, height: 1100}, acceptsDownloads: true});
    const page = await openPage(context, server.url);
    const readme = [...readFileSync(new URL('../docs/drawing.keys', import.meta.url))];
    await chooseDrawingFile(page, {name: 'readme.korvestan', mimeType: 'application/octet-stream',
      buffer: Buffer.from([...Buffer.from('KORVESTAN drawing 1\n'), ...readme])});
    await waitInPage(page, 'the drawing opened', () => window.KorvestanPage && KorvestanPage.stats.presents > 0 &&
      KorvestanPage.keptDrawing().length > 1000);
    await page.click('#share');
    await waitInPage(page, 'the link', () => document.getElementById('link')?.value.includes('#'));
    const link = await page.inputValue('#link');
    console.log(`share link of the README's drawing (${readme.length} codes): ${link.length - link.indexOf('#')} ` +
      `characters in its fragment, ${link.length} with this address`);
    const asked = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-time-lapse')]);
    const gif = readFileSync(await download.path());
    console.log(`time-lapse of the README's drawing: ${gif.length} bytes, made in ${Date.now() - asked} ms`);
    await context.close();
  }

  // A drawing of 1,000,000 keys (boxes of arrows in four colours): opened in the page,
  // from the page's start to the picture with the program waiting, against the native
  // program's open of the same file offscreen (its whole run, start to end); then its
  // time-lapse, and the longest task of the page's thread while it is made.
  {
    const folder = mkdtempSync(join(tmpdir(), 'korvestan-bench-'));
    try {
      const round = [[52], ...Array(100).fill([0, 77]), [50], ...Array(100).fill([0, 80]), [49],
        ...Array(100).fill([0, 75]), [56], ...Array(100).fill([0, 72])];
      const keys = Array.from({length: 1000000}, (_, i) => round[i % round.length]);
      const drawing = join(folder, 'million.korvestan');
      writeFileSync(drawing, Buffer.concat([Buffer.from('KORVESTAN drawing 1\n'), Buffer.from(keys.flat())]));
      const nativeRuns = [];
      for (let i = 0; i < 5; i++) {
        const started = process.hrtime.bigint();
        const run = spawnSync(join(nativeBuild, 'korvestan'), [drawing], {cwd: nativeBuild, input: Buffer.alloc(0),
          env: {...process.env, KORVESTAN_VIDEO: 'offscreen'}});
        if (run.status !== 1) throw new Error(`the native open ended with ${run.status}: ${run.stderr}`);
        nativeRuns.push(Number(process.hrtime.bigint() - started) / 1e6);
      }
      const context = await browser.newContext({viewport: {width: 1400, height: 1100}, acceptsDownloads: true});
      const page = await openPage(context, server.url);
      page.on('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForEvent('load'), chooseDrawingFile(page, drawing)]);
      await page.waitForFunction(() => window.KorvestanPage && KorvestanPage.programWaits() && !KorvestanPage.givingCodes(),
        undefined, {timeout: 120000});
      const opens = [];
      for (let i = 0; i < 5; i++) {
        await page.reload();
        opens.push(await page.evaluate(() => new Promise((shown) => {
          const look = () => {
            if (window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
                !KorvestanPage.givingCodes()) shown(performance.now());
            else setTimeout(look, 2);
          };
          look();
        })));
      }
      console.log(`opening 1,000,000 keys: median ${median(opens).toFixed(0)} ms in the page, from its start to the ` +
        `picture (goal: at most 300 ms); the native program's whole offscreen run on the same file: median ` +
        `${median(nativeRuns).toFixed(0)} ms`);
      await page.evaluate(() => {
        window.longestTask = 0;
        new PerformanceObserver((entries) => {
          for (const entry of entries.getEntries()) window.longestTask = Math.max(window.longestTask, entry.duration);
        }).observe({type: 'longtask'});
      });
      const asked = Date.now();
      const [download] = await Promise.all([page.waitForEvent('download', {timeout: 300000}),
        page.click('#save-time-lapse')]);
      const made = Date.now() - asked;
      const gif = readFileSync(await download.path());
      console.log(`time-lapse of 1,000,000 keys: ${gif.length} bytes, made in ${made} ms; the page's longest task ` +
        `meanwhile ${(await page.evaluate(() => window.longestTask)).toFixed(0)} ms (goal: none over 50 ms)`);
      await context.close();
    } finally {
      rmSync(folder, {recursive: true, force: true});
    }
  }

  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.addEventListener('keydown', () => { window.lastKeyDownAt = performance.now(); }, true);
  });
  const page = await openPage(context, server.url);
  const keys = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'Digit2', 'Digit4'];
  const latencies = [];
  for (let i = 0; i < 1000; i++) {
    await page.keyboard.press(keys[i % keys.length]);
    latencies.push(await page.evaluate(() => KorvestanPage.stats.lastPresentAt - lastKeyDownAt));
  }
  const sorted = [...latencies].sort((a, b) => a - b);
  console.log(`key to canvas: median ${median(latencies).toFixed(2)} ms, 99th percentile ` +
    `${sorted[989].toFixed(2)} ms over 1000 keys, each kept in storage (goal: median at most 2 ms)`);
  await context.close();

  // A phone: the time from the finger's pointer-down on an on-screen key to its frame.
  const phone = await browser.newContext({viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true});
  await phone.addInitScript(() => {
    window.addEventListener('pointerdown', () => { window.lastTapAt = performance.now(); }, true);
  });
  const phonePage = await openPage(phone, server.url, {viewport: {width: 390, height: 844}});
  const buttons = ['Right', 'Down', 'Left', 'Up', '2', '4'];
  const taps = [];
  for (let i = 0; i < 300; i++) {
    await phonePage.getByRole('button', {name: buttons[i % buttons.length], exact: true}).tap();
    await phonePage.waitForFunction((n) => KorvestanPage.stats.presents >= n, i + 2);
    taps.push(await phonePage.evaluate(() => KorvestanPage.stats.lastPresentAt - lastTapAt));
  }
  const sortedTaps = [...taps].sort((a, b) => a - b);
  console.log(`tap to canvas: median ${median(taps).toFixed(2)} ms, 99th percentile ` +
    `${sortedTaps[296].toFixed(2)} ms over 300 taps (goal: median at most 2 ms)`);
  await phone.close();
} finally {
  await browser.close();
  await server.close();
}
