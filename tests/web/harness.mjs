// What the page tests and the page benchmark share: the built page served from this
// machine, Debian's Chromium driven by playwright-core, PNG pixels, and the offscreen
// device's picture for the same key codes.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
export const webBuild = resolve(process.env.KORVESTAN_WEB_BUILD || join(root, 'build-web'));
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

// Why the page cannot be tested here, or null when it can.
export function missingTools() {
  if (!chromiumPath) return 'Chromium is not installed (apt-get install chromium, or set KORVESTAN_CHROMIUM)';
  if (!existsSync(join(webBuild, 'korvestan.js'))) return `no browser build in ${webBuild} (make web)`;
  if (!existsSync(join(nativeBuild, 'korvestan'))) return `no native build in ${nativeBuild} (make build)`;
  try {
    createRequire(import.meta.url).resolve('playwright-core');
  } catch {
    return 'playwright-core is not installed (cd tests/web && npm ci)';
  }
  return null;
}

const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png'};

// The build folder as a static host serves it. Under /without-driver/ the driver
// file is missing, as on a host where it was not copied.
export function serveBuild() {
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const withoutDriver = path.startsWith('/without-driver/');
    if (withoutDriver) path = path.slice('/without-driver'.length);
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(webBuild, '.' + path);
    const hidden = withoutDriver && path === '/EGAVGA.BGI';
    if (!file.startsWith(webBuild + '/') || hidden || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[extname(file)] || 'application/octet-stream'});
    response.end(readFileSync(file));
  });
  return new Promise((ready) => {
    server.listen(0, '127.0.0.1', () => ready({
      url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((done) => server.close(done)),
    }));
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

// Waits until `condition(arg)` holds in the page, for up to 30 s; when it gives up, says
// what it waited for and what the page showed.
export async function waitInPage(page, what, condition, arg) {
  try {
    await page.waitForFunction(condition, arg, {timeout: 30000});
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

// Opens the page and waits for its first frame: the start screen.
export async function openPage(browser, url, options = {}) {
  const page = await browser.newPage({viewport: {width: 1400, height: 1100}, ...options});
  page.on('pageerror', (error) => console.error('page error:', error.message));
  await page.goto(url);
  await waitInPage(page, 'its first frame', () => window.KorvestanPage && KorvestanPage.stats.presents > 0);
  return page;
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

// What the native program prints in text mode when it cannot start (run in an empty folder).
export function nativeTextWithoutDriver() {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-page-'));
  try {
    const run = spawnSync(join(nativeBuild, 'korvestan'), [], {
      cwd: folder, input: Buffer.from('x'), env: {...process.env, KORVESTAN_VIDEO: 'offscreen'},
    });
    return {status: run.status, text: run.stdout.toString('latin1')};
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
