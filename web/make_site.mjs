// Makes the site from the browser build's files: the files that go together (the
// program, whose script holds its wasm and data files, the style and the time-lapse's encoder)
// under names that hold a hash of their content, so that a host may let browsers keep
// them for good and no browser ever pairs one version's script with another's style;
// the page, the manifest and the service worker name them, and the worker caches
// exactly this version's files.
//   node make_site.mjs STAGING_FOLDER SITE_FOLDER
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateRawSync, deflateSync, inflateSync } from 'node:zlib';

import { base64url, linkPrefix, runsOf } from '../platform/devices/page/script/link_codec.js';

const [from, to] = process.argv.slice(2);
if (!from || !to) {
  console.error('usage: node make_site.mjs STAGING_FOLDER SITE_FOLDER');
  process.exit(2);
}

const hashOf = (bytes) => createHash('sha256').update(bytes).digest('hex').slice(0, 12);
const hashedName = (name, bytes) => {
  const dot = name.lastIndexOf('.');
  return `${name.slice(0, dot)}.${hashOf(bytes)}${name.slice(dot)}`;
};

rmSync(to, {recursive: true, force: true});
mkdirSync(to, {recursive: true});
const site = new Map();  // the site's file names and their bytes
const read = (name) => readFileSync(join(from, name));

// The files the page and its script ask for, by their own names.
const siteFiles = {};
for (const name of ['korvestan.css', 'omggif.js']) {
  const bytes = name === 'omggif.js' ? encoderOnly(read(name)) : read(name);
  siteFiles[name] = hashedName(name, bytes);
  site.set(siteFiles[name], bytes);
}
// Bytes as the characters of a JS string literal, one a byte: the commonest bytes as the
// characters written as one byte in UTF-8 (those below 128), the rarer as the two-byte
// ones, and the five rarest as the characters a literal must escape (NUL, for safety,
// among them). The key is the string whose character of each code is the byte it stands for.
function asText(bytes) {
  const count = new Array(256).fill(0);
  for (const byte of bytes) count[byte]++;
  const byFrequency = [...count.keys()].sort((a, b) => count[b] - count[a] || a - b);
  const escaped = {0: '\\x00', 10: '\\n', 13: '\\r', 34: '\\"', 92: '\\\\'};
  const characters = [...count.keys()].filter((code) => !(code in escaped)).concat(Object.keys(escaped).map(Number));
  const written = (code) => escaped[code] || String.fromCharCode(code);
  const characterOf = new Array(256), key = new Array(256);
  byFrequency.forEach((byte, i) => { characterOf[byte] = written(characters[i]); key[characters[i]] = byte; });
  return {text: Array.from(bytes, (byte) => characterOf[byte]).join(''), key: key.map(written).join('')};
}
// The time-lapse writes GIFs and never reads one: omggif's writer alone, its licence at
// its head, without the reader that comes after it (half of the file).
function encoderOnly(bytes) {
  const text = bytes.toString('utf8');
  const reader = text.indexOf('\nfunction GifReader(');
  if (!text.includes('function GifWriter(') || reader < 0) throw new Error('omggif.js holds no GifWriter before its GifReader');
  return Buffer.from(text.slice(0, reader + 1));
}
// The page script's "var siteFiles = {}", "var programAsText = ''", "var programKey = ''"
// and "var dataFilesAsText = {}", however the build has spaced and quoted them: the
// names, the wasm and the program's data files, as program_files.js reads them back.
const script = read('korvestan.js').toString('utf8');
// The data files are those the build put beside the program: the driver and the font.
const dataFiles = readdirSync(from).filter((name) => /\.(BGI|CHR)$/.test(name)).map((name) => {
  const {text, key} = asText(read(name));
  return `${JSON.stringify(name)}:["${text}","${key}"]`;
});
const programText = asText(read('korvestan.wasm'));
const fillings = [
  [/\bsiteFiles\s*=\s*\{\}/, `siteFiles=${JSON.stringify(siteFiles)}`],
  // The texts from the one declared last (program_files.js) to the first: each marker
  // is found where it is declared, before any text already put in after it.
  [/\bdataFilesAsText\s*=\s*\{\}/, `dataFilesAsText={${dataFiles.join(',')}}`],
  [/\bprogramKey\s*=\s*(""|'')/, `programKey="${programText.key}"`],
  [/\bprogramAsText\s*=\s*(""|'')/, `programAsText="${programText.text}"`],
];
let filled = script;
for (const [marker, value] of fillings) {
  if (!marker.test(filled)) throw new Error(`korvestan.js holds no ${marker.source} to fill in`);
  filled = filled.replace(marker, () => value);
}
const program = Buffer.from(filled);
const programName = hashedName('korvestan.js', program);
site.set(programName, program);

let page = read('index.html').toString('utf8');
page = withExamples(page);
// The encoder is fetched by the script alone, when a time-lapse is made.
for (const [plain, hashed] of [...Object.entries(siteFiles).filter(([name]) => name !== 'omggif.js'),
  ['korvestan.js', programName]]) {
  if (!page.includes(`"${plain}"`)) throw new Error(`index.html names no "${plain}"`);
  page = page.replace(`"${plain}"`, `"${hashed}"`);
}
site.set('index.html', Buffer.from(page));

