// ns per stereo frame of the browser edition's module on a page in headless
// Chromium, beside the native portable path (wirevoice_bench's `portable`
// rows) when the native benchmark is given; the measurement of
// bench/wasm_measure.mjs, as under Node.
//     node bench/chromium_bench.mjs CHROMIUM build/web [build/bench/wirevoice_bench] [--quick]
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium, startServer } from '../tests/web/chromium.mjs';
import { BLOCKS, INPUTS, RATE_HZ } from './wasm_measure.mjs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const [chromium, webDir, nativeBench] = args.filter((a) => a !== '--quick');
if (!webDir) {
    console.error('usage: node bench/chromium_bench.mjs CHROMIUM WEB_DIR [WIREVOICE_BENCH] [--quick]');
    process.exit(2);
}
if (!existsSync(chromium)) {
    console.log(`SKIP: no Chromium at ${chromium}`);
    process.exit(77);
}
if (!existsSync(join(webDir, 'wirevoice.wasm'))) {
    console.log(`SKIP: no ${join(webDir, 'wirevoice.wasm')}: the browser edition is not built (cmake --preset web && cmake --build --preset web)`);
    process.exit(77);
}
const repetitions = quick ? 1 : Number(process.env.WV_BENCH_REPETITIONS || 10);
const secondsPerRepetition = quick ? 0.01 : 0.25;

// The native portable path's best repetition per row, from wirevoice_bench.
function nativeFigures() {
    if (!nativeBench) return new Map();
    const json = execFileSync(nativeBench, [
        '--benchmark_filter=^portable/', '--benchmark_format=json',
        `--benchmark_repetitions=${repetitions}`, `--benchmark_min_time=${secondsPerRepetition}`,
    ], { encoding: 'utf8', maxBuffer: 1 << 26 });
    const figures = new Map();
    for (const b of JSON.parse(json).benchmarks) {
        if (b.run_type !== 'iteration') continue;
        const key = `${b.name.match(/block:(\d+)/)[1]} ${b.label}`;
        figures.set(key, Math.min(figures.get(key) ?? Infinity, b.ns_per_frame * 1e9));  // in seconds there
    }
    return figures;
}

const server = await startServer({ '/bench/': dirname(fileURLToPath(import.meta.url)), '/': webDir });
const browser = await launchChromium(chromium);
let rows;
let wholeBuffer;
let version;
try {
    const page = await browser.newPage();
    await page.send('Page.enable');
    await page.navigate(`${server.origin}/icon.svg`);
    version = (await browser.send('Browser.getVersion')).product;
    // Measured in the page's main thread, after a warm-up that lets V8 tier
    // the module up, one row at a time.
    await page.evaluate(`(async () => {
        const { measure } = await import('/bench/wasm_measure.mjs');
        const compiled = await WebAssembly.compile(await (await fetch('/wirevoice.wasm')).arrayBuffer());
        window.measureRow = (block, input) => measure(compiled, block, input,
            { repetitions: ${repetitions}, secondsPerRepetition: ${secondsPerRepetition}, now: () => performance.now() });
        measureRow(512, 'signal');
    })()`);
    rows = [];
    for (const block of BLOCKS)
        for (const input of INPUTS) rows.push([block, input, await page.evaluate(`measureRow(${block}, '${input}')`)]);
    // The page's own path for a whole file: copies in and out of the module's
    // memory and the yields to the event loop included.
    wholeBuffer = await page.evaluate(`(async () => {
        const { processChannels } = await import('/wirevoice.mjs');
        const compiled = await WebAssembly.compile(await (await fetch('/wirevoice.wasm')).arrayBuffer());
        const frames = ${quick ? RATE_HZ : 10 * RATE_HZ};
        const left = new Float32Array(frames);
        const right = new Float32Array(frames);
        for (let i = 0; i < frames; ++i) {
            left[i] = 0.7 * Math.sin(6.283185307179586 * 440 * i / ${RATE_HZ});
            right[i] = 0.7 * Math.sin(6.283185307179586 * 1210 * i / ${RATE_HZ});
        }
        let best = Infinity;
        for (let r = 0; r < ${repetitions}; ++r) {
            const start = performance.now();
            await processChannels(compiled, [left, right], ${RATE_HZ});
            best = Math.min(best, (performance.now() - start) * 1e6 / frames);
        }
        return best;
    })()`);
} finally {
    await browser.close();
    await server.close();
}

const native = nativeFigures();
const header = ['block', 'input', 'module (Chromium)', ...(native.size ? ['native portable', 'ratio'] : [])];
console.log(`ns per frame at ${RATE_HZ} Hz, best of ${repetitions}; ${version}`);
console.log(`| ${header.join(' | ')} |\n|${header.map(() => '---|').join('')}`);
for (const [block, input, wasm] of rows) {
    const row = [block, input, wasm.toFixed(2)];
    const n = native.get(`${block} ${input}`);
    if (n !== undefined) row.push(n.toFixed(2), `${(wasm / n).toFixed(2)}×`);
    console.log(`| ${row.join(' | ')} |`);
}
console.log(`the page's whole-buffer path (processChannels, 512-frame calls, copies and yields included): ` +
            `${wholeBuffer.toFixed(2)} ns per frame`);
