// The browser build's figures: what a visitor downloads, how soon the start screen is
// drawn, and how long a key (or a tap on an on-screen key) takes from its key-down
// (or pointer-down) to the end of its putImageData, in Debian's headless Chromium.
// Run with `make bench-web`.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, missingTools, openPage, serveBuild, site } from '../tests/web/harness.mjs';

const missing = missingTools();
if (missing) {
  console.log(`web benchmark skipped: ${missing}`);
  process.exit(0);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// The whole site, as a host would serve it compressed.
let gzipped = 0;
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(join(site, name));
  const size = gzipSync(bytes, {level: 9}).length;
  gzipped += size;
  console.log(`  ${name}: ${bytes.length} bytes, ${size} gzipped`);
}
console.log(`the site, gzipped: ${(gzipped / 1024).toFixed(1)} KB (goal: under 100 KB)`);

const server = await serveBuild();
const browser = await launchChromium();
try {
  const loads = [];
  for (let i = 0; i < 5; i++) {
    const context = await browser.newContext();
    const page = await openPage(context, server.url);
    loads.push(await page.evaluate(() => KorvestanPage.stats.firstPresentAt));
    await context.close();
  }
  console.log(`page load to start screen: median ${median(loads).toFixed(1)} ms of 5 loads, each in a new profile`);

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
    `${sorted[989].toFixed(2)} ms over 1000 keys (goal: median at most 2 ms)`);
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
