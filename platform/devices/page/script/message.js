// The page's one line of news (a live region), and the fields it holds back until used.
const message = document.getElementById('message');

export function say(text) { message.textContent = text; }

// A field the page holds in a template until it is first used (see index.html): put in
// the template's place, and returned.
export function fieldFromTemplate(id) {
  const template = document.getElementById(id);
  const field = template.content.firstElementChild.cloneNode(true);
  template.replaceWith(field);
  return field;
}
