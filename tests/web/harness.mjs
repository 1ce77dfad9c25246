// What the page tests and the page benchmark share: the built page served from this
// machine, Debian's Chromium driven by playwright-core, PNG pixels, and the offscreen
// device's picture for the same key codes.
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, accessSync, constants, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { after, before } from 'node:test';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
export const webBuild = resolve(process.env.KORVESTAN_WEB_BUILD || join(root, 'build-web'));
// What make web leaves for a static host, and only that.
export const site = join(webBuild, 'site');
export const nativeBuild = resolve(process.env.KORVESTAN_NATIVE_BUILD || join(root, 'build'));

function onPath(name) {
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// The browser: KORVESTAN_CHROMIUM, else Debian's chromium on PATH. Never a download.
export const chromiumPath = process.env.KORVESTAN_CHROMIUM || onPath('chromium') ||
  (existsSync('/usr/bin/chromium') ? '/usr/bin/chromium' : null);

// The other engines, Debian's too: Firefox ESR, and WebKitGTK's driver with its MiniBrowser.
export const firefoxPath = process.env.KORVESTAN_FIREFOX || onPath('firefox-esr') || onPath('firefox');
export const webkitDriverPath = process.env.KORVESTAN_WEBKIT_DRIVER || onPath('WebKitWebDriver');
export const miniBrowserPath = process.env.KORVESTAN_MINIBROWSER || (() => {
  for (const lib of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    if (!existsSync(lib)) continue;
    for (const folder of readdirSync(lib).filter((name) => /^webkit2?gtk-[\d.]+$/.test(name)).sort().reverse()) {
      const candidate = join(lib, folder, 'MiniBrowser');
      if (existsSync(candidate)) return candidate;
    }
  }
  return null;
})();
export const xvfbPath = onPath('Xvfb');
export const xdotoolPath = onPath('xdotool');

// Why the page cannot be tested here, or null when it can.
export function missingTools() {
  if (!chromiumPath) return 'Chromium is not installed (apt-get install chromium, or set KORVESTAN_CHROMIUM)';
  if (!existsSync(join(site, 'service-worker.js'))) return `no browser build in ${site} (make web)`;
  if (!existsSync(join(nativeBuild, 'korvestan'))) return `no native build in ${nativeBuild} (make build)`;
  return missingPackage('playwright-core');
}

function missingPackage(name) {
  try {
    createRequire(import.meta.url).resolve(name);
  } catch {
    return `${name} is not installed (cd tests/web && npm ci)`;
  }
  return null;
}

function missingBuild() {
  if (!existsSync(join(site, 'service-worker.js'))) return `no browser build in ${site} (make web)`;
  if (!existsSync(join(nativeBuild, 'korvestan'))) return `no native build in ${nativeBuild} (make build)`;
  return null;
}

export function missingFirefox() {
  if (!firefoxPath) return 'Firefox is not installed (apt-get install firefox-esr, or set KORVESTAN_FIREFOX)';
  return missingBuild() || missingPackage('puppeteer-core');
}

export function missingWebKit() {
  if (!webkitDriverPath) return 'WebKitWebDriver is not installed (apt-get install webkit2gtk-driver)';
  if (!miniBrowserPath) return 'MiniBrowser is not installed (it comes with libwebkit2gtk-4.1-0)';
  if (!xvfbPath) return 'Xvfb is not installed (apt-get install xvfb)';
  return missingBuild() || missingPackage('selenium-webdriver');
}

// A private X server for a browser with a window. Resolves once it takes clients.
export function startXvfb() {
  const xvfb = spawn(xvfbPath, ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
  let said = '';
  xvfb.stderr.on('data', (text) => { said += text; });
  return new Promise((ready, failed) => {
    let number = '';
    const bound = setTimeout(() => failed(new Error(`Xvfb named no display within 30 s; it said: ${said}`)), 30000);
    xvfb.stdio[3].on('data', (text) => {
      number += text;
      if (!number.includes('\n')) return;
      clearTimeout(bound);
      ready({display: ':' + number.trim(), stop: () => xvfb.kill()});
    });
    xvfb.on('exit', (status) => {
      clearTimeout(bound);
      failed(new Error(`Xvfb ended (${status}) before it was ready: ${said}`));
    });
  });
}

// A port on loopback that nothing listens on just now.
export function freePort() {
  return new Promise((found) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => found(port));
    });
  });
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png',
  '.txt': 'text/plain', '.css': 'text/css', '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json'};

