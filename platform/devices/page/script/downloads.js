// Downloads, numbered on across visits: browsers rename a download whose name is taken,
// without telling the page, so the numbers go on across visits and the name the page
// tells is the file's. After a save the keys come back to the screen, and the page says
// what it saved.
import { say } from './message.js';
import { session } from './page_state.js';
import { canvas, focusScreen } from './screen.js';

const numbers = {};
export function nextName(counter, extension) {
  let number = numbers[counter] || 1;
  try {
    number = Math.max(number, parseInt(localStorage.getItem(counter), 10) || 1);
    localStorage.setItem(counter, String(number + 1));
  } catch {
    // No storage (a private window, or turned off): numbers for this visit only.
  }
  numbers[counter] = number + 1;
  return 'korvestan-' + String(number).padStart(3, '0') + extension;
}

export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => { URL.revokeObjectURL(link.href); }, 10000);
}

let savedAt = -Infinity;
let savedText = '';
export function saved(text) {
  savedText = text;
  say(text);
  savedAt = performance.now();
  focusScreen();
}

export function savePicture() {
  const name = nextName('korvestan-next-picture', '.png');
  canvas.toBlob((blob) => {
    if (!blob) {
      say('The picture could not be made, so nothing was saved.');
      return;
    }
    download(blob, name);
    saved('Saved the picture as ' + name + ' among your downloads.');
  }, 'image/png');
}

document.getElementById('save').addEventListener('click', () => {
  savePicture();
  focusScreen();
});

// A browser may show its downloads and give them the keyboard, where the page cannot
// take it back; the page says how to go on, and takes the keys back as soon as it has
// them again.
window.addEventListener('blur', () => {
  if (session.running && performance.now() - savedAt < 3000)
    say(savedText + ' The browser\u2019s downloads have the keyboard now: press Esc there, or tap the drawing, to go on.');
});
window.addEventListener('focus', () => {
  if (!session.running || !savedText) return;
  focusScreen();
  say(savedText);
});
