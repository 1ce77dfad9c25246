// A whole browser killed (SIGKILL, as a crash or a power cut would end it): once the page
// has said its drawing's copy is on the disk, the next start of the browser goes on with
// every key of it, in Debian's Chromium with a profile of its own.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromiumFlags, chromiumPath, missingTools, serveBuild, waitInPage } from './harness.mjs';

const missing = missingTools();
if (missing) console.log(`# crash tests skipped: ${missing}`);

const right = [0, 77], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();

describe('the page when the whole browser is killed', {skip: missing || false}, () => {
  let server;
  let profile;

  before(async () => {
    server = await serveBuild();
    profile = mkdtempSync(join(tmpdir(), 'korvestan-profile-'));
  });
  after(async () => {
    await server?.close();
    if (profile) rmSync(profile, {recursive: true, force: true});
  });

  // Chromium on the profile, started by the test itself so that it can be killed; and
  // playwright connected to it.
  async function startBrowser() {
    const portFile = join(profile, 'DevToolsActivePort');
    rmSync(portFile, {force: true});
    const args = [...chromiumFlags, `--user-data-dir=${profile}`, '--remote-debugging-port=0', 'about:blank'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    // A process group of its own, so that the whole browser (its renderers and helpers
    // too) is killed at once, as a crash would end it.
    const child = spawn(chromiumPath, args, {stdio: 'ignore', detached: true});
    for (let waited = 0; !existsSync(portFile) || !readFileSync(portFile, 'utf8').includes('\n'); waited++) {
      if (waited > 300 || child.exitCode !== null) throw new Error('Chromium gave no debugging port');
      await new Promise((again) => setTimeout(again, 100));
    }
    const port = readFileSync(portFile, 'utf8').split('\n')[0];
    const { chromium } = await import('playwright-core');
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    return {child, browser, context: browser.contexts()[0]};
  }
  // Kills every process of the browser and waits until none is left, so that nothing
  // still writes into the profile when the next browser starts or the profile goes.
  async function killBrowser(child) {
    const group = -child.pid;
    const alive = () => {
      try {
        process.kill(group, 0);
        return true;
      } catch {
        return false;
      }
    };
    if (alive()) process.kill(group, 'SIGKILL');
    for (let waited = 0; alive(); waited++) {
      if (waited > 300) throw new Error('the killed browser\'s processes did not end');
      await new Promise((again) => setTimeout(again, 100));
    }
  }
  const started = (page) => waitInPage(page, 'the drawing started',
    () => window.KorvestanPage && KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() &&
      !KorvestanPage.givingCodes());

  test('a kill after the copy is on the disk loses no key', async () => {
    const first = await startBrowser();
    const page = await first.context.newPage();
    await page.goto(server.url);
    await started(page);
    for (const key of ['Digit4', ...Array(30).fill('ArrowRight'), 'Digit2', ...Array(20).fill('ArrowDown')])
      await page.keyboard.press(key);
    const length = 'KORVESTAN drawing 1\n'.length + 2 + 2 * 50;
    await waitInPage(page, 'the copy committed', (n) => KorvestanPage.keptDrawing().length === n &&
      KorvestanPage.durableCopy.committed === n, length);
    await killBrowser(first.child);

    const second = await startBrowser();
    try {
      const again = await second.context.newPage();
      await again.goto(server.url);
      // Storage may have lost the end of it: then the page takes the durable copy and starts
      // again with it.
      for (let tries = 0; ; tries++) {
        try {
          await waitInPage(again, 'the whole drawing', (n) => window.KorvestanPage && KorvestanPage.programWaits() &&
            !KorvestanPage.givingCodes() && KorvestanPage.keptDrawing().length === n, length);
          break;
        } catch (error) {
          // The page started again under the wait.
          if (tries >= 2) throw error;
        }
      }
      await started(again);
      const kept = [...Buffer.from(await again.evaluate(() => KorvestanPage.keptDrawing()), 'latin1')].slice(20);
      assert.deepEqual(kept, [52, ...times(30, right), 50, ...times(20, down)], 'every key');
      // And the copy in storage caught up with it.
      assert.equal(await again.evaluate(() => Number(localStorage.getItem('korvestan-drawing'))), length);
    } finally {
      await second.browser.close().catch(() => {});
      await killBrowser(second.child);
    }
  });
});
