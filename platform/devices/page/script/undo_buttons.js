// The Undo and Redo buttons beside the screen (and among the on-screen keys, which
// press theirs as they press any: pad.js): each the key it stands for (Ctrl+Z, Ctrl+Y),
// queued among the keys in the order they came. They are enabled only while there is a
// key to take back or give back, as the program tells (showUndoState).
import { ctrlHeld, queueKey } from './keys.js';
import { session } from './page_state.js';
import { canvas, focusScreen } from './screen.js';

const undoButtons = document.querySelectorAll('[data-history=undo]');
const redoButtons = document.querySelectorAll('[data-history=redo]');

function historyKey(key, code) {
  return (e) => {
    if (!session.running) return;
    queueKey(key, code, ctrlHeld);
    // A click gives the keys back to the screen; Enter or Space on the button keeps it,
    // so that it can be pressed again.
    if (e.detail !== 0) focusScreen();
  };
}
document.getElementById('undo').addEventListener('click', historyKey('z', 'KeyZ'));
document.getElementById('redo').addEventListener('click', historyKey('y', 'KeyY'));

export function showUndoState(canUndo, canRedo) {
  // A button disabled under the keyboard's focus would drop the focus on the page.
  const focused = document.activeElement;
  for (const button of undoButtons) button.disabled = !canUndo;
  for (const button of redoButtons) button.disabled = !canRedo;
  if (focused && focused.disabled && focused !== canvas) focusScreen();
}

// The program has ended: nothing more to take or give back.
export function endUndo() { showUndoState(false, false); }
