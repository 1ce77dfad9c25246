// The layout: the screen at the largest size that fits beside the controls (see
// screen_size.js), measured anew whenever the window's box changes.
import { bestFit } from './screen_size.js';

const play = document.getElementById('play');
const side = document.getElementById('side');
// The canvas, sized here in CSS pixels; its own pixels stay the program's 640 x 480.
const screenElement = document.getElementById('screen');

// Where the screen's top and the controls' box are in an arrangement, as laid out now.
function measure(arrangement) {
  play.classList.toggle('beside', arrangement === 'beside');
  return {top: play.getBoundingClientRect().top + window.scrollY, sideWidth: side.offsetWidth,
    sideHeight: side.offsetHeight};
}

export function fit() {
  const view = {width: document.documentElement.clientWidth, height: window.innerHeight,
    ratio: window.devicePixelRatio || 1};
  const below = measure('below');
  const beside = measure('beside');
  const best = bestFit(view, below, beside);
  play.classList.toggle('beside', best.arrangement === 'beside');
  play.classList.toggle('tight', best.tight);
  screenElement.style.width = best.size.width + 'px';
  screenElement.style.height = best.size.height + 'px';
}

// Not every turn of a device is a resize event, but every one resizes the window's box.
if (window.ResizeObserver) new ResizeObserver(() => { fit(); }).observe(document.getElementById('viewport'));
else window.addEventListener('resize', fit);
