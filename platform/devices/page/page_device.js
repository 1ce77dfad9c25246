// The page side of the page device, run before the program starts. It owns the
// canvas, the text screen, the keys and the drawing kept in the browser; the program
// calls it through KorvestanPage.
//  - the screen takes the keys while it has the focus, all of them but Tab and
//    Shift+Tab (which move the focus on) and the browser's own shortcuts; keys typed
//    before the program waits are queued, in order, however many, and never dropped;
//  - the program's wait for a key is a promise that the next key-down resolves, so
//    an idle page runs nothing at all;
//  - every key code the program takes reaches the page through the key journal, which
//    writes to a device of the page's own; the page keeps the drawing (the drawing
//    file's bytes) in the browser's storage, so that a reload, a closed tab or a crash
//    goes on with it: its codes are given to the program again before the first key;
//  - a drawing comes as a file (saved, opened, dropped) or as a link whose fragment
//    holds its codes compressed; the one reader of the format, in C++, checks each;
//  - the program comes whole in this script: its wasm and its data files, which it finds
//    in its current folder, so that it is compiled and started as the script runs and
//    the start screen is drawn in the page's next frame, with nothing more to fetch;
//  - the on-screen keys (shown on touch screens, and by a button anywhere) queue the
//    same key-downs as the keyboard; a held arrow repeats as a held key does;
//  - the screen is shown at the largest size that fits beside the controls: whole
//    scales where they fit, below that never under one device pixel a screen pixel;
//  - after a save the keys come back to the screen, and the page says what it saved;
//  - the figures in `stats` are for the tests and benchmarks, which read them.
var KorvestanPage = (function () {
  'use strict';
  var width = 640, height = 480;
  var ctrlHeld = 1, altHeld = 2, metaHeld = 4;
  var drawingHeader = 'KORVESTAN drawing 1\n';
  var escapeCode = 27;

  var body = document.body;
  var canvas = document.getElementById('screen');
  // In WebKit the screen's pixels are kept in memory, not on the graphics card: WebKitGTK's
  // accelerated canvas now and then crashes its whole web process under a putImageData
  // at each key (some 3 loads in 100 that type keys, here; none in 2,100 kept in memory).
  // Elsewhere the card's canvas stays: with it Chromium showed the page's first text some
  // 8 ms sooner, and its start screen a little sooner, over 70 paired loads on two cores.
  var context = canvas.getContext('2d', {alpha: false, willReadFrequently: navigator.vendor.indexOf('Apple') === 0});
  var textScreen = document.getElementById('text');
  var textMode = document.getElementById('textmode');
  var ended = document.getElementById('ended');
  var play = document.getElementById('play');
  var side = document.getElementById('side');
  var pad = document.getElementById('pad');
  var touchToggle = document.getElementById('touch');
  var message = document.getElementById('message');
  var loading = document.getElementById('loading');
  // A held arrow repeats as a PC's held key does: a pause, then a steady rate.
  var repeatDelay = 500, repeatInterval = 1000 / 20;

  // The site's names for its files, which hold a hash of their content: filled in when
  // the site is made.
  var siteFiles = {};
  function siteName(name) { return siteFiles[name] || name; }
  // The program's wasm and its data files, put here by the site's maker. The data files
  // are in the program's current folder, the only files it has beside the journal's device.
  var programInBase64 = '';
  var dataFilesInBase64 = {};
  function fromBase64(text) { return Uint8Array.fromBase64 ? Uint8Array.fromBase64(text) : bytesOf(atob(text)); }
  Module['wasmBinary'] = fromBase64(programInBase64);
  var programFiles = {};
  Object.keys(dataFilesInBase64).forEach(function (name) { programFiles['/' + name] = fromBase64(dataFilesInBase64[name]); });
  Module['pageFiles'] = programFiles;

  // The hidden copy of the page that makes a time-lapse of its owner's drawing.
  var owner = null;
  try {
    if (/[?&]time-lapse(&|$)/.test(location.search) && window.parent !== window) owner = window.parent.KorvestanPage;
  } catch (e) {
    // Another site's frame: no owner, and the page is itself.
  }

  var keys = [];
  var firstKey = 0;
  // A drawing's own codes, given to the program before any key: all at once to bring
  // a drawing back, or a few each frame to play a shared one as it was made.
  var codes = new Uint8Array(0);
  var codesTaken = 0, codesReleased = 0;
  var wake = null;
  // The named keys the program takes. The program tells them once it runs (from the
  // one key table); until then the page keeps the same names, so that an arrow typed
  // while the page loads is queued and never scrolls it.
  var namedKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown',
    'Insert', 'Delete', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'Escape', 'Enter',
    'Backspace', 'Tab']);
  var earlyNamedKeys = Array.from(namedKeys);
  var running = true;
  var pixels = null;
  var stats = {presents: 0, firstPresentAt: 0, lastPresentAt: 0, keysQueued: 0, codesKept: 0};

  function say(text) { message.textContent = text; }
  // A field the page holds in a template until it is first used (see index.html): put in
  // the template's place, and returned.
  function fieldFromTemplate(id) {
    var template = document.getElementById(id);
    var field = template.content.firstElementChild.cloneNode(true);
    template.replaceWith(field);
    return field;
  }

  // The browser's own shortcuts, which stay the browser's on the screen too: reload,
  // the address bar, find, print, full screen and the developer tools. Ctrl+F5 is the
  // program's save.
  function browserShortcut(e) {
    var key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (e.key === 'Tab' && !e.ctrlKey && !e.altKey) return true;
    if (!e.ctrlKey && !e.altKey && ['F5', 'F6', 'F11', 'F12'].indexOf(e.key) >= 0) return true;
    if (e.ctrlKey && !e.altKey) {
      if (['r', 'l', 'f', 'g', 'p'].indexOf(key) >= 0) return true;
      if (e.shiftKey && ['i', 'j', 'c', 'k'].indexOf(key) >= 0) return true;
    }
    return false;
  }

  // What the program takes, decided here because the page must keep a key from
  // scrolling or moving the focus at once; the program translates it later.
  function programTakes(e) {
    if (e.metaKey || browserShortcut(e)) return false;
    if (namedKeys.has(e.key)) return !e.altKey || (e.ctrlKey && e.key === 'F5');
    if (e.ctrlKey && !e.altKey) return /^[A-Za-z]$/.test(e.key) || /^Key[A-Z]$/.test(e.code);
    if (e.altKey && !e.ctrlKey) return false;
    return Array.from(e.key).length === 1 && e.key >= ' ' && e.key !== '\x7f';
  }

  function wakeProgram() {
    if (!wake) return;
    var resume = wake;
    wake = null;
    resume();
  }

  function queueKey(key, code, modifiers) {
    keys.push({key: key, code: code, modifiers: modifiers});
    stats.keysQueued++;
    wakeProgram();
  }

  function onKeyDown(e) {
    if (!running || !programTakes(e)) return;
    e.preventDefault();
    queueKey(e.key, e.code, (e.ctrlKey ? ctrlHeld : 0) | (e.altKey ? altHeld : 0) | (e.metaKey ? metaHeld : 0));
  }

  // The on-screen keys. Each button names the key-down it stands for.
  var held = null;
  function pressButton(button) {
    if (!running) return;
    var key = button.dataset.key;
    queueKey(key, button.dataset.code || (/^\d$/.test(key) ? 'Digit' + key : key), 0);
  }
  function release() {
    if (!held) return;
    clearTimeout(held.timer);
    held.button.classList.remove('held');
    held = null;
  }
  function repeat() {
    pressButton(held.button);
    held.timer = setTimeout(repeat, repeatInterval);
  }
  pad.addEventListener('pointerdown', function (e) {
    var button = e.target.closest('button');
    if (!button || e.button > 0) return;
    // Keeps the tap from selecting, from moving the focus off the screen, and from
    // turning into mouse events.
    e.preventDefault();
    release();
    pressButton(button);
    var arrow = button.dataset.key.indexOf('Arrow') === 0;
    held = {button: button, pointer: e.pointerId, timer: arrow ? setTimeout(repeat, repeatDelay) : null};
    // The page's own pressed look: a cancelled touch can leave :active behind.
    button.classList.add('held');
    // The release counts wherever the finger goes.
    if (button.setPointerCapture) button.setPointerCapture(e.pointerId);
  });
  ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
    pad.addEventListener(type, function (e) { if (held && e.pointerId === held.pointer) release(); });
  });
  // A click without a pointer press: the keyboard on a focused button, or a screen reader.
  pad.addEventListener('click', function (e) {
    var button = e.target.closest('button');
    if (button && e.detail === 0) pressButton(button);
  });
  pad.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  window.addEventListener('blur', release);

  function showPad(show) {
    pad.hidden = !show;
    touchToggle.setAttribute('aria-pressed', String(show));
    fit();
  }

  // The size of the screen for a room of roomWidth x roomHeight CSS pixels.
  function screenSize(roomWidth, roomHeight) {
    var scale = Math.min(roomWidth / width, roomHeight / height);
    if (scale >= 1) {
      scale = Math.floor(scale);
      return {width: width * scale, height: height * scale};
    }
    // Below one CSS pixel a screen pixel, in whole device pixels and never below one
    // a screen pixel, so that a one-pixel line can never fall between two of them.
    var ratio = window.devicePixelRatio || 1;
    var quarters = Math.max(width / 4, Math.floor(width / 4 * scale * ratio + 1e-9));
    return {width: quarters * 4 / ratio, height: quarters * 3 / ratio};
  }

  function fit() {
    var viewWidth = document.documentElement.clientWidth, viewHeight = window.innerHeight;
    // The gaps around the screen, and the room its focus ring takes.
    var gap = 8, ring = 8;
    var best = null;
    ['below', 'beside'].forEach(function (arrangement) {
      play.classList.toggle('beside', arrangement === 'beside');
      var top = play.getBoundingClientRect().top + window.scrollY;
      var room = arrangement === 'below' ?
        {width: viewWidth - ring, height: viewHeight - top - side.offsetHeight - 2 * gap - ring} :
        {width: viewWidth - side.offsetWidth - 3 * gap - ring, height: viewHeight - top - 2 * gap - ring};
      var size = screenSize(room.width, room.height);
      if (!best || size.width > best.size.width) best = {arrangement: arrangement, size: size};
    });
    play.classList.toggle('beside', best.arrangement === 'beside');
    // Where the smallest sharp size fills the width, the ring is drawn inside the screen.
    play.classList.toggle('tight', best.size.width + ring > viewWidth);
    canvas.style.width = best.size.width + 'px';
    canvas.style.height = best.size.height + 'px';
  }

  // The screen takes the keys without the page jumping to it.
  function focusScreen() {
    if (running && !owner) (body.classList.contains('textmode') ? textMode : canvas).focus({preventScroll: true});
  }

  // --- Downloads, numbered on across visits ------------------------------------------
  // Browsers rename a download whose name is taken, without telling the page: the
  // numbers go on across visits, so that the name the page tells is the file's.
  function nextName(counter, extension) {
    var number = nextName[counter] || 1;
    try {
      number = Math.max(number, parseInt(localStorage.getItem(counter), 10) || 1);
      localStorage.setItem(counter, String(number + 1));
    } catch (e) {
      // No storage (a private window, or turned off): numbers for this visit only.
    }
    nextName[counter] = number + 1;
    return 'korvestan-' + String(number).padStart(3, '0') + extension;
  }

  function download(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  var savedAt = -Infinity;
  var savedText = '';
  function saved(text) {
    savedText = text;
    say(text);
    savedAt = performance.now();
    focusScreen();
  }

  function savePicture() {
    var name = nextName('korvestan-next-picture', '.png');
    canvas.toBlob(function (blob) {
      if (!blob) {
        say('The picture could not be made, so nothing was saved.');
        return;
      }
      download(blob, name);
      saved('Saved the picture as ' + name + ' among your downloads.');
    }, 'image/png');
  }

  // A browser may show its downloads and give them the keyboard, where the page
  // cannot take it back; the page says how to go on, and takes the keys back as
  // soon as it has them again.
  window.addEventListener('blur', function () {
    if (running && performance.now() - savedAt < 3000)
      say(savedText + ' The browser\u2019s downloads have the keyboard now: press Esc there, or tap the drawing, to go on.');
  });
  window.addEventListener('focus', function () {
    if (!running || !savedText) return;
    focusScreen();
    say(savedText);
  });

  // --- Bytes and text ------------------------------------------------------------------
  // The kept drawing is text of one character a byte, as storage holds only text.
  function textOf(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 8192)
      text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(bytes.length, i + 8192)));
    return text;
  }
  function bytesOf(text) {
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // --- The drawing file's reader, in C++ ----------------------------------------------
  // The program starts once the runtime is up, after the drawing it goes on with is given.
  var runtimeReady = new Promise(function (ready) {
    Module['onRuntimeInitialized'] = function () {
      startDrawing(startFrom);
      ready();
    };
  });
  // {check: 'ok' | 'not a drawing' | 'newer', version, halfKey, codes, replay} for a file's bytes.
  function readDrawing(bytes) {
    var input = Module['_malloc'](bytes.length + 1);
    var answer = Module['_malloc'](12);
    var output = Module['_malloc'](bytes.length + 1);
    try {
      HEAPU8.set(bytes, input);
      var check = Module['_korvestan_page_read_drawing'](input, bytes.length, answer);
      var version = HEAP32[answer >> 2], offset = HEAP32[(answer >> 2) + 1];
      var result = {check: ['ok', 'not a drawing', 'newer'][check], version: version,
        halfKey: HEAP32[(answer >> 2) + 2] === 1};
      if (check !== 0) return result;
      result.codes = bytes.subarray(offset);
      var count = Module['_korvestan_page_codes_to_replay'](input + offset, bytes.length - offset, output);
      result.replay = HEAPU8.slice(output, output + count);
      return result;
    } finally {
      Module['_free'](input);
      Module['_free'](answer);
      Module['_free'](output);
    }
  }

  // --- The drawing kept in the browser's storage ----------------------------------------
  // In parts, so that a key adds to the last part only; the length, written last, says
  // how much of them is the drawing.
  var storeKey = 'korvestan-drawing', nameKey = 'korvestan-drawing-name', partLength = 16384;
  var kept = {text: drawingHeader, stored: 0, keeping: true};
  function storage() {
    try {
      return window.localStorage || null;
    } catch (e) {
      return null;
    }
  }
  function storedLength(store) { return parseInt(store.getItem(storeKey), 10) || 0; }
  function loadKept() {
    var store = storage();
    if (!store) return '';
    var length = storedLength(store);
    var text = '';
    for (var i = 0; i * partLength < length; i++) text += store.getItem(storeKey + '-' + i) || '';
    return text.slice(0, length);
  }
  function stopKeeping(why) {
    kept.keeping = false;
    say(why);
  }
  // Writes the kept text from `from` on; false (and keeping stops, saying why) where it fails.
  function writeKept(from) {
    if (!kept.keeping || owner) return false;
    var store = storage();
    if (!store) {
      stopKeeping('This browser keeps nothing for the page: the drawing is lost when the page closes. Save drawing keeps it.');
      return false;
    }
    if (storedLength(store) !== kept.stored) {
      // Another tab draws too: its drawing is the one kept, and neither loses keys to the other.
      stopKeeping('Another tab of this page keeps its drawing: this one is not kept. Save drawing keeps it.');
      return false;
    }
    try {
      for (var i = Math.floor(from / partLength); i * partLength < kept.text.length; i++)
        store.setItem(storeKey + '-' + i, kept.text.slice(i * partLength, (i + 1) * partLength));
      store.setItem(storeKey, String(kept.text.length));
      kept.stored = kept.text.length;
      return true;
    } catch (e) {
      stopKeeping('The browser has no more room to keep this drawing. Save drawing keeps it.');
      return false;
    }
  }
  function dropKept() {
    var store = storage();
    if (!store) return;
    store.removeItem(nameKey);
    var length = storedLength(store);
    for (var i = 0; i * partLength < Math.max(length, 1); i++) store.removeItem(storeKey + '-' + i);
    store.removeItem(storeKey);
    kept.stored = 0;
  }
  // Puts `text` in place of the kept drawing, with the name of the file it came from if
  // any, or leaves the kept one as it was.
  function replaceKept(text, name) {
    var store = storage();
    if (!store) return false;
    var before = loadKept();
    dropKept();
    kept.text = text;
    kept.keeping = true;
    if (writeKept(0)) {
      try {
        if (name) store.setItem(nameKey, name);
      } catch (e) {
        // The drawing is kept; its name is only for the title.
      }
      return true;
    }
    dropKept();
    kept.text = before;
    kept.keeping = true;
    writeKept(0);
    return false;
  }
  function drawingHasCodes() { return kept.text.length > drawingHeader.length; }

  // The key journal's codes arrive here as the program takes them; the first ones are
  // those the page gave back itself, which the kept drawing holds already.
  var codesToSkip = 0;
  function tookCodes(bytes) {
    var skipped = Math.min(codesToSkip, bytes.length);
    codesToSkip -= skipped;
    if (skipped === bytes.length) return;
    var from = kept.text.length;
    kept.text += textOf(bytes.subarray(skipped));
    stats.codesKept += bytes.length - skipped;
    writeKept(from);
  }
  function connectJournal() {
    programFiles['/dev/korvestan-drawing'] = tookCodes;
    ENV['KORVESTAN_RECORD'] = '/dev/korvestan-drawing';
  }

  // --- The share link -------------------------------------------------------------------
  // The fragment: "2." and the codes as runs (a code, then how many times it comes,
  // less one, to 256), deflated (raw) and in base64url; a drawing is mostly long runs
  // of one arrow, which the browser's deflate alone packs less tightly. "1." and the
  // codes deflated as they are is read too. Nothing of it reaches a server: browsers
  // never send the fragment.
  var linkPrefix = '#2.', plainLinkPrefix = '#1.', linkLimit = 8000, linkCodesLimit = 16 << 20;
  function linkPrefixOf(fragment) {
    return [linkPrefix, plainLinkPrefix].filter(function (prefix) { return fragment.startsWith(prefix); })[0];
  }
  function runsOf(codeBytes) {
    var runs = [];
    for (var i = 0; i < codeBytes.length;) {
      var count = 1;
      while (count < 256 && i + count < codeBytes.length && codeBytes[i + count] === codeBytes[i]) count++;
      runs.push(codeBytes[i], count - 1);
      i += count;
    }
    return new Uint8Array(runs);
  }
  function codesOfRuns(runs) {
    if (runs.length % 2) throw new Error('a run is cut short');
    var total = 0;
    for (var i = 1; i < runs.length; i += 2) total += runs[i] + 1;
    if (total > linkCodesLimit) throw new Error('longer than ' + linkCodesLimit + ' codes');
    var codeBytes = new Uint8Array(total), at = 0;
    for (var j = 0; j < runs.length; j += 2) {
      codeBytes.fill(runs[j], at, at + runs[j + 1] + 1);
      at += runs[j + 1] + 1;
    }
    return codeBytes;
  }
  function base64url(bytes) {
    return btoa(textOf(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    return bytesOf(atob(text.replace(/-/g, '+').replace(/_/g, '/')));
  }
  function streamBytes(bytes, transform, limit) {
    var stream = new Blob([bytes]).stream().pipeThrough(transform);
    var reader = stream.getReader();
    var parts = [], total = 0;
    function next() {
      return reader.read().then(function (step) {
        if (step.done) {
          var all = new Uint8Array(total), at = 0;
          parts.forEach(function (part) { all.set(part, at); at += part.length; });
          return all;
        }
        total += step.value.length;
        if (total > limit) {
          reader.cancel();
          throw new Error('longer than ' + limit + ' bytes');
        }
        parts.push(step.value);
        return next();
      });
    }
    return next();
  }
  function linkFor(codeBytes) {
    return streamBytes(runsOf(codeBytes), new CompressionStream('deflate-raw'), Infinity).then(function (packed) {
      return location.href.replace(/#.*$/, '') + linkPrefix + base64url(packed);
    });
  }
  function codesOfLink(fragment) {
    var prefix = linkPrefixOf(fragment);
    return Promise.resolve().then(function () {
      return streamBytes(fromBase64url(fragment.slice(prefix.length)), new DecompressionStream('deflate-raw'),
        linkCodesLimit);
    }).then(function (bytes) { return prefix === linkPrefix ? codesOfRuns(bytes) : bytes; });
  }
  var linkRow = null;
  function shareLink() {
    linkFor(bytesOf(kept.text.slice(drawingHeader.length))).then(function (link) {
      if (link.length > linkLimit) {
        if (linkRow) linkRow.hidden = true;
        say('This drawing is too long for a link (' + link.length + ' characters, over ' + linkLimit +
          '): Save drawing keeps it as a file to send instead.');
        document.getElementById('save-drawing').focus();
        return;
      }
      linkRow = linkRow || fieldFromTemplate('link-row-template');
      var linkField = document.getElementById('link');
      linkField.value = link;
      linkRow.hidden = false;
      linkField.focus();
      linkField.select();
      var copied = navigator.clipboard && navigator.clipboard.writeText ? navigator.clipboard.writeText(link) :
        Promise.reject(new Error('no clipboard'));
      copied.then(function () { say('The link is copied: it holds the whole drawing (' + link.length + ' characters).'); },
        function () { say('The link is selected below: copy it to share the drawing.'); });
    }, function (error) {
      say('The link could not be made: ' + error.message);
    });
  }

  // --- Drawings as files -------------------------------------------------------------------
  function saveDrawing() {
    var name = nextName('korvestan-next-drawing', '.korvestan');
    download(new Blob([bytesOf(kept.text)], {type: 'application/octet-stream'}), name);
    saved('Saved the drawing as ' + name + ' among your downloads.');
  }

  // Largest file the page reads: far beyond any drawing a browser keeps.
  var fileLimit = 64 << 20;
  function openDrawingFile(file) {
    var name = file.name;
    if (file.size > fileLimit) {
      say(name + ' is too large to be a drawing: nothing was opened.');
      return;
    }
    Promise.all([file.arrayBuffer(), runtimeReady]).then(function (all) {
      var drawing = readDrawing(new Uint8Array(all[0]));
      if (drawing.check === 'not a drawing') {
        say(name + ' is not a drawing: nothing was opened, and the drawing here is as it was.');
        return;
      }
      if (drawing.check === 'newer') {
        say(name + ' is a drawing of a newer format (version ' + drawing.version +
          ') than this page reads (version 1): nothing was opened.');
        return;
      }
      if (drawingHasCodes() &&
          !window.confirm('Open ' + name + '? The drawing here will be replaced (Save drawing keeps it first).')) {
        focusScreen();
        return;
      }
      // The file's own bytes, so that its sessions stay as they were.
      if (!replaceKept(drawingHeader + textOf(drawing.codes), name)) {
        say(name + ' could not be kept in this browser (its storage is off, or too full for it): nothing was opened.');
        return;
      }
      location.reload();
    }, function (error) {
      say(name + ' could not be read: ' + error.message + '. Nothing was opened.');
    });
  }
  var fileInput = null;
  document.getElementById('open-drawing').addEventListener('click', function () {
    if (!fileInput) {
      fileInput = fieldFromTemplate('open-file-template');
      fileInput.addEventListener('change', function () {
        if (fileInput.files.length) openDrawingFile(fileInput.files[0]);
        fileInput.value = '';
      });
    }
    fileInput.click();
  });
  document.addEventListener('dragover', function (e) {
    if (!e.dataTransfer || Array.prototype.indexOf.call(e.dataTransfer.types, 'Files') < 0) return;
    e.preventDefault();
    body.classList.add('dropping');
  });
  document.addEventListener('dragleave', function (e) {
    if (!e.relatedTarget) body.classList.remove('dropping');
  });
  document.addEventListener('drop', function (e) {
    body.classList.remove('dropping');
    if (!e.dataTransfer || !e.dataTransfer.files.length) return;
    e.preventDefault();
    openDrawingFile(e.dataTransfer.files[0]);
  });

  // --- The time-lapse ------------------------------------------------------------------------
  // The owner page makes a hidden copy of itself, which runs the program on the owner's
  // drawing; the page device gives it the codes and takes its frames by the one
  // time-lapse plan, as the native time-lapse does, and this side encodes the frames as
  // a looping GIF of the 16 colours (with omggif) and hands it back.
  var timeLapse = null;
  var timeLapseFrame = null;
  function saveTimeLapse() {
    if (timeLapseFrame) return;
    say('Making the time-lapse\u2026');
    timeLapseFrame = document.createElement('iframe');
    timeLapseFrame.hidden = true;
    timeLapseFrame.title = 'The time-lapse being made';
    timeLapseFrame.src = location.pathname + '?time-lapse';
    document.body.appendChild(timeLapseFrame);
  }
  function timeLapseMade(blob, why) {
    if (timeLapseFrame) timeLapseFrame.remove();
    timeLapseFrame = null;
    if (!blob) {
      say('The time-lapse could not be made: ' + why);
      return;
    }
    var name = nextName('korvestan-next-time-lapse', '.gif');
    download(blob, name);
    saved('Saved the time-lapse as ' + name + ' among your downloads.');
  }
  var encoder = null;
  function loadEncoder() {
    encoder = new Promise(function (loaded, failed) {
      var script = document.createElement('script');
      script.src = siteName('omggif.js');
      script.onload = function () { loaded(); };
      script.onerror = function () { failed(new Error('its GIF encoder could not be loaded')); };
      document.head.appendChild(script);
    });
  }
  function finishTimeLapse() {
    encoder.then(function () {
      var frames = timeLapse.frames;
      var palette = Array.from(timeLapse.colours, function (rgba) {
        return (rgba & 255) << 16 | (rgba >>> 8 & 255) << 8 | (rgba >>> 16 & 255);
      });
      // An LZW code a pixel at the most, and room for every frame's blocks.
      var room = 1024;
      frames.forEach(function (frame) { room += frame.pixels.length * 2 + 64; });
      var bytes = new Uint8Array(room);
      var writer = new GifWriter(bytes, width, height, {palette: palette, loop: 0});
      frames.forEach(function (frame) {
        writer.addFrame(frame.left, frame.top, frame.width, frame.height, frame.pixels, {delay: frame.delay, disposal: 1});
      });
      var size = writer.end();
      owner.timeLapseMade(new Blob([bytes.subarray(0, size)], {type: 'image/gif'}));
    }).catch(function (error) {
      owner.timeLapseMade(null, error.message);
    });
  }

  // --- The start: the kept drawing, or a shared one ----------------------------------------
  // Codes to give back: all at once, or spread over a few seconds of frames.
  var playSeconds = 3;
  function giveCodes(replay, animate) {
    codes = replay;
    codesTaken = 0;
    codesToSkip = replay.length;
    if (!animate) {
      codesReleased = codes.length;
      return;
    }
    var perFrame = Math.max(1, Math.ceil(codes.length / (playSeconds * 60)));
    codesReleased = 0;
    (function frame() {
      codesReleased = Math.min(codes.length, codesReleased + perFrame);
      wakeProgram();
      if (codesReleased < codes.length) requestAnimationFrame(frame);
    })();
  }

  // The drawing to start from: a link's, once the visitor agrees, else the kept one.
  function chooseStart() {
    if (owner) {
      kept.text = owner.keptDrawing();
      return Promise.resolve('time-lapse');
    }
    kept.text = loadKept() || drawingHeader;
    kept.stored = kept.text === drawingHeader ? 0 : kept.text.length;
    if (!linkPrefixOf(location.hash)) return Promise.resolve(null);
    var fragment = location.hash;
    // The link is spent: a reload goes on with the kept drawing, the link's by then.
    history.replaceState(null, '', location.href.replace(/#.*$/, ''));
    return codesOfLink(fragment).then(function (linkCodes) {
      if (drawingHasCodes() &&
          !window.confirm('Open the drawing of this link? Your drawing here will be replaced.')) return null;
      if (!replaceKept(drawingHeader + textOf(linkCodes))) {
        say('The drawing of this link could not be kept in this browser (its storage is off, or too full for it); ' +
          'your drawing is as it was.');
        kept.text = loadKept() || drawingHeader;
        return null;
      }
      return 'link';
    }, function (error) {
      say('This link\u2019s drawing is damaged and could not be read (' + error.message + '); your drawing is as it was.');
      return null;
    });
  }

  function startDrawing(from) {
    var drawing = readDrawing(bytesOf(kept.text));
    if (drawing.check !== 'ok') {
      // Whatever is there is left where it is, under a name of its own.
      try {
        localStorage.setItem('korvestan-drawing-unreadable', kept.text);
      } catch (e) {}
      say('The drawing kept in this browser could not be read; it is set aside and a new drawing begins.');
      dropKept();
      kept.text = drawingHeader;
      kept.stored = 0;
      return;
    }
    if (from === 'time-lapse') {
      timeLapse = {codes: drawing.replay, frames: [], colours: null};
      return;
    }
    if (drawing.halfKey) {
      // A key cut in half by a crash is no key: the next one must not pair with it.
      kept.text = kept.text.slice(0, -1);
      writeKept(kept.text.length);
    }
    if (drawing.replay.length) giveCodes(drawing.replay, from === 'link');
    showDrawingName();
  }

  // After the first visit the page loads and draws with no network. The worker fetches
  // the site once more to cache it: only once the start screen is drawn and the page's
  // first paint is on the screen, since its work would hold up that paint (where the
  // start screen comes first). The browser tells of the paint after it, with no timer.
  function registerWorkerOncePainted() {
    if (!('serviceWorker' in navigator) || location.protocol === 'file:' || owner) return;
    if (!window.PerformanceObserver || !(PerformanceObserver.supportedEntryTypes || []).includes('paint')) {
      registerWorker();
      return;
    }
    new PerformanceObserver(function (entries, observer) {
      if (!entries.getEntriesByName('first-contentful-paint').length) return;
      observer.disconnect();
      registerWorker();
    }).observe({type: 'paint', buffered: true});
  }
  function registerWorker() {
    navigator.serviceWorker.register('service-worker.js').catch(function (error) {
      console.warn('korvestan: the page will not work offline: ' + error);
    });
  }

  // The name of the file the kept drawing came from, in the title, as a window's shows it.
  function showDrawingName() {
    var store = storage();
    var name = store && store.getItem(nameKey);
    if (!name) return;
    var address = Module['_malloc'](lengthBytesUTF8(name) + 1);
    stringToUTF8(name, address, lengthBytesUTF8(name) + 1);
    document.title = UTF8ToString(Module['_korvestan_page_shown_name'](address)) + ' \u2014 KORVESTAN';
    Module['_free'](address);
  }

  function failed(why) {
    body.classList.add('failed');
    loading.textContent = why;
  }

  function programEnded(text) {
    running = false;
    wake = null;
    release();
    body.classList.remove('running');
    body.classList.add('ended');
    document.getElementById('status').textContent = text;
    ended.hidden = false;
    fit();
    document.getElementById('restart').focus();
  }

  // Beside what the program itself does before it starts (putting its data files in
  // its folder), which must stay.
  function startBefore(step) { Module['preRun'] = (Module['preRun'] || []).concat(step); }

  var startFrom = null;
  function prepare() {
    if (owner) loadEncoder();
    else connectJournal();
    addRunDependency('korvestan-start');
    chooseStart().then(function (from) { startFrom = from; }, function (error) {
      say('The kept drawing could not be read: ' + error.message);
    }).then(function () { removeRunDependency('korvestan-start'); });
  }

  // The keys go to the program while its screen has the focus: the canvas, or the
  // text screen when the program writes text instead.
  canvas.addEventListener('keydown', onKeyDown);
  textMode.addEventListener('keydown', onKeyDown);
  // Not every turn of a device is a resize event, but every one resizes the window's box.
  if (window.ResizeObserver) new ResizeObserver(function () { fit(); }).observe(document.getElementById('viewport'));
  else window.addEventListener('resize', fit);
  // The program has no pointer: a press on the screen only gives it the keys.
  canvas.addEventListener('pointerdown', function () { focusScreen(); });
  document.getElementById('save').addEventListener('click', function () {
    savePicture();
    focusScreen();
  });
  document.getElementById('save-drawing').addEventListener('click', saveDrawing);
  var drawingToggle = document.getElementById('drawing-toggle');
  var drawingActions = document.getElementById('drawing-actions');
  drawingToggle.addEventListener('click', function () {
    drawingActions.hidden = !drawingActions.hidden;
    drawingToggle.setAttribute('aria-expanded', String(!drawingActions.hidden));
  });
  document.getElementById('share').addEventListener('click', shareLink);
  document.getElementById('save-time-lapse').addEventListener('click', saveTimeLapse);
  document.getElementById('restart').addEventListener('click', function () {
    if (drawingHasCodes() && !window.confirm('Start again? The drawing will be lost.')) {
      focusScreen();
      return;
    }
    dropKept();
    location.reload();
  });
  touchToggle.addEventListener('click', function () {
    showPad(pad.hidden);
    focusScreen();
  });
  var touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  showPad(touchScreen);
  body.classList.remove('starting');
  body.classList.add('running');
  focusScreen();

  if (location.protocol === 'file:') {
    // From a folder on disk a page has no storage of its own, no worker and no frames of
    // its own origin: the drawing could be neither kept nor made into a time-lapse.
    failed('Opened from a folder on disk, the page cannot keep what is drawn: the folder must be served over HTTP. ' +
      'Run "python3 -m http.server" in it (or "make web-run" in the source) and open http://127.0.0.1:8000/.');
    running = false;
    // The program is not started.
    startBefore(function () { addRunDependency('korvestan-served-over-http'); });
  } else {
    startBefore(prepare);
  }
  // The program ends with status 1 on every path, as it always did: that is no error.
  Module['onExit'] = function () { programEnded('The program has ended.'); };
  function stoppedOnError(what) {
    if (!stats.firstPresentAt) failed('The program could not be loaded: ' + what);
    programEnded('The program stopped on an error; the browser console says more.');
  }
  Module['onAbort'] = stoppedOnError;
  // exit unwinds the program by throwing; in a resumed wait nobody catches it.
  window.addEventListener('unhandledrejection', function (e) {
    if (e.reason instanceof ExitStatus) e.preventDefault();
    // The program starts from a promise (once its start is chosen, or its wasm is in):
    // what stops it there must not leave the page saying Loading for ever.
    else if (running && !stats.firstPresentAt) stoppedOnError(String(e.reason && e.reason.message || e.reason));
  });
  window.addEventListener('error', function (e) {
    if (e.error instanceof ExitStatus) e.preventDefault();
    // The program could not be compiled or started: a host's policy that allows no
    // wasm, or a browser without it.
    else if (running && !stats.firstPresentAt) stoppedOnError(e.message);
  });

  return {
    stats: stats,
    earlyNamedKeys: earlyNamedKeys,
    namedKeys: function () { return Array.from(namedKeys); },
    setNamedKeys: function (names) { namedKeys = new Set(names.split(' ')); },
    keptDrawing: function () { return kept.text; },
    // True while a drawing's codes are still being given to the program.
    givingCodes: function () { return codesTaken < codes.length; },
    // Until a drawing's codes are all given, the keys typed wait behind them.
    keyWaiting: function () {
      if (codesTaken < codes.length) return codesTaken < codesReleased;
      return firstKey < keys.length;
    },
    // True while the program has taken every key and waits for the next.
    programWaits: function () { return wake !== null; },
    keyArrival: function () {
      if (KorvestanPage.keyWaiting()) return Promise.resolve();
      return new Promise(function (resolve) { wake = resolve; });
    },
    takeCodes: function (out, room) {
      var count = Math.min(room, codesReleased - codesTaken);
      if (count <= 0) return 0;
      HEAPU8.set(codes.subarray(codesTaken, codesTaken + count), out);
      codesTaken += count;
      return count;
    },
    dropCodes: function () {
      codes = new Uint8Array(0);
      codesTaken = codesReleased = codesToSkip = 0;
    },
    peekKey: function (keyOut, keySize, codeOut, codeSize) {
      if (codesTaken < codes.length || firstKey >= keys.length) return -1;
      var key = keys[firstKey];
      stringToUTF8(key.key, keyOut, keySize);
      stringToUTF8(key.code, codeOut, codeSize);
      return key.modifiers;
    },
    dropKey: function () {
      firstKey++;
      // Drop taken keys now and then rather than shifting the array for each.
      if (firstKey > 1024 && firstKey * 2 > keys.length) {
        keys = keys.slice(firstKey);
        firstKey = 0;
      }
    },
    putPixels: function (address, left, top, w, h) {
      if (!pixels || pixels.data.buffer !== HEAPU8.buffer || pixels.address !== address) {
        pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, address, width * height * 4), width, height);
        pixels.address = address;
      }
      context.putImageData(pixels, 0, 0, left, top, w, h);
      stats.presents++;
      stats.lastPresentAt = performance.now();
      if (!stats.firstPresentAt) {
        stats.firstPresentAt = stats.lastPresentAt;
        body.classList.add('drawn');
        registerWorkerOncePainted();
      }
    },
    savePicture: savePicture,
    timeLapseMade: timeLapseMade,
    timeLapseCodeCount: function () { return timeLapse ? timeLapse.codes.length : -1; },
    timeLapseCodes: function (out) { HEAPU8.set(timeLapse.codes, out); },
    timeLapseFrame: function (address, left, top, w, h, delay, colours) {
      timeLapse.colours = HEAPU32.slice(colours >> 2, (colours >> 2) + 16);
      timeLapse.frames.push({left: left, top: top, width: w, height: h, pixels: HEAPU8.slice(address, address + w * h),
        delay: delay});
    },
    timeLapseFinished: finishTimeLapse,
    showScreen: function () {
      // The page has fitted the screen already, unless text took its place since.
      if (body.classList.contains('textmode')) {
        body.classList.remove('textmode');
        fit();
      }
      focusScreen();
    },
    // The screen closed: the last picture stays, with what can be done with it.
    showText: function () {},
    writeText: function (text) {
      if (!body.classList.contains('textmode')) {
        body.classList.add('textmode');
        if (document.activeElement === canvas || document.activeElement === body) textMode.focus({preventScroll: true});
      }
      textScreen.textContent += text;
    },
  };
})();
