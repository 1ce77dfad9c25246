// The key journal on the page: every code the program takes is written to a file of the
// page's own (/dev/korvestan-drawing, page_files.js), and the kept drawing follows it.
// The journal's first codes are those the page gave back itself (the kept drawing's own,
// but each session's ending Esc), which the kept text holds already; the rest are added
// to it. Undo shortens the journal (ftruncate) to the codes that remain, and the kept
// text is then shortened to the same keys, as a drawing file is: back into the codes it
// was given, it ends just before the first key taken back.
import { textOf } from './bytes.js';
import { drawingHeader, kept, shortenKept, writeKept } from './kept_drawing.js';
import { stats } from './page_state.js';
import { programFiles } from './program_files.js';

const escapeCode = 27;
const journal = {
  length: 0,  // the codes written to it, less those taken back
  given: 0,   // how many of its first codes are the kept text's own
  givenEnd: drawingHeader.length,  // where the kept text's own codes end
};

// The kept text's own codes (to its end now) come first, `count` of them, given back.
export function skipCodes(count) {
  journal.given = count;
  journal.givenEnd = kept.text.length;
}

function tookCodes(bytes) {
  const skipped = Math.min(Math.max(0, journal.given - journal.length), bytes.length);
  journal.length += bytes.length;
  if (skipped === bytes.length) return;
  const from = kept.text.length;
  kept.text += textOf(bytes.subarray(skipped));
  stats.codesKept += bytes.length - skipped;
  writeKept(from);
}

// Where in the kept text the journal's first `length` codes end.
function keptLengthFor(length) {
  if (length >= journal.given) return journal.givenEnd + (length - journal.given);
  // Among the codes given back, which skip the sessions' Esc's: the kept text ends where
  // the next code given back began, an Esc before it staying.
  let given = 0;
  for (let at = drawingHeader.length; at < journal.givenEnd; at++) {
    if (kept.text.charCodeAt(at) === escapeCode) continue;
    if (given === length) return at;
    given++;
  }
  return journal.givenEnd;
}

function truncateJournal(length) {
  const keptLength = keptLengthFor(length);
  if (length < journal.given) {
    journal.given = length;
    journal.givenEnd = keptLength;
  }
  journal.length = length;
  shortenKept(keptLength);
}

export function connectJournal() {
  tookCodes.size = () => journal.length;
  tookCodes.truncate = truncateJournal;
  programFiles['/dev/korvestan-drawing'] = tookCodes;
  ENV['KORVESTAN_RECORD'] = '/dev/korvestan-drawing';
}