// What a careful host allows the page: its own files, and the compiling of its wasm.
export const carefulPolicy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self'";

// The site as a static host serves it. Under /careful/ every file comes with the
// careful host's Content-Security-Policy; under /without-wasm/ with a policy as strict
// that forgets to allow the compiling of wasm.
// The folder served can change under a running server (setRoot), as a host's does when a
// new version is put up.
export function serveBuild() {
  let root = site;
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const policy = {'/careful/': carefulPolicy, '/without-wasm/': "default-src 'self'"}[
      path.slice(0, path.indexOf('/', 1) + 1)];
    if (policy) path = path.slice(path.indexOf('/', 1));
    if (path === '/blank.html' || path === '/blank-styled.html') {
      // A page of one line of text, for the figures to measure the page's first paint
      // against; the styled one also links the site's stylesheet, which a host's policy
      // that allows no inline style makes a request of its own.
      const style = path === '/blank-styled.html' ? '<link rel="stylesheet" href="blank.css">' : '';
      response.writeHead(200, {'Content-Type': 'text/html'});
      response.end(`<!doctype html><html lang="en"><meta charset="utf-8"><title>blank</title>${style}<p>A blank page.</p>`);
      return;
    }
    if (path === '/blank.css') {
      const name = readdirSync(root).find((file) => /^korvestan\.[0-9a-f]+\.css$/.test(file));
      response.writeHead(name ? 200 : 404, {'Content-Type': 'text/css'});
      response.end(name ? readFileSync(join(root, name)) : '');
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(root, '.' + path);
    if (!file.startsWith(root + '/') || !existsSync(file)) {
      // A body, as hosts give one: a browser shows an empty 404 as a failed load.
      response.writeHead(404, {'Content-Type': 'text/plain'}).end('Not found');
      return;
    }
    response.writeHead(200, {'Content-Type': types[extname(file)] || 'application/octet-stream',
      ...(policy ? {'Content-Security-Policy': policy} : {})});
    response.end(readFileSync(file));
  });
  return new Promise((ready) => {
    server.listen(0, '127.0.0.1', () => ready({
      url: `http://127.0.0.1:${server.address().port}/`,
      setRoot: (folder) => { root = resolve(folder); },
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

// serveBuild in a process of its own (serve_site.mjs), for timings: the driver's own
// work while a page loads (its protocol's messages) would otherwise hold up the
// server's answers, which a host's server never waits for.
export function serveBuildApart() {
  const child = spawn(process.execPath, [join(here, 'serve_site.mjs')], {stdio: ['pipe', 'pipe', 'inherit']});
  return new Promise((ready, failed) => {
    let said = '';
    const ended = (status) => failed(new Error(`the site's server ended (${status}) before it gave its address`));
    child.once('exit', ended);
    child.stdout.on('data', (chunk) => {
      said += chunk;
      if (!said.includes('\n')) return;
      child.off('exit', ended);
      ready({
        url: said.trim(),
        close: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.once('exit', () => done());
          child.kill();
        }),
      });
    });
  });
}

export const chromiumFlags = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export async function launchChromium() {
  const { chromium } = await import('playwright-core');
  // Playwright gives each launch a new empty profile of its own, and adds
  // --no-sandbox itself only where the sandbox cannot work (as root).
  return chromium.launch({executablePath: chromiumPath, args: chromiumFlags});
}

// For a describe's tests in Chromium: serves the build and launches the browser before
// them, closes both after them. The object's browser and server are there once the
// tests run.
export function chromiumOnBuild() {
  const served = {browser: null, server: null};
  before(async () => {
    served.server = await serveBuild();
    served.browser = await launchChromium();
  });
  after(async () => {
    await served.browser?.close();
    await served.server?.close();
  });
  return served;
}

// Waits until `condition(arg)` holds in the page, for up to 30 s; when it gives up, says
// what it waited for and what the page showed. For playwright's pages and puppeteer's,
// which take the argument and the options the other way round.
export async function waitInPage(page, what, condition, arg) {
  try {
    const playwright = typeof page.context === 'function';
    if (playwright) await page.waitForFunction(condition, arg, {timeout: 30000});
    else await page.waitForFunction(condition, {timeout: 30000}, arg);
  } catch (error) {
    const seen = await page.evaluate(() => JSON.stringify({
      presents: window.KorvestanPage?.stats?.presents,
      programWaits: window.KorvestanPage?.programWaits?.(),
      screenWidth: document.getElementById('screen')?.getBoundingClientRect().width,
      text: document.getElementById('text')?.textContent,
      status: document.getElementById('ended')?.hidden === false ? document.getElementById('status')?.textContent : 'running',
    })).catch((why) => `nothing readable (${why.message})`);
    throw new Error(`waited 30 s for ${what}; the page showed ${seen} (${error.message.split('\n')[0]})`);
  }
}

// Says each uncaught error of the page as it comes, and keeps its message in
// page.errors, through every reload, for a test to say there was none. For playwright's
// pages and puppeteer's.
export function watchPageErrors(page) {
  page.errors = [];
  page.on('pageerror', (error) => {
    console.error('page error:', error.message);
    page.errors.push(error.message);
  });
}

// Opens the page and waits for its first frame: the start screen.
export async function openPage(browser, url, options = {}) {
  const page = await browser.newPage({viewport: {width: 1400, height: 1100}, ...options});
  watchPageErrors(page);
  await page.goto(url);
  await waitInPage(page, 'its first frame', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
  return page;
}

// Opens `file` ({name, mimeType, buffer}) as a visitor does: "Open drawing", then the
// file in the browser's chooser.
export async function chooseDrawingFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open-drawing')]);
  await chooser.setFiles(file);
}

// Decoded pixels of a PNG (8-bit grey/RGB/RGBA, or indexed of any depth; not interlaced),
// as RGBA.
export function decodePng(bytes) {
  let offset = 8;
  let header;
  let palette;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12]};
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const {width, height, depth, colour} = header;
  if (header.interlace) throw new Error('interlaced PNG');
  const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour];
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil(width * bitsPerPixel / 8);
  const step = Math.max(1, bitsPerPixel / 8);
  const raw = inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= step ? rows[y * stride + x - step] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= step && y > 0 ? rows[(y - 1) * stride + x - step] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = (line[x] + predicted) & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const out = (y * width + x) * 4;
      const row = y * stride;
      if (colour === 3) {
        const bit = x * depth;
        const index = (rows[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        palette.copy(rgba, out, index * 3, index * 3 + 3);
        rgba[out + 3] = 255;
      } else if (colour === 0) {
        rgba.fill(rows[row + x], out, out + 3);
        rgba[out + 3] = 255;
      } else {
        for (let i = 0; i < channels; i++) rgba[out + i] = rows[row + x * channels + i];
        if (channels === 3) rgba[out + 3] = 255;
      }
    }
  }
  return {width, height, rgba};
}

