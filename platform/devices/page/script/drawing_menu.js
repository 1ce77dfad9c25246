// The "Drawing…" button shows and hides what can be done with the drawing.
const drawingToggle = document.getElementById('drawing-toggle');
const drawingActions = document.getElementById('drawing-actions');
drawingToggle.addEventListener('click', () => {
  drawingActions.hidden = !drawingActions.hidden;
  drawingToggle.setAttribute('aria-expanded', String(!drawingActions.hidden));
});
