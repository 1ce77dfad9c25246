// The examples: drawings made for the program, each a link that holds it as a share
// link does (the site's maker writes them into the page). Choosing one plays it being
// made, then the visitor goes on with it as their own drawing. A drawing of the
// visitor's own is replaced only once they agree, as opening a file or a link asks.
import { textOf } from './bytes.js';
import { drawingHasCodes, drawingHeader, replaceKept } from './kept_drawing.js';
import { codesOfLink } from './link_codec.js';
import { say } from './message.js';
import { focusScreen } from './screen.js';

// Set for the one load after an example was chosen: the kept drawing is then played as
// it was made, as a link's is.
const playMark = 'korvestan-play-kept-drawing';
export function takePlayMark() {
  try {
    const marked = sessionStorage.getItem(playMark) !== null;
    sessionStorage.removeItem(playMark);
    return marked;
  } catch {
    return false;
  }
}

function openExample(link) {
  const name = link.textContent;
  codesOfLink(link.hash).then((codes) => {
    if (drawingHasCodes() &&
        !window.confirm('Open the example "' + name + '"? Your drawing here will be replaced (Save drawing keeps it first).')) {
      focusScreen();
      return;
    }
    if (!replaceKept(drawingHeader + textOf(codes))) {
      say('The example could not be kept in this browser (its storage is off, or too full for it): your drawing is as it was.');
      return;
    }
    try {
      sessionStorage.setItem(playMark, '');
    } catch {
      // Without it the example is shown finished, not played.
    }
    location.reload();
  }, (error) => {
    say('The example could not be read (' + error.message + ').');
  });
}

const exampleList = document.getElementById('examples');
if (exampleList) {
  exampleList.addEventListener('click', (e) => {
    const link = e.target.closest('a[href^="#"]');
    // Opened in a tab of its own, it is a share link like any other.
    if (!link || e.button > 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
    e.preventDefault();
    openExample(link);
  });
}
