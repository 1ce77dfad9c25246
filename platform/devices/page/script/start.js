// The page side of the page device, run before the program starts (the program's build
// puts it before its own code). It owns the canvas, the text screen, the keys and the
// drawing kept in the browser; the program calls it through KorvestanPage, below.
// This file is the start: the drawing the program goes on with (the kept one, or a
// shared link's), the end, and the functions the program's C++ calls. The other parts,
// one file each: the keys (keys.js) and the program's wait for them (program_wait.js),
// the on-screen keys (pad.js), the layout (layout.js, screen_size.js), the screen
// (screen.js), the pointer on it (pointer.js), the Undo and Redo buttons
// (undo_buttons.js), downloads (downloads.js), the kept drawing (kept_drawing.js), a
// drawing's codes given back (given_codes.js), the share link (link_codec.js,
// share_link.js), drawing files (drawing_reader.js, drawing_files.js), the examples
// (examples.js), the time-lapse (time_lapse.js) and the worker's registration
// (worker_registration.js).
// The build's JavaScript optimizer reads no optional chaining (?.), object spread or
// class fields, and drops destructuring declarations (const {a} = b), computed keys'
// names and unused for-of variables: the page's files do without them.
import { bytesOf, textOf } from './bytes.js';
import { savePicture } from './downloads.js';
import { takeOpenedDrawing } from './drawing_files.js';
import './drawing_menu.js';
import { takePlayMark } from './examples.js';
import { readDrawing, runtimeUp } from './drawing_reader.js';
import { codeWaiting, dropGivenCodes, giveCodes, givingCodes, takeCodes } from './given_codes.js';
import { fit } from './layout.js';
import { codesOfLink, linkPrefixOf, linkVersionOf, linkVersion } from './link_codec.js';
import { awaitOwnership, drawingHasCodes, drawingHeader, dropKept, kept, keepGeneration, leaveKeptToAnotherTab,
  loadKept, nameKey, notKeptReason, ownKeptDrawing, replaceKept, stopKeeping, storage, storedGeneration, writeKept }
  from './kept_drawing.js';
import { connectJournal, skipCodes } from './kept_journal.js';
import { dropKey, earlyNamedKeys, keyQueued, namedKeyList, peekKey, peekPointer, setNamedKeys } from './keys.js';
import { say } from './message.js';
import { padShown, releaseHeldKey, showPad, touchScreen } from './pad.js';
import { owner, session, stats } from './page_state.js';
import './pointer.js';
import { nextArrival, programWaits, stopWaiting } from './program_wait.js';
import { firstFrame, focusScreen, putPixels, showScreen, writeText } from './screen.js';
import './share_link.js';
import { claimKeptDrawing } from './tab_lock.js';
import { copiesCompared, durableCopy, keptTextChanged, readDurableCopy } from './durable_copy.js';
import { endUndo, showUndoState } from './undo_buttons.js';
import { beginTimeLapse, finishTimeLapse, loadEncoder, takeTimeLapseFrame, timeLapseCodeCount, timeLapseCodes,
  timeLapseMade, timeLapsePause, timeLapseProgress } from './time_lapse.js';

const loading = document.getElementById('loading');

// The drawing to start from, {from, text, name}: a link's once the visitor agrees, or a
// file opened that the browser could not keep; else (from null) the kept one. A link's
// or a file's drawing takes the kept one's place only once the program's reader has read
// it (startDrawing), so that one that cannot start never replaces the visitor's own.
function chooseStart() {
  if (owner) {
    kept.text = owner.keptDrawing();
    return Promise.resolve({from: 'time-lapse'});
  }
  // The browser's word on the lock comes later than the start needs it: a plain start
  // goes on meanwhile, its writes waiting for it; a link's drawing, which takes the kept
  // one's place as it starts, waits for it.
  awaitOwnership();
  const claimed = claimKeptDrawing().then((owned) => {
    if (owned) ownKeptDrawing();
    else leaveKeptToAnotherTab();
  });
  const stored = loadKept();
  const chosen = chooseDrawing(stored).then((start) => (start.from === null ? start : claimed.then(() => start)));
  // Read once the start screen is shown, not waited for: the start costs no more for it.
  Promise.all([chosen, claimed, firstFrame.then(readDurableCopy)]).then(([start, , durable]) => {
    compareCopies(start, stored, durable);
  });
  return chosen;
}

