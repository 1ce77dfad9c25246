// The layout's arithmetic at the sizes the page meets, with the boxes that Chromium lays
// the controls out in at each (measured from the page): the arrangement and the screen's
// size the page shows there, and the rules every size keeps.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bestFit, ring, screenHeight, screenSize, screenWidth } from '../../../platform/devices/page/script/screen_size.js';

const views = [
  {what: 'a phone upright', view: {width: 390, height: 844, ratio: 3},
    below: {top: 79.7, sideWidth: 317, sideHeight: 259}, beside: {top: 79.7, sideWidth: 317, sideHeight: 259},
    shown: {arrangement: 'below', width: 381.333, height: 286, tight: false}},
  {what: 'a phone turned', view: {width: 844, height: 390, ratio: 3},
    below: {top: 60, sideWidth: 317, sideHeight: 259}, beside: {top: 60, sideWidth: 317, sideHeight: 259},
    shown: {arrangement: 'beside', width: 408, height: 306, tight: false}},
  // The smallest sharp screen is wider than the room: it fills the width, its ring inside.
  {what: 'a small phone', view: {width: 320, height: 568, ratio: 2},
    below: {top: 60, sideWidth: 300, sideHeight: 248}, beside: {top: 60, sideWidth: 300, sideHeight: 248},
    shown: {arrangement: 'below', width: 320, height: 240, tight: true}},
  {what: 'a small phone turned', view: {width: 568, height: 320, ratio: 2},
    below: {top: 68, sideWidth: 300, sideHeight: 248}, beside: {top: 68, sideWidth: 300, sideHeight: 248},
    shown: {arrangement: 'below', width: 320, height: 240, tight: false}},
  {what: 'a tablet on its side', view: {width: 1180, height: 820, ratio: 2},
    below: {top: 60, sideWidth: 792, sideHeight: 296}, beside: {top: 60, sideWidth: 372, sideHeight: 400},
    shown: {arrangement: 'beside', width: 640, height: 480, tight: false}},
  {what: 'a desktop window', view: {width: 1400, height: 1100, ratio: 1},
    below: {top: 60, sideWidth: 792, sideHeight: 52}, beside: {top: 60, sideWidth: 163, sideHeight: 312},
    shown: {arrangement: 'below', width: 1280, height: 960, tight: false}},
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