// The examples (examples/*.korvestan among the staged files), each a link in the page
// that holds it as a share link does, named after its file ("a-house" is "A house").
// Without examples the page has no list of them.
function withExamples(text) {
  const list = /<!-- EXAMPLES -->([\s\S]*?)<!-- \/EXAMPLES -->/;
  if (!list.test(text)) throw new Error('index.html holds no <!-- EXAMPLES --> list to fill in');
  const folder = join(from, 'examples');
  const files = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.korvestan')).sort() : [];
  if (!files.length) return text.replace(list, '');
  const header = Buffer.from('KORVESTAN drawing 1\n');
  const items = files.map((name) => {
    const bytes = readFileSync(join(folder, name));
    if (!bytes.subarray(0, header.length).equals(header)) throw new Error(`examples/${name} is not a drawing of version 1`);
    // Its codes as they are, as a share link of the same drawing holds them.
    const codes = bytes.subarray(header.length);
    const title = name.slice(0, -'.korvestan'.length).replace(/[-_]+/g, ' ');
    const shown = (title.charAt(0).toUpperCase() + title.slice(1)).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
    // As the page's share link holds codes (link_codec.js), which the page reads back.
    return `<li><a href="${linkPrefix}${base64url(deflateRawSync(runsOf(codes), {level: 9}))}">${shown}</a></li>`;
  });
  return text.replace(list, (whole, inside) => inside.replace('<!-- ITEMS -->', items.join('')));
}
// The licences and the icons keep their names: the page links to them.
for (const name of readdirSync(from).filter((name) => /\.(txt|png)$/.test(name)))
  if (!/^korvestan-maskable/.test(name)) site.set(name, read(name));

// --- The maskable icon: the letter in the middle of a larger square of its black, inside
// the circle that every mask leaves whole.
function readPng(bytes) {
  let offset = 8, header, data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = {width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9]};
    if (type === 'IDAT') data.push(body);
    offset += 12 + length;
  }
  if (header.depth !== 8 || header.colour !== 6) throw new Error('the icon is not 8-bit RGBA');
  const stride = header.width * 4, raw = inflateSync(Buffer.concat(data)), rows = Buffer.alloc(stride * header.height);
  for (let y = 0; y < header.height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? rows[y * stride + x - 4] : 0, b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? rows[(y - 1) * stride + x - 4] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      rows[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predicted) & 255;
    }
  }
  return {width: header.width, height: header.height, rgba: rows};
}
const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}
function writePng({width, height, rgba}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, {level: 9})), chunk('IEND', Buffer.alloc(0))]);
}
const letter = readPng(read('korvestan-maskable-inner.png'));
const size = 512;
const square = {width: size, height: size, rgba: Buffer.alloc(size * size * 4)};
const background = letter.rgba.subarray(0, 4);
for (let i = 0; i < size * size; i++) background.copy(square.rgba, i * 4);
const left = (size - letter.width) >> 1, top = (size - letter.height) >> 1;
for (let y = 0; y < letter.height; y++)
  letter.rgba.copy(square.rgba, ((top + y) * size + left) * 4, y * letter.width * 4, (y + 1) * letter.width * 4);
site.set('korvestan-maskable-512.png', writePng(square));

site.set('korvestan.webmanifest', Buffer.from(JSON.stringify({
  name: 'KORVESTAN, a keyboard drawing program',
  short_name: 'KORVESTAN',
  description: 'A small keyboard-driven drawing program from the MS-DOS era.',
  // The app's lasting name: its start address, whatever the host's next version names.
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  background_color: '#000000',
  theme_color: '#000000',
  icons: [
    {src: 'korvestan-192.png', sizes: '192x192', type: 'image/png', purpose: 'any'},
    {src: 'korvestan-512.png', sizes: '512x512', type: 'image/png', purpose: 'any'},
    {src: 'korvestan-maskable-512.png', sizes: '512x512', type: 'image/png', purpose: 'maskable'},
  ],
}, null, 2) + '\n'));

// The worker: this version's files, the page's address among them, and a version that
// changes whenever any of them does.
const cached = ['./', ...[...site.keys()].sort()];
const version = hashOf(Buffer.from(cached.map((name) => `${name} ${hashOf(site.get(name) || site.get('index.html'))}`).join('\n')));
const worker = read('service_worker.js').toString('utf8');
for (const placeholder of ["'VERSION'", '[/* FILES */]'])
  if (!worker.includes(placeholder)) throw new Error(`service_worker.js holds no ${placeholder} to fill in`);
site.set('service-worker.js', Buffer.from(worker.replace("'VERSION'", JSON.stringify(version))
  .replace('[/* FILES */]', JSON.stringify(cached))));

for (const [name, bytes] of site) writeFileSync(join(to, name), bytes);