// What the offscreen device shows after the same key codes: its snapshot at closegraph.
export function offscreenPicture(codes) {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-page-'));
  try {
    const snapshot = join(folder, 'offscreen.png');
    const run = spawnSync(join(nativeBuild, 'korvestan'), [], {
      cwd: nativeBuild, input: Buffer.from(codes),
      env: {...process.env, KORVESTAN_VIDEO: 'offscreen', KORVESTAN_SNAPSHOT: snapshot},
    });
    if (run.status !== 1) throw new Error(`offscreen run ended with ${run.status}: ${run.stderr}`);
    return decodePng(readFileSync(snapshot));
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// The picture of a drawing file as the native program opens it: offscreen, with no key
// from standard input, its snapshot at the end.
export function nativePictureOfDrawing(bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-page-'));
  try {
    const drawing = join(folder, 'drawing.korvestan');
    writeFileSync(drawing, bytes);
    const snapshot = join(folder, 'native.png');
    const run = spawnSync(join(nativeBuild, 'korvestan'), [drawing], {
      cwd: nativeBuild, input: Buffer.alloc(0),
      env: {...process.env, KORVESTAN_VIDEO: 'offscreen', KORVESTAN_SNAPSHOT: snapshot},
    });
    if (run.status !== 1) throw new Error(`the native program on the drawing ended with ${run.status}: ${run.stderr}`);
    return {picture: decodePng(readFileSync(snapshot)), after: readFileSync(drawing)};
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// The native program's time-lapse of a drawing file (its bytes): the GIF's bytes.
export function nativeTimeLapse(bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-page-'));
  try {
    const drawing = join(folder, 'drawing.korvestan');
    writeFileSync(drawing, bytes);
    const gif = join(folder, 'drawing.gif');
    const run = spawnSync(join(nativeBuild, 'korvestan'), ['--time-lapse', drawing, gif], {cwd: nativeBuild});
    if (run.status !== 0) throw new Error(`the native time-lapse ended with ${run.status}: ${run.stderr}`);
    return readFileSync(gif);
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// A drawing made by the native program: `codes` fed to it offscreen on a new file, or
// on the drawing `start` (its bytes) going on.
export function nativeDrawing(codes, start = null) {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-page-'));
  try {
    const drawing = join(folder, 'drawing.korvestan');
    if (start) writeFileSync(drawing, start);
    const run = spawnSync(join(nativeBuild, 'korvestan'), [drawing], {
      cwd: nativeBuild, input: Buffer.from(codes), env: {...process.env, KORVESTAN_VIDEO: 'offscreen'},
    });
    if (run.status !== 1) throw new Error(`the native program making a drawing ended with ${run.status}: ${run.stderr}`);
    return readFileSync(drawing);
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

// The canvas as the page holds it, read back through toDataURL.
export async function canvasPicture(page) {
  const url = await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'));
  return decodePng(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// The first pixel where two pictures differ, or null.
export function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} against ${b.width}x${b.height}`;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba.readUInt32BE(i) !== b.rgba.readUInt32BE(i)) {
      const x = (i / 4) % a.width, y = Math.floor(i / 4 / a.width);
      return `pixel (${x}, ${y}) is ${[...a.rgba.subarray(i, i + 3)]} against ${[...b.rgba.subarray(i, i + 3)]}`;
    }
  }
  return null;
}

// The codes of the drawing the page keeps, after its first line.
export async function keptCodes(page) {
  const text = await page.evaluate(() => KorvestanPage.keptDrawing());
  return [...Buffer.from(text.slice('KORVESTAN drawing 1\n'.length), 'latin1')];
}

// Where the middle of screen pixel (x, y) is on the page, through the canvas's CSS size;
// a pixel off the screen gives a point as far off the canvas.
export function screenPointOnPage(page, x, y) {
  return page.evaluate(([x, y]) => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return {x: r.left + (x + 0.5) * r.width / 640, y: r.top + (y + 0.5) * r.height / 480};
  }, [x, y]);
}

// The pen's way along arrow keys (0 and a scan code each), from (0, 0): every point it
// passes and where it ends; null where a code is no arrow.
export function arrowPath(codes) {
  const steps = {72: [0, -1], 80: [0, 1], 75: [-1, 0], 77: [1, 0]};
  const points = [[0, 0]];
  for (let i = 0; i < codes.length; i += 2) {
    const step = codes[i] === 0 ? steps[codes[i + 1]] : undefined;
    if (!step) return null;
    const [x, y] = points[points.length - 1];
    points.push([x + step[0], y + step[1]]);
  }
  return {points, end: points[points.length - 1]};
}

// Key scripts mixing keys, undos and redos, as Playwright names the keys (and 'reload'
// for the page loaded again), with the codes that remain after them.
const arrow = {ArrowRight: [0, 77], ArrowDown: [0, 80], ArrowLeft: [0, 75], ArrowUp: [0, 72]};
export const undoScripts = [
  {what: 'an arrow taken back whole, then another', keys: ['Digit4', 'ArrowRight', 'ArrowRight', 'ArrowDown',
    'Control+KeyZ', 'Control+KeyZ'], remain: [52, ...arrow.ArrowRight]},
  {what: 'a colour key taken back, and given back', keys: ['Digit2', 'ArrowDown', 'Digit4', 'Control+KeyZ',
    'Control+KeyZ', 'Control+KeyY'], remain: [50, ...arrow.ArrowDown]},
  {what: 'undo at the start screen does nothing', keys: ['Control+KeyZ', 'Control+KeyZ', 'ArrowLeft', 'Control+KeyZ',
    'Control+KeyZ', 'Digit3'], remain: [51]},
  {what: 'Ctrl+Shift+Z gives back as Ctrl+Y does', keys: ['Digit8', 'ArrowUp', 'ArrowUp', 'Control+KeyZ',
    'Control+KeyZ', 'Control+Shift+KeyZ', 'Control+KeyY'], remain: [56, ...arrow.ArrowUp, ...arrow.ArrowUp]},
  {what: 'redo after a new key does nothing', keys: ['Digit5', 'ArrowRight', 'ArrowRight', 'Control+KeyZ', 'ArrowDown',
    'Control+KeyY', 'Control+KeyY'], remain: [53, ...arrow.ArrowRight, ...arrow.ArrowDown]},
  {what: 'Shift with an arrow is ten arrows, each taken back alone', keys: ['Digit2', 'Shift+ArrowRight', 'ArrowDown',
    'Control+KeyZ', 'Control+KeyZ'], remain: [50, ...Array(9).fill(arrow.ArrowRight).flat()]},
  {what: 'undo goes back into the drawing kept from before a reload', keys: ['Digit6', 'ArrowRight', 'reload',
    'ArrowDown', 'Control+KeyZ', 'Control+KeyZ', 'Control+KeyZ'], remain: []},
  {what: 'undo goes back past an earlier session\'s Esc', keys: ['Digit7', 'ArrowLeft', 'Escape', 'reload', 'ArrowDown',
    'Control+KeyZ', 'Control+KeyZ'], remain: [55]},
];

// Pointer strokes: where each is pressed, the points it moves through (screen pixels,
// which may lie off the screen), and where the pen must end, the last point clamped.
export const pointerStrokes = [
  {what: 'a straight run', press: [100, 200], through: [[300, 200]], ends: [300, 200]},
  {what: 'a diagonal', press: [200, 100], through: [[330, 170]], ends: [330, 170]},
  {what: 'a steep line upward', press: [320, 400], through: [[300, 250]], ends: [300, 250]},
  {what: 'an arc', press: [400, 240], through: [[390, 280], [360, 310], [320, 320]], ends: [320, 320]},
  {what: 'a stroke off the right and bottom edges', press: [600, 420], through: [[650, 470], [660, 495]],
    ends: [639, 479]},
  {what: 'a press without a move', press: [50, 60], through: [], ends: [50, 60]},
];

// What is wrong with the keys a stroke added (`added`, after those before it), or null:
// arrow keys only, the pen through the pressed pixel and then to the stroke's end, and
// near a straight stroke's line: each move the stroke is made of is a pixel of its own,
// half a pixel off the line at most, and the 4-connected steps toward it stray less
// than a pixel from there. Where the pen was pressed: the
// index of that point in `path`, for a caller's own checks.
export function strokeProblem(stroke, added) {
  const path = arrowPath(added);
  if (!path) return {problem: `${stroke.what}: arrow keys only, got ${added.slice(0, 20)}...`};
  const [endX, endY] = stroke.ends;
  const atPress = path.points.findIndex(([x, y]) => x - path.end[0] === stroke.press[0] - endX &&
    y - path.end[1] === stroke.press[1] - endY);
  if (atPress < 0) return {problem: `${stroke.what}: the pen did not pass the pressed pixel, then end at ${stroke.ends}`};
  if (stroke.through.length === 1) {
    const [x0, y0] = stroke.press;
    const length = Math.hypot(endX - x0, endY - y0);
    for (const [x, y] of path.points.slice(atPress)) {
      const px = x - path.end[0] + endX, py = y - path.end[1] + endY;
      const off = Math.abs((endX - x0) * (y0 - py) - (x0 - px) * (endY - y0)) / length;
      if (off > 1.5) return {problem: `${stroke.what}: (${px}, ${py}) is ${off.toFixed(2)} pixels off the line`};
    }
  }
  return {problem: null, path, atPress};
}

// A key script's step as separate keys: 'Control+Shift+KeyZ' is the modifiers held and
// the key, for drivers that take them one at a time.
export function keyChord(step) {
  const parts = step.split('+');
  return {modifiers: parts.slice(0, -1), key: parts[parts.length - 1]};
}

// Run in the page: the bytes of the drawing it keeps, as localStorage holds them (the
// length, then the parts), header and all.
export function storedDrawing() {
  const length = Number(localStorage.getItem('korvestan-drawing'));
  let text = '';
  for (let i = 0; i * 16384 < length; i++) text += localStorage.getItem('korvestan-drawing-' + i);
  return [...text.slice(0, length)].map((c) => c.charCodeAt(0));
}

// Run in the page: forgets the drawing it keeps, in both of its copies (localStorage and
// IndexedDB), as clearing the site's data does.
export async function forgetKeptDrawing() {
  for (const key of Object.keys(localStorage)) if (/^korvestan-(drawing|copy-generation)/.test(key)) localStorage.removeItem(key);
  await new Promise((done) => {
    const request = indexedDB.deleteDatabase('korvestan');
    request.onsuccess = request.onerror = () => done();
  });
}
// The same for a WebDriver's asynchronous script, which ends by calling its last argument.
export const forgetKeptDrawingScript = `const done = arguments[arguments.length - 1];
  (${forgetKeptDrawing.toString()})().then(() => done());`;
