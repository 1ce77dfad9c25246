// The layout's arithmetic: the size of the program's 640 x 480 screen in a room, and
// which arrangement of the screen and the controls shows it largest. Pure, so that its
// fit is tested at the sizes of the phones and desktops the page meets.
export const screenWidth = 640, screenHeight = 480;

// The size of the screen for a room of roomWidth x roomHeight CSS pixels, on a display
// of `ratio` device pixels a CSS pixel: whole scales where they fit, below that in whole
// device pixels and never below one a screen pixel, so that a one-pixel line can never
// fall between two of them.
export function screenSize(roomWidth, roomHeight, ratio) {
  let scale = Math.min(roomWidth / screenWidth, roomHeight / screenHeight);
  if (scale >= 1) {
    scale = Math.floor(scale);
    return {width: screenWidth * scale, height: screenHeight * scale};
  }
  const quarters = Math.max(screenWidth / 4, Math.floor(screenWidth / 4 * scale * ratio + 1e-9));
  return {width: quarters * 4 / ratio, height: quarters * 3 / ratio};
}

// The gaps around the screen, and the room its focus ring takes.
export const gap = 8, ring = 8;

// The screen's size and arrangement in a view: the controls below the screen or beside
// it, whichever shows it larger (below where both are the same). `below` and `beside`
// give, for each arrangement, the screen's top and the controls' box as the page lays
// them out. Where the smallest sharp size fills the width, the ring goes inside the
// screen (`tight`).
export function bestFit(view, below, beside) {
  const rooms = {
    below: {width: view.width - ring, height: view.height - below.top - below.sideHeight - 2 * gap - ring},
    beside: {width: view.width - beside.sideWidth - 3 * gap - ring, height: view.height - beside.top - 2 * gap - ring},
  };
  let best = null;
  for (const arrangement of ['below', 'beside']) {
    const size = screenSize(rooms[arrangement].width, rooms[arrangement].height, view.ratio);
    if (!best || size.width > best.size.width) best = {arrangement, size};
  }
  return {arrangement: best.arrangement, size: best.size, tight: best.size.width + ring > view.width};
}
