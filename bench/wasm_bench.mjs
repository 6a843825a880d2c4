// ns per stereo frame of the browser edition's module under Node, beside the
// native portable path (wirevoice_bench's `portable` rows) when the native
// benchmark is given; the same signals, blocks and rate as wirevoice_bench.
//     node bench/wasm_bench.mjs build/web/wirevoice.wasm [build/bench/wirevoice_bench] [--quick]
// V8 tiers the module up to its optimising compiler once it runs hot; for the
// baseline compiler alone: node --liftoff --no-wasm-tier-up bench/wasm_bench.mjs ...
import fs from 'node:fs';

import { BLOCKS, INPUTS, RATE_HZ, measure } from './wasm_measure.mjs';
import { nativeFigures, printTable } from './wasm_report.mjs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const [modulePath, nativeBench] = args.filter((a) => a !== '--quick');
if (!modulePath) {
  console.error('usage: node bench/wasm_bench.mjs MODULE.wasm [WIREVOICE_BENCH] [--quick]');
  process.exit(2);
}
const settings = {
  repetitions: quick ? 1 : Number(process.env.WV_BENCH_REPETITIONS || 10),
  secondsPerRepetition: quick ? 0.01 : 0.25,
  now: () => Number(process.hrtime.bigint()) * 1e-6,
};

if (!fs.existsSync(modulePath)) {
  console.log(`SKIP: no ${modulePath}: the browser edition is not built (cmake --preset web && cmake --build --preset web)`);
  process.exit(77);
}
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));

// Warm up, so that V8 has tiered the hot code before the first row.
measure(compiled, 512, 'signal', settings);
const native = nativeFigures(nativeBench, settings);
const rows = [];
for (const block of BLOCKS)
  for (const input of INPUTS) rows.push([block, input, measure(compiled, block, input, settings)]);
printTable(`ns per frame at ${RATE_HZ} Hz, best of ${settings.repetitions}; Node ${process.version}, V8 ${process.versions.v8}`,
           'module (Node)', rows, native);
