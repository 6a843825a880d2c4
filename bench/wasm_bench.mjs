// ns per stereo frame of the browser edition's module under Node, beside the
// native portable path (wirevoice_bench's `portable` rows) when the native
// benchmark is given; the same signals, blocks and rate as wirevoice_bench.
//     node bench/wasm_bench.mjs build/web/wirevoice.wasm [build/bench/wirevoice_bench] [--quick]
// V8 tiers the module up to its optimising compiler once it runs hot; for the
// baseline compiler alone: node --liftoff --no-wasm-tier-up bench/wasm_bench.mjs ...
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const [modulePath, nativeBench] = args.filter((a) => a !== '--quick');
if (!modulePath) {
  console.error('usage: node bench/wasm_bench.mjs MODULE.wasm [WIREVOICE_BENCH] [--quick]');
  process.exit(2);
}

const FRAMES_PER_RUN = 1 << 16;
const RATE_HZ = 44100;
const BLOCKS = [64, 512, 4096];
const INPUTS = ['signal', 'silence', 'tail'];
const REPETITIONS = quick ? 1 : Number(process.env.WV_BENCH_REPETITIONS || 10);
const SECONDS_PER_REPETITION = quick ? 0.01 : 0.25;

if (!fs.existsSync(modulePath)) {
  console.log(`SKIP: no ${modulePath}: the browser edition is not built (cmake --preset web && cmake --build --preset web)`);
  process.exit(77);
}
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));

function tone(input, frames, hz) {
  const s = new Float32Array(frames);
  if (input === 'signal') for (let i = 0; i < frames; ++i) s[i] = 0.7 * Math.sin((6.283185307179586 * hz * i) / RATE_HZ);
  return s;
}

// The best of the repetitions, in ns per frame: the machine only ever adds time.
function measure(block, input) {
  const { exports: wv } = new WebAssembly.Instance(compiled, {});
  wv._initialize();
  const bytes = 4 * FRAMES_PER_RUN;
  const [inL, inR, outL, outR] = [0, 1, 2, 3].map(() => wv.wv_alloc(bytes));
  const handle = wv.wv_create(RATE_HZ);
  const memory = () => new Float32Array(wv.memory.buffer);
  if (input === 'tail') {
    // A second of loud signal; its low-pass tails end in subnormal floats.
    const loudL = wv.wv_alloc(4 * RATE_HZ);
    const loudR = wv.wv_alloc(4 * RATE_HZ);
    memory().set(tone('signal', RATE_HZ, 440).map((v) => 2.5 * v), loudL / 4);
    memory().set(tone('signal', RATE_HZ, 1210), loudR / 4);
    wv.wv_process(handle, loudL, loudR, loudL, loudR, RATE_HZ);
  }
  memory().set(tone(input, FRAMES_PER_RUN, 440), inL / 4);
  memory().set(tone(input, FRAMES_PER_RUN, 1210), inR / 4);
  const run = () => {
    for (let at = 0; at + block <= FRAMES_PER_RUN; at += block)
      wv.wv_process(handle, inL + 4 * at, inR + 4 * at, outL + 4 * at, outR + 4 * at, block);
  };
  const framesPerRun = Math.floor(FRAMES_PER_RUN / block) * block;
  let best = Infinity;
  for (let r = 0; r < REPETITIONS; ++r) {
    let runs = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0;
    do {
      run();
      ++runs;
      elapsed = Number(process.hrtime.bigint() - start) * 1e-9;
    } while (elapsed < SECONDS_PER_REPETITION);
    best = Math.min(best, (elapsed * 1e9) / (runs * framesPerRun));
  }
  wv.wv_destroy(handle);
  return best;
}

// The native portable path's best repetition per row, from wirevoice_bench.
function nativeFigures() {
  if (!nativeBench) return new Map();
  const json = execFileSync(nativeBench, [
    '--benchmark_filter=^portable/', '--benchmark_format=json',
    `--benchmark_repetitions=${REPETITIONS}`, `--benchmark_min_time=${SECONDS_PER_REPETITION}`,
  ], { encoding: 'utf8', maxBuffer: 1 << 26 });
  const figures = new Map();
  for (const b of JSON.parse(json).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    const key = `${b.name.match(/block:(\d+)/)[1]} ${b.label}`;
    figures.set(key, Math.min(figures.get(key) ?? Infinity, b.ns_per_frame * 1e9));  // in seconds there
  }
  return figures;
}

// Warm up, so that V8 has tiered the hot code before the first row.
measure(512, 'signal');
const native = nativeFigures();
const header = ['block', 'input', 'module (Node)', ...(native.size ? ['native portable', 'ratio'] : [])];
console.log(`ns per frame at ${RATE_HZ} Hz, best of ${REPETITIONS}; Node ${process.version}, V8 ${process.versions.v8}`);
console.log(`| ${header.join(' | ')} |\n|${header.map(() => '---|').join('')}`);
for (const block of BLOCKS)
  for (const input of INPUTS) {
    const wasm = measure(block, input);
    const row = [block, input, wasm.toFixed(2)];
    const n = native.get(`${block} ${input}`);
    if (n !== undefined) row.push(n.toFixed(2), `${(wasm / n).toFixed(2)}×`);
    console.log(`| ${row.join(' | ')} |`);
  }
