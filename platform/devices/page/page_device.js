// The page side of the page device, run before the program starts. It owns the
// canvas, the text screen and the keys; the program calls it through KorvestanPage.
//  - keys are queued at key-down, in order, however many, and never dropped: the
//    program takes them when it has room;
//  - the program's wait for a key is a promise that the next key-down resolves, so
//    an idle page runs nothing at all;
//  - the data files are fetched from beside the page into the current folder before
//    the program starts; a missing one is simply not there, as on a disk;
//  - the on-screen keys (shown on touch screens, and by a button anywhere) queue the
//    same key-downs as the keyboard; a held arrow repeats as a held key does;
//  - the screen is shown at the largest size that fits beside the controls: whole
//    scales where they fit, below that never under one device pixel a screen pixel;
//  - after a save the keys come back to the screen, and the page says what it saved;
//  - the figures in `stats` are for the tests and benchmarks, which read them.
var KorvestanPage = (function () {
  'use strict';
  var width = 640, height = 480;
  var dataFiles = ['EGAVGA.BGI', 'TRIP.CHR'];
  var ctrlHeld = 1, altHeld = 2, metaHeld = 4;

  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', {alpha: false});
  var textScreen = document.getElementById('text');
  var ended = document.getElementById('ended');
  var play = document.getElementById('play');
  var side = document.getElementById('side');
  var pad = document.getElementById('pad');
  var touchToggle = document.getElementById('touch');
  var message = document.getElementById('message');
  // A held arrow repeats as a PC's held key does: a pause, then a steady rate.
  var repeatDelay = 500, repeatInterval = 1000 / 20;

  var keys = [];
  var firstKey = 0;
  var wake = null;
  var namedKeys = new Set();
  var running = true;
  var pixels = null;
  var pictureNumber = 1;
  // Browsers rename a download whose name is taken, without telling the page: the
  // numbers go on across visits, so that the name the page tells is the file's.
  var pictureNumberKey = 'korvestan-next-picture';
  var savedAt = -Infinity;
  var savedText = '';
  var stats = {presents: 0, firstPresentAt: 0, lastPresentAt: 0, keysQueued: 0};

  // What the program takes, decided here because the page must keep a key from
  // scrolling or moving the focus at once; the program translates it later.
  function programTakes(e) {
    if (e.metaKey) return false;
    if (namedKeys.has(e.key)) return !e.altKey || (e.ctrlKey && e.key === 'F5');
    if (e.ctrlKey && !e.altKey) return /^[A-Za-z]$/.test(e.key) || /^Key[A-Z]$/.test(e.code);
    if (e.altKey && !e.ctrlKey) return false;
    return Array.from(e.key).length === 1 && e.key >= ' ' && e.key !== '\x7f';
  }

  function queueKey(key, code, modifiers) {
    keys.push({key: key, code: code, modifiers: modifiers});
    stats.keysQueued++;
    if (wake) {
      var resume = wake;
      wake = null;
      resume();
    }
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
    var gap = 8;
    var best = null;
    ['below', 'beside'].forEach(function (arrangement) {
      play.classList.toggle('beside', arrangement === 'beside');
      var top = play.getBoundingClientRect().top + window.scrollY;
      var room = arrangement === 'below' ?
        {width: viewWidth, height: viewHeight - top - side.offsetHeight - 2 * gap} :
        {width: viewWidth - side.offsetWidth - 3 * gap, height: viewHeight - top - 2 * gap};
      var size = screenSize(room.width, room.height);
      if (!best || size.width > best.size.width) best = {arrangement: arrangement, size: size};
    });
    play.classList.toggle('beside', best.arrangement === 'beside');
    canvas.style.width = best.size.width + 'px';
    canvas.style.height = best.size.height + 'px';
  }

  // The screen takes the keys without the page jumping to it.
  function focusScreen() { canvas.focus({preventScroll: true}); }

  function say(text) { message.textContent = text; }

  function savePicture() {
    var number = pictureNumber;
    try {
      number = Math.max(number, parseInt(localStorage.getItem(pictureNumberKey), 10) || 1);
      localStorage.setItem(pictureNumberKey, String(number + 1));
    } catch (e) {
      // No storage (a private window, or turned off): numbers for this visit only.
    }
    pictureNumber = number + 1;
    var name = 'korvestan-' + String(number).padStart(3, '0') + '.png';
    canvas.toBlob(function (blob) {
      if (!blob) {
        say('The picture could not be made, so nothing was saved.');
        return;
      }
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
      savedText = 'Saved the picture as ' + name + ' among your downloads.';
      say(savedText);
      savedAt = performance.now();
      focusScreen();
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

  function programEnded(text) {
    running = false;
    wake = null;
    release();
    document.body.classList.remove('graphics');
    document.body.classList.add('ended');
    document.getElementById('status').textContent = text;
    ended.hidden = false;
    document.getElementById('again').focus();
  }

  function fetchDataFiles() {
    addRunDependency('korvestan-data');
    Promise.all(dataFiles.map(function (name) {
      return fetch(name).then(function (response) {
        if (!response.ok) {
          // As on a disk without the file: the program reports it in its own words.
          console.warn('korvestan: ' + name + ' is not beside the page (HTTP ' + response.status + ')');
          return;
        }
        return response.arrayBuffer().then(function (bytes) { FS.writeFile(name, new Uint8Array(bytes)); });
      }).catch(function (error) {
        console.warn('korvestan: ' + name + ' could not be fetched: ' + error);
      });
    })).then(function () { removeRunDependency('korvestan-data'); });
  }

  window.addEventListener('keydown', onKeyDown, true);
  // Not every turn of a device is a resize event, but every one resizes the window's box.
  if (window.ResizeObserver) new ResizeObserver(function () { fit(); }).observe(document.getElementById('viewport'));
  else window.addEventListener('resize', fit);
  // The program has no pointer: a press on the screen only gives it the keys.
  canvas.addEventListener('pointerdown', function () { focusScreen(); });
  document.getElementById('save').addEventListener('click', function () {
    savePicture();
    focusScreen();
  });
  document.getElementById('again').addEventListener('click', function () { location.reload(); });
  document.getElementById('restart').addEventListener('click', function () {
    if (!running || stats.keysQueued === 0 || window.confirm('Start again? The drawing will be lost.')) location.reload();
    else focusScreen();
  });
  touchToggle.addEventListener('click', function () {
    showPad(pad.hidden);
    focusScreen();
  });
  var touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  showPad(touchScreen);
  focusScreen();

  Module['preRun'] = [fetchDataFiles];
  // The program ends with status 1 on every path, as it always did: that is no error.
  Module['onExit'] = function () { programEnded('The program has ended.'); };
  Module['onAbort'] = function () { programEnded('The program stopped on an error; the browser console says more.'); };
  // exit unwinds the program by throwing; in a resumed wait nobody catches it.
  window.addEventListener('unhandledrejection', function (e) {
    if (e.reason instanceof ExitStatus) e.preventDefault();
  });
  window.addEventListener('error', function (e) {
    if (e.error instanceof ExitStatus) e.preventDefault();
  });

  return {
    stats: stats,
    setNamedKeys: function (names) { namedKeys = new Set(names.split(' ')); },
    keyWaiting: function () { return firstKey < keys.length; },
    // True while the program has taken every key and waits for the next.
    programWaits: function () { return wake !== null; },
    keyArrival: function () {
      if (firstKey < keys.length) return Promise.resolve();
      return new Promise(function (resolve) { wake = resolve; });
    },
    peekKey: function (keyOut, keySize, codeOut, codeSize) {
      if (firstKey >= keys.length) return -1;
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
      if (!stats.firstPresentAt) stats.firstPresentAt = stats.lastPresentAt;
    },
    savePicture: savePicture,
    showScreen: function () {
      document.body.classList.add('graphics');
      fit();
      focusScreen();
    },
    showText: function () { document.body.classList.remove('graphics'); },
    writeText: function (text) { textScreen.textContent += text; },
  };
})();
