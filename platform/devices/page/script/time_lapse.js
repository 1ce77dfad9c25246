// The time-lapse. The owner page makes a hidden copy of itself (the page with
// ?time-lapse), which runs the program on the owner's drawing; the page device gives it
// the codes and takes its frames by the one time-lapse plan, as the native time-lapse
// does, and this side encodes the frames as a looping GIF of the 16 colours (with
// omggif, fetched only then) and hands it back.
import { download, nextName, saved } from './downloads.js';
import { say } from './message.js';
import { owner } from './page_state.js';
import { siteName } from './program_files.js';
import { screenHeight, screenWidth } from './screen_size.js';

// In the hidden copy: the codes to play and the frames made of them.
let timeLapse = null;
export function beginTimeLapse(codes) { timeLapse = {codes, frames: [], colours: null}; }

// In the owner: the hidden copy, and the bar that shows how far it is.
let timeLapseFrame = null;
const progress = document.getElementById('time-lapse-progress');
function saveTimeLapse() {
  if (timeLapseFrame) return;
  say('Making the time-lapse\u2026');
  progress.value = 0;
  progress.hidden = false;
  timeLapseFrame = document.createElement('iframe');
  timeLapseFrame.hidden = true;
  timeLapseFrame.title = 'The time-lapse being made';
  timeLapseFrame.src = location.pathname + '?time-lapse';
  document.body.appendChild(timeLapseFrame);
}
// How far the copy is, from 0 to 1.
export function timeLapseProgress(fraction) { progress.value = fraction; }
export function timeLapseMade(blob, why) {
  if (timeLapseFrame) timeLapseFrame.remove();
  timeLapseFrame = null;
  progress.hidden = true;
  if (!blob) {
    say('The time-lapse could not be made: ' + why);
    return;
  }
  const name = nextName('korvestan-next-time-lapse', '.gif');
  download(blob, name);
  saved('Saved the time-lapse as ' + name + ' among your downloads.');
}
document.getElementById('save-time-lapse').addEventListener('click', saveTimeLapse);

let encoder = null;
export function loadEncoder() {
  encoder = new Promise((loaded, failed) => {
    const script = document.createElement('script');
    script.src = siteName('omggif.js');
    script.onload = () => { loaded(); };
    script.onerror = () => { failed(new Error('its GIF encoder could not be loaded')); };
    document.head.appendChild(script);
  });
}

// What the program's time-lapse asks of the hidden copy.
export function timeLapseCodeCount() { return timeLapse ? timeLapse.codes.length : -1; }
export function timeLapseCodes(out) { HEAPU8.set(timeLapse.codes, out); }
export function takeTimeLapseFrame(address, left, top, w, h, delay, colours) {
  timeLapse.colours = HEAPU32.slice(colours >> 2, (colours >> 2) + 16);
  timeLapse.frames.push({left, top, width: w, height: h, pixels: HEAPU8.slice(address, address + w * h), delay});
}
// The copy plays the drawing in slices of the page's time (its thread is the owner's
// too), and encodes it so: playing is the first part of the bar, encoding the rest.
const playedPart = 0.8, sliceMs = 20;
// A moment for the page's thread: a task's end, with no timer's delay.
function nextTask() {
  return new Promise((resume) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { resume(); };
    channel.port2.postMessage(0);
  });
}
export function timeLapsePause(given, total) {
  owner.timeLapseProgress(playedPart * (total ? given / total : 1));
  return nextTask();
}
export function finishTimeLapse() {
  encoder.then(() => {
    const frames = timeLapse.frames;
    const palette = Array.from(timeLapse.colours,
      (rgba) => (rgba & 255) << 16 | (rgba >>> 8 & 255) << 8 | (rgba >>> 16 & 255));
    // An LZW code a pixel at the most, and room for every frame's blocks.
    let room = 1024;
    for (const frame of frames) room += frame.pixels.length * 2 + 64;
    const bytes = new Uint8Array(room);
    const writer = new GifWriter(bytes, screenWidth, screenHeight, {palette, loop: 0});
    let next = 0;
    const encodeSlice = () => {
      const sliceEnd = performance.now() + sliceMs;
      for (; next < frames.length && performance.now() < sliceEnd; next++) {
        const frame = frames[next];
        writer.addFrame(frame.left, frame.top, frame.width, frame.height, frame.pixels, {delay: frame.delay, disposal: 1});
      }
      if (next < frames.length) {
        owner.timeLapseProgress(playedPart + (1 - playedPart) * next / frames.length);
        return nextTask().then(encodeSlice);
      }
      const size = writer.end();
      owner.timeLapseMade(new Blob([bytes.subarray(0, size)], {type: 'image/gif'}));
      return null;
    };
    return encodeSlice();
  }).catch((error) => {
    owner.timeLapseMade(null, error.message);
  });
}
