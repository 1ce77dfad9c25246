// A drawing's own codes, given to the program before any key: all at once to bring a
// drawing back, or a few each frame to play a shared one as it was made (over a few
// seconds). Until they are all given, the keys typed wait behind them.
import { wakeProgram } from './program_wait.js';

const playSeconds = 3;
let codes = new Uint8Array(0);
let codesTaken = 0, codesReleased = 0;

export function giveCodes(replay, animate) {
  codes = replay;
  codesTaken = 0;
  if (!animate) {
    codesReleased = codes.length;
    return;
  }
  const perFrame = Math.max(1, Math.ceil(codes.length / (playSeconds * 60)));
  codesReleased = 0;
  const frame = () => {
    codesReleased = Math.min(codes.length, codesReleased + perFrame);
    wakeProgram();
    if (codesReleased < codes.length) requestAnimationFrame(frame);
  };
  frame();
}

// True while a drawing's codes are still being given to the program.
export function givingCodes() { return codesTaken < codes.length; }
// True where a code is released and not yet taken.
export function codeWaiting() { return codesTaken < codesReleased; }

// Copies up to `room` released codes to the program's memory at `out`; how many.
export function takeCodes(out, room) {
  const count = Math.min(room, codesReleased - codesTaken);
  if (count <= 0) return 0;
  HEAPU8.set(codes.subarray(codesTaken, codesTaken + count), out);
  codesTaken += count;
  return count;
}

export function dropGivenCodes() {
  codes = new Uint8Array(0);
  codesTaken = codesReleased = 0;
}
