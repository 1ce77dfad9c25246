// The layout's arithmetic at the sizes the page meets, with the boxes that Chromium lays
// the controls out in at each (measured from the page): the arrangement and the screen's
// size the page shows there, and the rules every size keeps.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bestFit, ring, screenHeight, screenSize, screenWidth } from '../../../platform/devices/page/script/screen_size.js';

// Each view: its size and pixel ratio, the boxes measured with the screen below the
// controls and beside them (the same where the controls lay out alike), and what shows.
const box = (top, sideWidth, sideHeight) => ({top, sideWidth, sideHeight});
const view = (what, [width, height, ratio], below, beside, [arrangement, shownWidth, shownHeight, tight]) =>
  ({what, view: {width, height, ratio}, below, beside: beside || below,
    shown: {arrangement, width: shownWidth, height: shownHeight, tight}});
const views = [
  view('a phone upright', [390, 844, 3], box(79.7, 317, 259), null, ['below', 381.333, 286, false]),
  view('a phone turned', [844, 390, 3], box(60, 317, 259), null, ['beside', 408, 306, false]),
  // The smallest sharp screen is wider than the room: it fills the width, its ring inside.
  view('a small phone', [320, 568, 2], box(60, 300, 248), null, ['below', 320, 240, true]),
  view('a small phone turned', [568, 320, 2], box(68, 300, 248), null, ['below', 320, 240, false]),
  view('a tablet on its side', [1180, 820, 2], box(60, 792, 296), box(60, 372, 400), ['beside', 640, 480, false]),
  view('a desktop window', [1400, 1100, 1], box(60, 792, 52), box(60, 163, 312), ['below', 1280, 960, false]),
];

test('the screen fits each view as the page shows it there', () => {
  for (const {what, view, below, beside, shown} of views) {
    const fit = bestFit(view, below, beside);
    assert.equal(fit.arrangement, shown.arrangement, what);
    assert.ok(Math.abs(fit.size.width - shown.width) < 0.001, `${what}: ${fit.size.width} wide`);
    assert.ok(Math.abs(fit.size.height - shown.height) < 0.001, `${what}: ${fit.size.height} high`);
    assert.equal(fit.tight, shown.tight, what);
  }
});

test('every size is whole scales, or whole device pixels of at least one a screen pixel, and fits its room', () => {
  for (const ratio of [1, 1.5, 2, 2.625, 3])
    for (let roomWidth = 100; roomWidth <= 2600; roomWidth += 37)
      for (const roomHeight of [90, 240, 333, 480, 700, 1000, 1500]) {
        const where = `${roomWidth} x ${roomHeight} at ${ratio}`;
        const size = screenSize(roomWidth, roomHeight, ratio);
        assert.ok(Math.abs(size.width * screenHeight - size.height * screenWidth) < 1e-6, `${where}: the shape kept`);
        if (size.width >= screenWidth) {
          assert.equal(size.width % screenWidth, 0, `${where}: a whole scale`);
        } else {
          const devicePixels = size.width * ratio;
          assert.ok(Math.abs(devicePixels - Math.round(devicePixels)) < 1e-6 && Math.round(devicePixels) % 4 === 0,
            `${where}: ${devicePixels} device pixels`);
          assert.ok(devicePixels >= screenWidth - 1e-6, `${where}: never under a device pixel a screen pixel`);
        }
        const smallest = screenWidth / ratio;
        if (size.width > smallest + 1e-6)
          assert.ok(size.width <= roomWidth + 1e-6 && size.height <= roomHeight + 1e-6, `${where}: inside the room`);
      }
});

test('the larger arrangement wins, below where both are the same; tight only where the screen and ring pass the width', () => {
  const view = {width: 1000, height: 800, ratio: 1};
  const box = {top: 50, sideWidth: 200, sideHeight: 100};
  assert.equal(bestFit(view, box, box).arrangement, 'below');
  const wide = {width: 1600, height: 1100, ratio: 1};
  assert.deepEqual(bestFit(wide, {...box, sideHeight: 500}, box).size, {width: 1280, height: 960});
  assert.equal(bestFit(wide, {...box, sideHeight: 500}, box).arrangement, 'beside');
  const narrow = {width: 300, height: 800, ratio: 1};
  const fit = bestFit(narrow, box, box);
  assert.equal(fit.size.width, screenWidth);
  assert.equal(fit.tight, fit.size.width + ring > narrow.width);
});
