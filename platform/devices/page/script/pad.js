// The on-screen keys (shown on touch screens, and by a button anywhere): each button
// names the key-down it stands for and queues it as the keyboard does; a held arrow
// repeats as a PC's held key does, a pause and then a steady rate.
import { fit } from './layout.js';
import { ctrlHeld, queueKey } from './keys.js';
import { session } from './page_state.js';

const pad = document.getElementById('pad');
const touchToggle = document.getElementById('touch');
const repeatDelay = 500, repeatInterval = 1000 / 20;

let held = null;
function pressButton(button) {
  // Undo and Redo are disabled while there is nothing to take or give back.
  if (!session.running || button.disabled) return;
  const key = button.dataset.key;
  queueKey(key, button.dataset.code || (/^\d$/.test(key) ? 'Digit' + key : key), 'ctrl' in button.dataset ? ctrlHeld : 0);
}
export function releaseHeldKey() {
  if (!held) return;
  clearTimeout(held.timer);
  held.button.classList.remove('held');
  held = null;
}
function repeat() {
  pressButton(held.button);
  held.timer = setTimeout(repeat, repeatInterval);
}
pad.addEventListener('pointerdown', (e) => {
  const button = e.target.closest('button');
  if (!button || e.button > 0) return;
  // Keeps the tap from selecting, from moving the focus off the screen, and from
  // turning into mouse events.
  e.preventDefault();
  releaseHeldKey();
  pressButton(button);
  const arrow = button.dataset.key.startsWith('Arrow');
  held = {button, pointer: e.pointerId, timer: arrow ? setTimeout(repeat, repeatDelay) : null};
  // The page's own pressed look: a cancelled touch can leave :active behind.
  button.classList.add('held');
  // The release counts wherever the finger goes.
  if (button.setPointerCapture) button.setPointerCapture(e.pointerId);
});
for (const type of ['pointerup', 'pointercancel', 'lostpointercapture'])
  pad.addEventListener(type, (e) => { if (held && e.pointerId === held.pointer) releaseHeldKey(); });
// A click without a pointer press: the keyboard on a focused button, or a screen reader.
pad.addEventListener('click', (e) => {
  const button = e.target.closest('button');
  if (button && e.detail === 0) pressButton(button);
});
pad.addEventListener('contextmenu', (e) => { e.preventDefault(); });
window.addEventListener('blur', releaseHeldKey);

export function showPad(show) {
  pad.hidden = !show;
  touchToggle.setAttribute('aria-pressed', String(show));
  fit();
}

export function padShown() { return !pad.hidden; }

// Shown at first on a touch screen.
export function touchScreen() {
  return navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
}
