// The drawing file's reader is the program's own, in C++: the page hands it a file's
// bytes once the program's runtime is up.

let runtimeIsUp = null;
export const runtimeReady = new Promise((ready) => { runtimeIsUp = ready; });
export function runtimeUp() { runtimeIsUp(); }

// {check: 'ok' | 'not a drawing' | 'newer' | 'too large', version, halfKey, codes, replay}
// for a file's bytes: `codes` are the file's own, `replay` the codes to give the program.
// 'too large' where the program's memory cannot grow to read it.
export function readDrawing(bytes) {
  const input = Module['_malloc'](bytes.length + 1);
  const answer = Module['_malloc'](12);
  const output = Module['_malloc'](bytes.length + 1);
  try {
    if (!input || !answer || !output) return {check: 'too large'};
    HEAPU8.set(bytes, input);
    const check = Module['_korvestan_page_read_drawing'](input, bytes.length, answer);
    const version = HEAP32[answer >> 2], offset = HEAP32[(answer >> 2) + 1];
    const result = {check: ['ok', 'not a drawing', 'newer'][check], version, halfKey: HEAP32[(answer >> 2) + 2] === 1};
    if (check !== 0) return result;
    result.codes = bytes.subarray(offset);
    const count = Module['_korvestan_page_codes_to_replay'](input + offset, bytes.length - offset, output);
    result.replay = HEAPU8.slice(output, output + count);
    return result;
  } finally {
    Module['_free'](input);
    Module['_free'](answer);
    Module['_free'](output);
  }
}
