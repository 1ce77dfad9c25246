// The page side of the page device, run before the program starts. It owns the
// canvas, the text screen and the keys; the program calls it through KorvestanPage.
//  - keys are queued at key-down, in order, however many, and never dropped: the
//    program takes them when it has room;
//  - the program's wait for a key is a promise that the next key-down resolves, so
//    an idle page runs nothing at all;
//  - the data files are fetched from beside the page into the current folder before
//    the program starts; a missing one is simply not there, as on a disk;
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
  var saveLink = document.getElementById('save');

  var keys = [];
  var firstKey = 0;
  var wake = null;
  var namedKeys = new Set();
  var running = true;
  var pixels = null;
  var pictureNumber = 1;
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

  function onKeyDown(e) {
    if (!running || !programTakes(e)) return;
    e.preventDefault();
    keys.push({key: e.key, code: e.code,
               modifiers: (e.ctrlKey ? ctrlHeld : 0) | (e.altKey ? altHeld : 0) | (e.metaKey ? metaHeld : 0)});
    stats.keysQueued++;
    if (wake) {
      var resume = wake;
      wake = null;
      resume();
    }
  }

  function fit() {
    var room = document.getElementById('keys').offsetHeight + 16;
    var scale = Math.max(1, Math.floor(Math.min(window.innerWidth / width, (window.innerHeight - room) / height)));
    canvas.style.width = width * scale + 'px';
    canvas.style.height = height * scale + 'px';
  }

  function savePicture() {
    var name = 'korvestan-' + String(pictureNumber++).padStart(3, '0') + '.png';
    canvas.toBlob(function (blob) {
      if (!blob) return;
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
    }, 'image/png');
  }

  function programEnded(how) {
    running = false;
    wake = null;
    document.body.classList.remove('graphics');
    document.getElementById('status').textContent = 'The program has ended (' + how + ').';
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
  window.addEventListener('resize', fit);
  canvas.addEventListener('pointerdown', function () { canvas.focus(); });
  saveLink.addEventListener('click', function (e) {
    e.preventDefault();
    savePicture();
    canvas.focus();
  });
  document.getElementById('again').addEventListener('click', function () { location.reload(); });
  fit();
  canvas.focus();

  Module['preRun'] = [fetchDataFiles];
  Module['onExit'] = function (status) { programEnded('exit status ' + status); };
  Module['onAbort'] = function () { programEnded('stopped by an error; the browser console says more'); };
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
      canvas.focus();
    },
    showText: function () { document.body.classList.remove('graphics'); },
    writeText: function (text) { textScreen.textContent += text; },
  };
})();
