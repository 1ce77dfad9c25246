// The program comes whole in the page's script: its wasm and its data files, put here
// by the site's maker (web/make_site.mjs), with the names of the site's other files,
// which hold a hash of their content. The data files are in the program's current
// folder, the only files it has beside the journal's device.
const siteFiles = {};
// The wasm and each data file as a string of one character a byte, which compresses
// nearly as well as the bytes themselves (base64 costs a quarter more): the commonest
// bytes are the characters written as one byte, and a key of 256 characters gives each
// character's byte back.
const programAsText = '';
const programKey = '';
const dataFilesAsText = {};

export function siteName(name) { return siteFiles[name] || name; }

function bytesOfText(text, key) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < bytes.length; i++) bytes[i] = key.charCodeAt(text.charCodeAt(i));
  return bytes;
}
Module['wasmBinary'] = bytesOfText(programAsText, programKey);
// A path and its bytes, or a path and the function that takes what is written there.
export const programFiles = {};
for (const name of Object.keys(dataFilesAsText))
  programFiles['/' + name] = bytesOfText(dataFilesAsText[name][0], dataFilesAsText[name][1]);
Module['pageFiles'] = programFiles;
