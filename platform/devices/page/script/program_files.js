// The program comes whole in the page's script: its wasm and its data files, put here
// by the site's maker (web/make_site.mjs), with the names of the site's other files,
// which hold a hash of their content. The data files are in the program's current
// folder, the only files it has beside the journal's device.
import { fromBase64 } from './bytes.js';

const siteFiles = {};
const programInBase64 = '';
const dataFilesInBase64 = {};

export function siteName(name) { return siteFiles[name] || name; }

Module['wasmBinary'] = fromBase64(programInBase64);
// A path and its bytes, or a path and the function that takes what is written there.
export const programFiles = {};
for (const name of Object.keys(dataFilesInBase64)) programFiles['/' + name] = fromBase64(dataFilesInBase64[name]);
Module['pageFiles'] = programFiles;
