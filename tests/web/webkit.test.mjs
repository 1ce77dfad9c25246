// The page in WebKit: Debian's WebKitWebDriver driving its MiniBrowser under a private
// Xvfb, through selenium-webdriver. Keys draw what the same codes draw on the
// offscreen device.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  decodePng, firstDifference, forgetKeptDrawingScript, freePort, keyChord, miniBrowserPath, missingWebKit, nativePictureOfDrawing,
  offscreenPicture, pointerStrokes, serveBuild, startXvfb, strokeProblem, undoScripts, webkitDriverPath,
} from './harness.mjs';
import { zerosDeflated } from './hostile_input.mjs';

const missing = missingWebKit();
if (missing) console.log(`# WebKit tests skipped: ${missing}`);

const right = [0, 77], left = [0, 75], up = [0, 72], down = [0, 80];
const times = (n, codes) => Array(n).fill(codes).flat();
const esc = 27;

describe('the page in WebKit', {skip: missing || false}, () => {
  let server;
  let xvfb;
  let driverProcess;
  let driver;
  let Key;
  // What the driver and the browser it runs wrote, for a test that fails.
  let driverSaid = '';

  before(async () => {
    server = await serveBuild();
    xvfb = await startXvfb();
    const port = await freePort();
    // WebKitGTK 2.50's baseline compiler for wasm now and then makes the program trap
    // as it starts ("Out of bounds memory access", about one start in 600 here), where
    // the engine's interpreter and its optimizing compiler run the same program right
    // every time; the program takes the same inputs on every start. The browser runs
    // without that one compiler, so that the tests see the page and not that fault.
    driverProcess = spawn(webkitDriverPath, [`--port=${port}`, '--host=127.0.0.1'],
      {env: {...process.env, DISPLAY: xvfb.display, JSC_useBBQJIT: 'false'}, stdio: ['ignore', 'pipe', 'pipe']});
    driverProcess.stdout.on('data', (text) => { driverSaid += text; });
    driverProcess.stderr.on('data', (text) => { driverSaid += text; });
    const webdriver = await import('selenium-webdriver');
    Key = webdriver.Key;
    // The driver takes a moment to listen; a session asked for too early is refused.
    const url = `http://127.0.0.1:${port}`;
    for (let tries = 0; ; tries++) {
      try {
        driver = await new webdriver.Builder().usingServer(url).withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': {binary: miniBrowserPath, args: ['--automation']},
        }).build();
        break;
      } catch (error) {
        if (tries >= 100) throw new Error(`WebKitWebDriver gave no session within 20 s: ${error.message}; it said: ${driverSaid}`);
        await new Promise((again) => setTimeout(again, 200));
      }
    }
  });
  after(async () => {
    await driver?.quit();
    driverProcess?.kill();
    xvfb?.stop();
    await server?.close();
  });

  // What the page shows, for a wait that gives up.
  const pageState = () => driver.executeScript(`return JSON.stringify({address: location.href,
    state: document.readyState, body: document.body && document.body.className,
    message: (document.getElementById('message') || {}).textContent,
    loading: (document.getElementById('loading') || {}).textContent,
    page: window.KorvestanPage && {stats: KorvestanPage.stats, waits: KorvestanPage.programWaits(),
      givingCodes: KorvestanPage.givingCodes(), kept: KorvestanPage.keptDrawing().length}})`)
    .catch((error) => `(no answer: ${error.name} ${error.message})`);
  const waitFor = async (what, script, timeout = 20000) => {
    try {
      await driver.wait(async () => {
        try {
          return await driver.executeScript(script);
        } catch (error) {
          // A page on its way to a reload (a dropped drawing, a link) answers nothing yet.
          if (error.name === 'NoSuchFrameError' || /unload/.test(error.message)) return false;
          throw error;
        }
      }, timeout);
    } catch (error) {
      throw new Error(`waited for ${what}: ${error.name} ${error.message}; the page showed ${await pageState()}; ` +
        `the browser said: ${driverSaid.slice(-2000) || 'nothing'}`);
    }
  };
  const canvas = async () => {
    const url = await driver.executeScript("return document.getElementById('screen').toDataURL('image/png')");
    return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  };

  // The tests share one browser, which keeps the page's drawing: each starts anew.
  const openAnew = async () => {
    await driver.get(server.url);
    await waitFor('the start screen', 'return window.KorvestanPage && KorvestanPage.stats.presents > 0');
    await driver.executeAsyncScript(forgetKeptDrawingScript);
    await driver.navigate().refresh();
  };
  const shownAgain = () => waitFor('the drawing shown again', 'return window.KorvestanPage && ' +
    'KorvestanPage.stats.presents > 0 && KorvestanPage.programWaits() && !KorvestanPage.givingCodes()');
  const kept = async () => [...Buffer.from(await driver.executeScript('return KorvestanPage.keptDrawing()'), 'latin1')];
  const typeKeys = async (keys) => {
    const actions = driver.actions();
    for (const key of keys) actions.keyDown(key).keyUp(key);
    await actions.perform();
  };

  test('registers its worker once the page is shown, for the offline reload', async () => {
    await openAnew();
    await shownAgain();
    await waitFor('the worker registered', 'return navigator.serviceWorker.getRegistration().then(Boolean)');
  });

  test('Tab and Shift+Tab leave the screen and come back, and are no keys of the program', async () => {
    await openAnew();
    await shownAgain();
    await typeKeys([Key.ARROW_RIGHT]);
    await waitFor('the key taken', 'return KorvestanPage.stats.keysQueued === 1 && KorvestanPage.programWaits()');
    await typeKeys([Key.TAB]);
    assert.notEqual(await driver.executeScript('return document.activeElement.id'), 'screen');
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.TAB).keyUp(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'screen');
    assert.equal(await driver.executeScript('return KorvestanPage.stats.keysQueued'), 1);
  });

  test('a reload keeps the drawing, which the native program opens alike; a dropped drawing opens; a share link plays', async () => {
    await openAnew();
    await shownAgain();
    await typeKeys(['6', ...Array(14).fill(Key.ARROW_UP)]);
    await waitFor('the keys taken', 'return KorvestanPage.stats.keysQueued === 15 && KorvestanPage.programWaits()');
    await driver.navigate().refresh();
    await shownAgain();
    await typeKeys(Array(6).fill(Key.ARROW_RIGHT));
    await waitFor('the keys taken', 'return KorvestanPage.stats.keysQueued === 6 && KorvestanPage.programWaits()');
    const codes = [54, ...times(14, up), ...times(6, right)];
    assert.deepEqual((await kept()).slice(20), codes);
    let difference = firstDifference(await canvas(), offscreenPicture([...codes, esc]));
    assert.equal(difference, null, `after the reload: ${difference}`);
    difference = firstDifference(nativePictureOfDrawing(Buffer.from(await kept())).picture, await canvas());
    assert.equal(difference, null, `the native program on the drawing: ${difference}`);

    const dropped = [51, ...times(25, left), ...times(4, down)];
    await driver.executeScript(`window.confirm = () => true;
      window.beforeTheDrop = true;
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(arguments[0])], 'dropped.korvestan'));
      // After the script has answered: the drop reloads the page, which would cut the answer off.
      setTimeout(() => document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
        cancelable: true})), 0);`,
    [...Buffer.from('KORVESTAN drawing 1\n'), ...dropped]);
    await waitFor('the dropped drawing', `return !window.beforeTheDrop && window.KorvestanPage && KorvestanPage.stats.presents > 0 &&
      KorvestanPage.programWaits() && KorvestanPage.keptDrawing().length === ${20 + dropped.length}`);
    difference = firstDifference(await canvas(), offscreenPicture([...dropped, esc]));
    assert.equal(difference, null, `the dropped drawing: ${difference}`);

    await driver.executeScript("document.getElementById('share').click()");
    await waitFor('the link', "return document.getElementById('link')?.value.includes('#')");
    const link = await driver.executeScript("return document.getElementById('link').value");
    await driver.executeScript('localStorage.clear()');
    await driver.executeAsyncScript(forgetKeptDrawingScript);
    await driver.get('about:blank');
    await driver.get(link);
    await shownAgain();
    difference = firstDifference(await canvas(), offscreenPicture([...dropped, esc]));
    assert.equal(difference, null, `the shared drawing: ${difference}`);
    assert.deepEqual((await kept()).slice(20), dropped, 'kept as the visitor\'s own');
  });

  // Playwright's names of keys, as WebDriver's.
  const webDriverKey = (name) => ({ArrowRight: Key.ARROW_RIGHT, ArrowLeft: Key.ARROW_LEFT, ArrowUp: Key.ARROW_UP,
    ArrowDown: Key.ARROW_DOWN, Escape: Key.ESCAPE, Control: Key.CONTROL, Shift: Key.SHIFT}[name] ||
    name.replace(/^(Digit|Key)/, '').toLowerCase());
  const keptCodes = async () => (await kept()).slice(20);

  for (const c of undoScripts) {
    test(`undo and redo keep the keys that remain: ${c.what}`, async () => {
      await openAnew();
      await shownAgain();
      let pressed = 0;
      const taken = () => waitFor('the keys taken', `return KorvestanPage.stats.keysQueued === ${pressed} &&
        (KorvestanPage.programWaits() || !document.getElementById('ended').hidden)`);
      for (const step of c.keys) {
        if (step === 'reload') {
          await taken();
          await driver.navigate().refresh();
          await shownAgain();
          pressed = 0;
          continue;
        }
        const {modifiers, key} = keyChord(step);
        const actions = driver.actions();
        for (const modifier of modifiers) actions.keyDown(webDriverKey(modifier));
        actions.keyDown(webDriverKey(key)).keyUp(webDriverKey(key));
        for (const modifier of modifiers.reverse()) actions.keyUp(webDriverKey(modifier));
        await actions.perform();
        pressed++;
      }
      await taken();
      assert.deepEqual(await keptCodes(), c.remain, 'the kept drawing');
      const difference = firstDifference(await canvas(), offscreenPicture([...c.remain, esc]));
      assert.equal(difference, null, difference);
    });
  }

  test('mouse strokes steer the pen with arrow keys only, to the pointer\'s pixel', async () => {
    await openAnew();
    await shownAgain();
    const {Origin} = await import('selenium-webdriver/lib/input.js');
    const box = await driver.executeScript(`const r = document.getElementById('screen').getBoundingClientRect();
      return {left: r.left, top: r.top, scale: r.width / 640}`);
    // The middle of a screen pixel, in the whole CSS pixels that WebDriver moves by.
    const at = ([x, y]) => ({x: Math.round(box.left + (x + 0.5) * box.scale), y: Math.round(box.top + (y + 0.5) * box.scale),
      origin: Origin.VIEWPORT});
    for (const c of pointerStrokes) {
      const before = await keptCodes();
      const actions = driver.actions().move(at(c.press)).press();
      let from = c.press;
      for (const point of c.through) {
        for (let step = 1; step <= 8; step++)
          actions.move(at([from[0] + (point[0] - from[0]) * step / 8, from[1] + (point[1] - from[1]) * step / 8]));
        from = point;
      }
      await actions.release().perform();
      await waitFor('the stroke drawn', 'return KorvestanPage.programWaits() && !KorvestanPage.givingCodes()');
      const codes = await keptCodes();
      assert.deepEqual(codes.slice(0, before.length), before, `${c.what}: the keys before it stay`);
      assert.equal(strokeProblem(c, codes.slice(before.length)).problem, null);
    }
    const difference = firstDifference(await canvas(), offscreenPicture([...await keptCodes(), esc]));
    assert.equal(difference, null, difference);
  });

  test('keys draw as the offscreen device does', async () => {
    await openAnew();
    await waitFor('the start screen', 'return window.KorvestanPage && KorvestanPage.stats.presents > 0');
    const keys = [...Array(20).fill(Key.ARROW_RIGHT), '3', ...Array(10).fill(Key.ARROW_DOWN), '*',
      ...Array(6).fill(Key.ARROW_LEFT), '8', 'M', 'M', 'P', ...Array(12).fill(Key.ARROW_UP), 'm', '0', 'H'];
    const codes = [...times(20, right), 51, ...times(10, down), 42, ...times(6, left), 56, 77, 77, 80,
      ...times(12, up), 109, 48, 72, esc];
    const actions = driver.actions();
    for (const key of keys) actions.keyDown(key).keyUp(key);
    await actions.perform();
    await waitFor(`all ${keys.length} keys taken`,
      `return KorvestanPage.stats.keysQueued === ${keys.length} && KorvestanPage.programWaits()`);
    const difference = firstDifference(await canvas(), offscreenPicture(codes));
    assert.equal(difference, null, difference);
  });

  test('a deflate bomb in a link is refused, saying why, and the drawing kept is left as it was', async () => {
    await openAnew();
    await shownAgain();
    await typeKeys(['5', ...Array(3).fill(Key.ARROW_DOWN)]);
    await waitFor('the keys taken', 'return KorvestanPage.stats.keysQueued === 4 && KorvestanPage.programWaits()');
    const before = await kept();
    // 512 MB of zeros in some 700,000 characters of link.
    const bomb = (await zerosDeflated(512)).toString('base64url');
    await driver.executeScript(`window.beforeTheReload = true;
      setTimeout(() => { location.hash = arguments[0]; location.reload(); }, 0);`, '#1.' + bomb);
    await waitFor('the refusal', `return !window.beforeTheReload && window.KorvestanPage && KorvestanPage.programWaits() &&
      /damaged and could not be read \\(longer than/.test(document.getElementById('message').textContent)`, 60000);
    assert.deepEqual(await kept(), before);
  });

  test('two tabs typing at the same instant never mix: one owns the kept drawing, the other says it is not kept', async () => {
    await openAnew();
    await shownAgain();
    const first = await driver.getWindowHandle();
    await driver.switchTo().newWindow('tab');
    const second = await driver.getWindowHandle();
    try {
      await driver.get(server.url);
      await waitFor('the note in the second tab', `return window.KorvestanPage && KorvestanPage.stats.presents > 0 &&
        /Another tab of this page keeps its drawing/.test(document.getElementById('message').textContent)`);
      // Keys far past a storage part, in both tabs, a round in each in turn with no wait between.
      const rounds = 100, perRound = 90;
      const typeIn = `for (let i = 0; i < arguments[1]; i++) document.getElementById('screen').dispatchEvent(
        new KeyboardEvent('keydown', {key: arguments[0], code: arguments[0], bubbles: true, cancelable: true}));`;
      for (let round = 0; round < rounds; round++) {
        const key = round % 2 ? 'ArrowLeft' : 'ArrowRight';
        for (const tab of [first, second]) {
          await driver.switchTo().window(tab);
          await driver.executeScript(typeIn, key, perRound);
        }
      }
      const codes = Array.from({length: rounds}, (_, round) => times(perRound, round % 2 ? left : right)).flat();
      for (const tab of [first, second]) {
        await driver.switchTo().window(tab);
        await waitFor('every key taken', `return KorvestanPage.programWaits() &&
          KorvestanPage.keptDrawing().length === ${20 + codes.length}`, 60000);
      }
      const stored = await driver.executeScript(`const length = Number(localStorage.getItem('korvestan-drawing'));
        let text = '';
        for (let i = 0; i * 16384 < length; i++) text += localStorage.getItem('korvestan-drawing-' + i);
        return [...text.slice(0, length)].map((c) => c.charCodeAt(0));`);
      assert.deepEqual(stored.slice(20), codes, 'kept: one tab\'s drawing alone, every key once');
    } finally {
      await driver.switchTo().window(second);
      await driver.close();
      await driver.switchTo().window(first);
    }
  });
});
