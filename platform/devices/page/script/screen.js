// The program's screen on the page: the canvas its pictures are put on, or the text
// screen when the program writes text instead. The screen takes the keys while it has
// the focus, without the page jumping to it.
import { fit } from './layout.js';
import { onKeyDown } from './keys.js';
import { owner, session, stats } from './page_state.js';
import { screenHeight, screenWidth } from './screen_size.js';
import { registerWorkerOncePainted } from './worker_registration.js';

const body = document.body;
export const canvas = document.getElementById('screen');
// In WebKit the screen's pixels are kept in memory, not on the graphics card: WebKitGTK's
// accelerated canvas now and then crashes its whole web process under a putImageData
// at each key (some 3 loads in 100 that type keys, here; none in 2,100 kept in memory).
// Elsewhere the card's canvas stays: with it Chromium showed the page's first text some
// 8 ms sooner, and its start screen a little sooner, over 70 paired loads on two cores.
const context = canvas.getContext('2d', {alpha: false, willReadFrequently: navigator.vendor.startsWith('Apple')});
const textScreen = document.getElementById('text');
const textMode = document.getElementById('textmode');

export function focusScreen() {
  if (session.running && !owner) (body.classList.contains('textmode') ? textMode : canvas).focus({preventScroll: true});
}

canvas.addEventListener('keydown', onKeyDown);
textMode.addEventListener('keydown', onKeyDown);

// The program's picture, a view of its memory, is put on the canvas where it changed.
let pixels = null;
let firstFrameShown = null;
// Resolved once the first picture is on the canvas.
export const firstFrame = new Promise((shown) => { firstFrameShown = shown; });
export function putPixels(address, left, top, w, h) {
  if (!pixels || pixels.data.buffer !== HEAPU8.buffer || pixels.address !== address) {
    pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, address, screenWidth * screenHeight * 4),
      screenWidth, screenHeight);
    pixels.address = address;
  }
  context.putImageData(pixels, 0, 0, left, top, w, h);
  stats.presents++;
  stats.lastPresentAt = performance.now();
  if (!stats.firstPresentAt) {
    stats.firstPresentAt = stats.lastPresentAt;
    body.classList.add('drawn');
    registerWorkerOncePainted();
    firstFrameShown();
  }
}

export function showScreen() {
  // The page has fitted the screen already, unless text took its place since.
  if (body.classList.contains('textmode')) {
    body.classList.remove('textmode');
    fit();
  }
  focusScreen();
}

export function writeText(text) {
  if (!body.classList.contains('textmode')) {
    body.classList.add('textmode');
    if (document.activeElement === canvas || document.activeElement === body) textMode.focus({preventScroll: true});
  }
  textScreen.textContent += text;
}