// The kept drawing's durable copy (durable_copy.js), once read, against storage's: where
// it holds more of the same drawing (storage lost its end, or never had its generation on
// the disk, as when the whole browser was killed), storage takes it, and the page starts
// again with it, before any key is kept. Else the durable copy follows storage's.
function compareCopies(start, stored, durable) {
  if (!kept.owned || !storage()) return;
  const generation = storedGeneration();
  // Codes that storage's copy does not have (a drawing of none is only the header).
  const more = durable.text.length > (stored || drawingHeader).length && durable.text.startsWith(drawingHeader) &&
    durable.text.startsWith(stored);
  const untouched = start.from === null && stats.codesKept === 0 && kept.text === (stored || drawingHeader);
  if (untouched && more && durable.generation && (!generation || generation === durable.generation)) {
    keepGeneration(durable.generation);
    kept.text = durable.text;
    if (writeKept(stored.length)) {
      location.reload();
      return;
    }
  }
  keepGeneration(generation);
  copiesCompared();
  if (durable.generation !== kept.generation || durable.text !== kept.text) keptTextChanged(kept.text, 0, kept.generation);
}

// The kept drawing, a file handed over the reload, or a link.
function chooseDrawing(stored) {
  kept.text = stored || drawingHeader;
  kept.stored = kept.text === drawingHeader ? 0 : kept.text.length;
  const opened = takeOpenedDrawing();
  if (opened) return Promise.resolve({from: 'file', text: opened.text, name: opened.name});
  // An example just chosen (examples.js) is played as it was made, as a link's drawing is.
  if (takePlayMark() && drawingHasCodes()) return Promise.resolve({from: 'example'});
  const version = linkVersionOf(location.hash);
  if (version > linkVersion) {
    say('This link holds a drawing of a newer kind (' + version + ') than this page reads (' + linkVersion +
      '): nothing was opened, and your drawing is as it was.');
    return Promise.resolve({from: null});
  }
  if (!linkPrefixOf(location.hash)) return Promise.resolve({from: null});
  const fragment = location.hash;
  // The link is spent: a reload goes on with the kept drawing, the link's by then.
  history.replaceState(null, '', location.href.replace(/#.*$/, ''));
  return codesOfLink(fragment).then((linkCodes) => {
    if (drawingHasCodes() &&
        !window.confirm('Open the drawing of this link? Your drawing here will be replaced.')) return {from: null};
    return {from: 'link', text: drawingHeader + textOf(linkCodes)};
  }, (error) => {
    say('This link\u2019s drawing is damaged and could not be read (' + error.message + '); your drawing is as it was.');
    return {from: null};
  });
}

// A link's or a file's drawing in place of the kept one, kept where the browser can;
// false, saying why, where the reader refuses it.
function adopt(start, drawing) {
  const what = start.from === 'link' ? 'The drawing of this link' : start.name;
  if (drawing.check !== 'ok') {
    say(what + (drawing.check === 'too large' ? ' is too large for the memory this browser gives the page'
      : ' could not be read') + '; your drawing is as it was.');
    return false;
  }
  if (start.from === 'link' && replaceKept(start.text)) return true;
  kept.text = start.text;
  stopKeeping(what + ' is open but not kept in this browser (' + notKeptReason() + '): Save drawing keeps it, and a ' +
    'reload goes back to the drawing kept here.');
  return true;
}

function startDrawing(start) {
  let drawing = start.text ? readDrawing(bytesOf(start.text)) : null;
  if (!drawing || !adopt(start, drawing)) drawing = readDrawing(bytesOf(kept.text));
  if (drawing.check === 'too large') {
    // Nothing is wrong with the drawing: it stays kept, for Save drawing, and the program
    // does not start without it.
    abort('the browser gives the page too little memory for it');
  }
  if (drawing.check !== 'ok') {
    // Whatever is there is left where it is, under a name of its own.
    try {
      localStorage.setItem('korvestan-drawing-unreadable', kept.text);
    } catch {}
    say('The drawing kept in this browser could not be read; it is set aside and a new drawing begins.');
    dropKept();
    kept.text = drawingHeader;
    kept.stored = 0;
    return;
  }
  if (start.from === 'time-lapse') {
    beginTimeLapse(drawing.replay);
    return;
  }
  if (drawing.halfKey) {
    // A key cut in half by a crash is no key: the next one must not pair with it.
    kept.text = kept.text.slice(0, -1);
    writeKept(kept.text.length);
  }
  if (drawing.replay.length) {
    skipCodes(drawing.replay.length);
    giveCodes(drawing.replay, start.from === 'link' || start.from === 'example');
  }
  // A link's drawing has no name; the one kept, if any, is another drawing's.
  if (start.from !== 'link') showDrawingName(start.from === 'file' ? start.name : null);
}

// The name of the file the drawing came from, in the title, as a window's shows it: the
// kept drawing's, or that of one opened and not kept.
function showDrawingName(openedName) {
  const store = storage();
  const name = openedName || (store && store.getItem(nameKey));
  if (!name) return;
  const size = lengthBytesUTF8(name) + 1;
  const address = Module['_malloc'](size);
  stringToUTF8(name, address, size);
  document.title = UTF8ToString(Module['_korvestan_page_shown_name'](address)) + ' \u2014 KORVESTAN';
  Module['_free'](address);
}

function failed(why) {
  document.body.classList.add('failed');
  loading.textContent = why;
}

function programEnded(text) {
  session.running = false;
  stopWaiting();
  releaseHeldKey();
  endUndo();
  document.body.classList.remove('running');
  document.body.classList.add('ended');
  document.getElementById('status').textContent = text;
  document.getElementById('ended').hidden = false;
  document.getElementById('screen-description').textContent = 'The drawing has ended: its last picture stays. ' +
    'Save picture and Save drawing keep it, and Start again begins a new drawing.';
  document.getElementById('announcement').textContent = text;
  fit();
  document.getElementById('restart').focus();
}

// Beside what the program itself does before it starts (putting its data files in its
// folder), which must stay.
function startBefore(step) { Module['preRun'] = (Module['preRun'] || []).concat(step); }

// The program starts once the runtime is up, after the drawing it goes on with is given.
let startWith = {from: null};
Module['onRuntimeInitialized'] = () => {
  startDrawing(startWith);
  runtimeUp();
  awaitProgramEnd();
};
// Once the program has paused for a key, it runs on from the promise that woke it, and
// exit unwinds it by throwing there: with no one awaiting the program, that throw would
// leave the promise rejected for nobody, which Firefox reports as an uncaught exception
// whatever the page's handler says. The page awaits the program's end as an async
// caller does, and takes the exit there; anything else thrown stays unhandled, as it was.
function awaitProgramEnd() {
  Asyncify.whenDone().catch((error) => {
    if (!(error instanceof ExitStatus)) throw error;
  });
}
function prepare() {
  if (owner) loadEncoder();
  else connectJournal();
  addRunDependency('korvestan-start');
  chooseStart().then((start) => { startWith = start; }, (error) => {
    say('The kept drawing could not be read: ' + error.message);
  }).then(() => { removeRunDependency('korvestan-start'); });
}

document.getElementById('restart').addEventListener('click', () => {
  if (drawingHasCodes() && !window.confirm('Start again? The drawing will be lost.')) {
    focusScreen();
    return;
  }
  dropKept();
  location.reload();
});
document.getElementById('touch').addEventListener('click', () => {
  showPad(!padShown());
  focusScreen();
});
showPad(touchScreen());
document.body.classList.remove('starting');
document.body.classList.add('running');
focusScreen();

if (location.protocol === 'file:') {
  // From a folder on disk a page has no storage of its own, no worker and no frames of
  // its own origin: the drawing could be neither kept nor made into a time-lapse.
  failed('Opened from a folder on disk, the page cannot keep what is drawn: the folder must be served over HTTP. ' +
    'Run "python3 -m http.server" in it (or "make web-run" in the source) and open http://127.0.0.1:8000/.');
  session.running = false;
  // The program is not started, and the buttons have nothing to act on: they say why.
  for (const button of document.querySelectorAll('button')) {
    button.disabled = true;
    button.setAttribute('aria-describedby', 'loading');
  }
  startBefore(() => { addRunDependency('korvestan-served-over-http'); });
} else {
  startBefore(prepare);
}
// The program ends with status 1 on every path, as it always did: that is no error.
Module['onExit'] = () => { programEnded('The program has ended.'); };
function stoppedOnError(what) {
  // The drawing stays where it is kept, for Save drawing, until Start again. The
  // program's own stop (out of memory, where it cannot grow) says nothing more.
  if (!stats.firstPresentAt && drawingHasCodes())
    failed('The drawing here could not be started' + (what ? ' (' + what + ')' : '') + ': Save drawing keeps it as a ' +
      'file, and Start again begins a new drawing.');
  else if (!stats.firstPresentAt) failed('The program could not be loaded' + (what ? ': ' + what : '.'));
  programEnded('The program stopped on an error; the browser console says more.');
}
Module['onAbort'] = stoppedOnError;
window.addEventListener('unhandledrejection', (e) => {
  // The program starts from a promise (once its start is chosen, or its wasm is in):
  // what stops it there must not leave the page saying Loading for ever.
  if (session.running && !stats.firstPresentAt) stoppedOnError(String(e.reason && e.reason.message || e.reason));
});
window.addEventListener('error', (e) => {
  if (e.error instanceof ExitStatus) e.preventDefault();
  // The program could not be compiled or started: a host's policy that allows no wasm,
  // or a browser without it.
  else if (session.running && !stats.firstPresentAt) stoppedOnError(e.message);
});

// Until a drawing's codes are all given, the keys typed wait behind them.
function keyWaiting() { return givingCodes() ? codeWaiting() : keyQueued(); }

// What the program calls (EM_JS in page_device.cpp, page_keyboard.cpp and
// text_terminal_page.cpp), and what the tests and benchmarks read.
export const KorvestanPage = {
  stats,
  // The length of the kept drawing's copy on the disk, once committed.
  durableCopy,
  earlyNamedKeys,
  namedKeys: namedKeyList,
  setNamedKeys,
  keptDrawing: () => kept.text,
  givingCodes,
  keyWaiting,
  programWaits,
  keyArrival: () => (keyWaiting() ? Promise.resolve() : nextArrival()),
  takeCodes,
  dropCodes: () => {
    dropGivenCodes();
    skipCodes(0);
  },
  peekKey: (keyOut, keySize, codeOut, codeSize) => (givingCodes() ? -1 : peekKey(keyOut, keySize, codeOut, codeSize)),
  peekPointer,
  dropKey,
  showUndoState,
  putPixels,
  savePicture,
  timeLapseMade,
  timeLapseProgress,
  timeLapsePause,
  timeLapseCodeCount,
  timeLapseCodes,
  timeLapseFrame: takeTimeLapseFrame,
  timeLapseFinished: finishTimeLapse,
  showScreen,
  // The screen closed: the last picture stays, with what can be done with it.
  showText: () => {},
  writeText,
};
