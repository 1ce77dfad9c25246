// "Share link": a link that holds the whole drawing (link_codec.js), copied where the
// browser allows it and shown, selected, below the buttons.
import { bytesOf } from './bytes.js';
import { drawingHeader, kept } from './kept_drawing.js';
import { linkFor, linkLimit } from './link_codec.js';
import { fieldFromTemplate, say } from './message.js';

let linkRow = null;
function shareLink() {
  linkFor(bytesOf(kept.text.slice(drawingHeader.length)), location.href.replace(/#.*$/, '')).then((link) => {
    if (link.length > linkLimit) {
      if (linkRow) linkRow.hidden = true;
      say('This drawing is too long for a link (' + link.length + ' characters, over ' + linkLimit +
        '): Save drawing keeps it as a file to send instead.');
      document.getElementById('save-drawing').focus();
      return;
    }
    linkRow = linkRow || fieldFromTemplate('link-row-template');
    const linkField = document.getElementById('link');
    linkField.value = link;
    linkRow.hidden = false;
    linkField.focus();
    linkField.select();
    const copied = navigator.clipboard && navigator.clipboard.writeText ? navigator.clipboard.writeText(link) :
      Promise.reject(new Error('no clipboard'));
    copied.then(() => { say('The link is copied: it holds the whole drawing (' + link.length + ' characters).'); },
      () => { say('The link is selected below: copy it to share the drawing.'); });
  }, (error) => {
    say('The link could not be made: ' + error.message);
  });
}

document.getElementById('share').addEventListener('click', shareLink);
