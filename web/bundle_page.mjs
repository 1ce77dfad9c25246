// Joins the page script's modules (platform/devices/page/script/) into the one script
// that the program's build puts before its own code, where the program's runtime (Module,
// HEAPU8 and the rest) is in scope: one script, compiled and run as the page loads,
// with nothing more to fetch before the start screen.
//   node bundle_page.mjs ENTRY NAME OUTPUT
// The modules are ES modules, so that node's tests import the pure ones as they are.
// Each module's body runs once, after the modules it imports, in one function's scope:
// as modules run, so long as every name is declared once among them all, which this
// checks, with the forms of import and export that it reads and no other. The script
// defines NAME, the entry's export of that name, for the program's calls.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, relative } from 'node:path';

const [entry, exportName, output] = process.argv.slice(2);
if (!entry || !exportName || !output) {
  console.error('usage: node bundle_page.mjs ENTRY NAME OUTPUT');
  process.exit(2);
}

const importForm = /^import\s+(?:\{([^}]*)\}\s+from\s+)?'(\.\/[\w.-]+\.js)';[^\S\n]*\n?/gm;
const exportForm = /^export\s+(?=(?:async\s+)?function\b|const\b|let\b|class\b)/gm;
// A top-level declaration, as these files write them: at the start of a line.
const declarationForm = /^(?:export\s+)?(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)(.*)$/gm;

function fail(file, why) {
  console.error(`${relative(process.cwd(), file)}: ${why}`);
  process.exit(1);
}

// The names a module declares at its top, and those of them it exports.
function declarations(file, text) {
  const declared = [], exported = [];
  for (const [line, name, rest] of text.matchAll(declarationForm)) {
    // const a = 1, b = 2: the names after the first, at the top of the line's own level.
    const names = [name];
    if (/^(?:const|let|export)/.test(line)) {
      let depth = 0;
      for (let i = 0; i < rest.length; i++) {
        const c = rest[i];
        if ('([{'.includes(c)) depth++;
        else if (')]}'.includes(c)) depth--;
        else if (c === "'" || c === '"' || c === '`') i = rest.indexOf(c, i + 1);
        else if (c === ',' && depth === 0) {
          const next = /^\s*([A-Za-z_$][\w$]*)\s*=/.exec(rest.slice(i + 1));
          if (next) names.push(next[1]);
        }
        if (i < 0) break;
      }
    }
    declared.push(...names);
    if (line.startsWith('export')) exported.push(...names);
  }
  // Emscripten's optimizer drops these declarations (and what they declare) unread.
  const destructuring = /^\s*(?:export\s+)?(?:const|let|var)\s*[{[].*$/m.exec(text);
  if (destructuring) fail(file, `a destructuring declaration, which the program's build drops: ${destructuring[0].trim()}`);
  for (const [line] of text.matchAll(/^export\b.*$/gm))
    if (!/^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s/.test(line))
      fail(file, `an export this script's maker does not read: ${line}`);
  return {declared, exported};
}

const modules = new Map();  // file -> {text, declared, exported}, in the order they run
const visiting = new Set();
function visit(file) {
  if (modules.has(file)) return;
  if (visiting.has(file)) fail(file, 'is imported by a module it imports');
  visiting.add(file);
  const text = readFileSync(file, 'utf8');
  const imports = [...text.matchAll(importForm)];
  const importCount = (text.match(/^import\b/gm) || []).length;
  if (imports.length !== importCount)
    fail(file, "an import this script's maker does not read: import { a, b } from './file.js'; or import './file.js';");
  for (const [, names, path] of imports) {
    const imported = join(dirname(file), path);
    visit(imported);
    for (const name of (names || '').split(',').map((name) => name.trim()).filter(Boolean)) {
      if (!/^[A-Za-z_$][\w$]*$/.test(name)) fail(file, `imports "${name}": no renaming, one name each`);
      if (!modules.get(imported).exported.includes(name)) fail(file, `imports ${name}, which ${path} does not export`);
    }
  }
  visiting.delete(file);
  modules.set(file, {text, ...declarations(file, text)});
}
visit(entry);

const declaredIn = new Map();
for (const [file, {declared}] of modules)
  for (const name of declared) {
    if (declaredIn.has(name)) fail(file, `declares ${name}, as ${basename(declaredIn.get(name))} does: one scope holds both`);
    declaredIn.set(name, file);
  }
if (!modules.get(entry).exported.includes(exportName)) fail(entry, `exports no ${exportName}`);

let script = `// Made by web/bundle_page.mjs from ${[...modules.keys()].map((file) => basename(file)).join(', ')}.\n` +
  `var ${exportName} = (() => {\n'use strict';\n`;
for (const [file, {text}] of modules)
  script += `// --- ${basename(file)}\n` + text.replace(importForm, '').replace(exportForm, '') + '\n';
script += `return ${exportName};\n})();\n`;
writeFileSync(output + '.part', script);
renameSync(output + '.part', output);
