// The page script's maker: modules joined in the order they run, the entry's export as
// the script's one global, and a clear refusal of what one shared scope would get wrong.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const maker = new URL('../../../web/bundle_page.mjs', import.meta.url).pathname;

function make(files) {
  const folder = mkdtempSync(join(tmpdir(), 'korvestan-bundle-'));
  try {
    for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
    const output = join(folder, 'out.js');
    const run = spawnSync(process.execPath, [maker, join(folder, 'start.js'), 'Page', output], {encoding: 'utf8'});
    return {status: run.status, error: run.stderr, script: run.status === 0 ? readFileSync(output, 'utf8') : null};
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

test('modules run once each, imports first, and the entry\'s export is the script\'s global', () => {
  const {status, error, script} = make({
    'start.js': "import { a, b } from './a.js';\n" +
      "import './side.js';\nimport { twice } from './b.js';\nlog.push('start');\nexport const Page = {a, b, four: twice(2)};\n",
    'a.js': "import { twice } from './b.js';\nlog.push('a');\nexport const a = twice(1), b = 3;\n",
    'b.js': "log.push('b');\nexport function twice(n) { return 2 * n; }\n",
    'side.js': "log.push('side');\n",
  });
  assert.equal(status, 0, error);
  const context = {log: []};
  vm.runInNewContext(script, context);
  assert.deepEqual(context.log, ['b', 'a', 'side', 'start']);
  assert.deepEqual({...context.Page}, {a: 2, b: 3, four: 4});
});

test('refuses what one scope would get wrong, naming the file', () => {
  const refused = [
    {what: 'a name declared twice', why: /b\.js: declares helper, as a\.js does/,
      files: {'start.js': "import './a.js';\nimport './b.js';\nexport const Page = 1;\n",
        'a.js': 'function helper() {}\n', 'b.js': 'function helper() {}\n'}},
    {what: 'an import of what is not exported', why: /start\.js: imports hidden, which \.\/a\.js does not export/,
      files: {'start.js': "import { hidden } from './a.js';\nexport const Page = hidden;\n", 'a.js': 'const hidden = 1;\n'}},
    {what: 'a cycle', why: /is imported by a module it imports/,
      files: {'start.js': "import './a.js';\nexport const Page = 1;\n", 'a.js': "import './start.js';\n"}},
    {what: 'a renamed import', why: /no renaming/,
      files: {'start.js': "import { a as b } from './a.js';\nexport const Page = b;\n", 'a.js': 'export const a = 1;\n'}},
    {what: 'a default export', why: /an export this script's maker does not read/,
      files: {'start.js': 'export default 1;\nexport const Page = 1;\n'}},
    {what: 'an import from a package', why: /an import this script's maker does not read/,
      files: {'start.js': "import { x } from 'somewhere';\nexport const Page = x;\n"}},
    {what: 'a destructuring declaration, which the build would drop', why: /start\.js: a destructuring declaration/,
      files: {'start.js': 'const {a} = {a: 1};\nexport const Page = a;\n'}},
    {what: 'no such export from the entry', why: /start\.js: exports no Page/, files: {'start.js': 'export const Other = 1;\n'}},
  ];
  for (const {what, why, files} of refused) {
    const {status, error} = make(files);
    assert.equal(status, 1, what);
    assert.match(error, why, what);
  }
});
