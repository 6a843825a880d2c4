// The self-check of wirevoice.mjs under Node: it passes with the module, and
// names what it finds when the output differs.
//     node selfcheck_test.mjs MODULE.wasm
import { existsSync, readFileSync } from 'node:fs';

import { compareSelfCheck, renderSelfCheck, selfCheck } from '../../web/wirevoice.mjs';

const [modulePath] = process.argv.slice(2);
if (!existsSync(modulePath)) {
    console.log(`SKIP: no ${modulePath}: the browser edition is not built (cmake --preset web && cmake --build --preset web)`);
    process.exit(77);
}
const module = new WebAssembly.Module(readFileSync(modulePath));
let failed = 0;
function check(ok, what) {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok) ++failed;
}

const passed = selfCheck(module);
check(passed.ok, `the module passes: ${passed.message}`);
check(selfCheck(module).ok, 'and again in a fresh instance (the noise starts afresh)');

// Outputs as engines that go wrong would give them.
const flushed = (data) => data.map((v) => (Math.abs(v) < 2 ** -126 ? 0 : v));
const cases = [
    { what: 'subnormals flushed to zero', change: ([l, r]) => [flushed(l), flushed(r)], says: /flushes subnormal numbers to zero \(self-check frame \d+, (left|right)/ },
    { what: 'one bit off on the right', change: ([l, r]) => { const b = new Uint32Array(r.buffer); b[5] ^= 1; return [l, r]; },
      says: /arithmetic differs .*frame 5, right: 0x[0-9a-f]{8} where the plug-in gives 0x[0-9a-f]{8}/ },
    { what: 'channels swapped', change: ([l, r]) => [r, l], says: /frame 0, left/ },
    { what: 'a frame short', change: ([l, r]) => [l.subarray(1), r.subarray(1)], says: /gave 511 frames where the plug-in gives 512/ },
];
for (const c of cases) {
    const result = compareSelfCheck(...c.change(renderSelfCheck(module)));
    check(!result.ok && c.says.test(result.message), `${c.what} is named: ${result.message}`);
}
process.exit(failed ? 1 : 0);
