// The browser build's figures: what a visitor downloads, how soon the start screen is
// drawn, and how long a key takes from its key-down to the end of its putImageData,
// in Debian's headless Chromium. Run with `make bench-web`.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, missingTools, openPage, serveBuild, webBuild } from '../tests/web/harness.mjs';

const missing = missingTools();
if (missing) {
  console.log(`web benchmark skipped: ${missing}`);
  process.exit(0);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const files = ['index.html', 'korvestan.js', 'korvestan.wasm', 'EGAVGA.BGI', 'TRIP.CHR'];
let gzipped = 0;
for (const name of files) {
  const bytes = readFileSync(join(webBuild, name));
  const size = gzipSync(bytes, {level: 9}).length;
  gzipped += size;
  console.log(`  ${name}: ${bytes.length} bytes, ${size} gzipped`);
}
console.log(`download, gzipped: ${(gzipped / 1024).toFixed(1)} KB (goal: at most 100 KB)`);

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
} finally {
  await browser.close();
  await server.close();
}
