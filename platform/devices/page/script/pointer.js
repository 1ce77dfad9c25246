// The pointer on the screen: a press on the canvas (the mouse's main button, a finger or
// a pen) and every move while it is held are the pointer held at a screen pixel, queued
// among the keys in the order they came; the program steers the pen toward it with
// arrow keys, as if they were typed. The canvas takes a finger's gesture (touch-action:
// none, in the style) while the page around it still scrolls, and holds on to the
// pointer, so that a stroke that leaves the screen goes on along its edge.
import { queuePointer } from './keys.js';
import { session } from './page_state.js';
import { canvas, focusScreen } from './screen.js';
import { screenHeight, screenWidth } from './screen_size.js';

// The screen pixel under a point of the page, through the canvas's CSS size (the screen
// fills the canvas's box, scaled), clamped to the screen.
export function screenPixel(box, clientX, clientY) {
  const clamp = (value, size) => Math.min(size - 1, Math.max(0, Math.floor(value)));
  return {x: clamp((clientX - box.left) * screenWidth / box.width, screenWidth),
    y: clamp((clientY - box.top) * screenHeight / box.height, screenHeight)};
}

// The one pointer that steers, while it is held; a second finger meanwhile does nothing.
let heldPointer = null;
function reportPointer(e) {
  const pixel = screenPixel(canvas.getBoundingClientRect(), e.clientX, e.clientY);
  // A move within the same pixel asks nothing new of the pen.
  if (heldPointer.last && heldPointer.last.x === pixel.x && heldPointer.last.y === pixel.y) return;
  heldPointer.last = pixel;
  queuePointer(pixel.x, pixel.y);
}

canvas.addEventListener('pointerdown', (e) => {
  focusScreen();
  if (!session.running || heldPointer || e.button !== 0) return;
  // Keeps the press from selecting, and a touch from turning into mouse events; the
  // screen has the keys already.
  e.preventDefault();
  heldPointer = {pointer: e.pointerId, last: null};
  if (canvas.setPointerCapture) canvas.setPointerCapture(e.pointerId);
  reportPointer(e);
});
canvas.addEventListener('pointermove', (e) => {
  if (heldPointer && e.pointerId === heldPointer.pointer && session.running) reportPointer(e);
});
['pointerup', 'pointercancel', 'lostpointercapture'].forEach((type) => {
  canvas.addEventListener(type, (e) => { if (heldPointer && e.pointerId === heldPointer.pointer) heldPointer = null; });
});
