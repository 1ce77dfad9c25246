// The program comes whole in the page's script: its wasm and its data files, put here
// by the site's maker (web/make_site.mjs), with the names of the site's other files,
// which hold a hash of their content. The data files are in the program's current
// folder, the only files it has beside the journal's device.
import { fromBase64 } from './bytes.js';

const siteFiles = {};
// The wasm as a string of one character a byte, which compresses nearly as well as the
// wasm itself (base64 costs a quarter more): the commonest bytes are the characters
// written as one byte, and programKey gives each character's byte back.
const programAsText = '';
const programKey = '';
const dataFilesInBase64 = {};

export function siteName(name) { return siteFiles[name] || name; }

function programBytes() {
  const bytes = new Uint8Array(programAsText.length);
  for (let i = 0; i < bytes.length; i++) bytes[i] = programKey.charCodeAt(programAsText.charCodeAt(i));
  return bytes;
}
Module['wasmBinary'] = programBytes();
// A path and its bytes, or a path and the function that takes what is written there.
export const programFiles = {};
for (const name of Object.keys(dataFilesInBase64)) programFiles['/' + name] = fromBase64(dataFilesInBase64[name]);
Module['pageFiles'] = programFiles;
