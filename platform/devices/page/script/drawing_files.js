// Drawings as files: "Save drawing" downloads the kept drawing; "Open drawing", or a
// file dropped on the page, goes on with one, read by the program's own reader. The
// program starts again for it: the file is kept in place of the drawing here and the page
// reloads; where the browser cannot keep it (its storage off, or too full for it), the
// file goes over the reload in the tab's history entry, and opens, not kept.
import { bytesOf, textOf } from './bytes.js';
import { download, nextName, saved } from './downloads.js';
import { readDrawing, runtimeReady } from './drawing_reader.js';
import { drawingHasCodes, drawingHeader, kept, replaceKept } from './kept_drawing.js';
import { fieldFromTemplate, say } from './message.js';
import { focusScreen } from './screen.js';


export function saveDrawing() {
  const name = nextName('korvestan-next-drawing', '.korvestan');
  download(new Blob([bytesOf(kept.text)], {type: 'application/octet-stream'}), name);
  saved('Saved the drawing as ' + name + ' among your downloads.');
}

// Largest file the page reads: far beyond any drawing a browser keeps.
const fileLimit = 64 << 20;
function openDrawingFile(file) {
  const name = file.name;
  if (file.size > fileLimit) {
    say(name + ' is too large to be a drawing: nothing was opened.');
    return;
  }
  Promise.all([file.arrayBuffer(), runtimeReady]).then(([bytes]) => {
    const drawing = readDrawing(new Uint8Array(bytes));
    if (drawing.check === 'not a drawing') {
      say(name + ' is not a drawing: nothing was opened, and the drawing here is as it was.');
      return;
    }
    if (drawing.check === 'newer') {
      say(name + ' is a drawing of a newer format (version ' + drawing.version +
        ') than this page reads (version 1): nothing was opened.');
      return;
    }
    if (drawing.check === 'too large') {
      say(name + ' is too large for the memory this browser gives the page: nothing was opened.');
      return;
    }
    if (drawingHasCodes() &&
        !window.confirm('Open ' + name + '? The drawing here will be replaced (Save drawing keeps it first).')) {
      focusScreen();
      return;
    }
    // The file's own bytes, so that its sessions stay as they were.
    const text = drawingHeader + textOf(drawing.codes);
    if (!replaceKept(text, name)) {
      try {
        history.replaceState({korvestanOpened: {name, text}}, '');
      } catch (error) {
        say(name + ' could not be kept in this browser (its storage is off, or too full for it), nor opened without ' +
          'it (' + error.message + '): nothing was opened.');
        return;
      }
    }
    location.reload();
  }, (error) => {
    say(name + ' could not be read: ' + error.message + '. Nothing was opened.');
  });
}

// The file handed over the reload, {name, text}, once; null where none was.
export function takeOpenedDrawing() {
  const opened = history.state && history.state.korvestanOpened;
  if (!opened) return null;
  history.replaceState(null, '');
  return typeof opened.name === 'string' && typeof opened.text === 'string' ? opened : null;
}

document.getElementById('save-drawing').addEventListener('click', saveDrawing);

let fileInput = null;
document.getElementById('open-drawing').addEventListener('click', () => {
  if (!fileInput) {
    fileInput = fieldFromTemplate('open-file-template');
    fileInput.addEventListener('change', () => {
      if (fileInput.files.length) openDrawingFile(fileInput.files[0]);
      fileInput.value = '';
    });
  }
  fileInput.click();
});

document.addEventListener('dragover', (e) => {
  if (!e.dataTransfer || !Array.from(e.dataTransfer.types).includes('Files')) return;
  e.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (e) => {
  document.body.classList.remove('dropping');
  if (!e.dataTransfer || !e.dataTransfer.files.length) return;
  e.preventDefault();
  openDrawingFile(e.dataTransfer.files[0]);
});
