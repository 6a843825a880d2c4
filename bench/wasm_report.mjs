// The table of the module's figures beside the native portable path's
// (wirevoice_bench's `portable` rows), for the Node and the Chromium
// benchmarks. Node only: it runs the native benchmark.
import { execFileSync } from 'node:child_process';

// The native portable path's best repetition per row, from wirevoice_bench;
// an empty map without it.
export function nativeFigures(nativeBench, { repetitions, secondsPerRepetition }) {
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

// Prints `rows` ([block, input, ns per frame]) as a Markdown table, with the
// native figures and the ratio where there are any.
export function printTable(title, column, rows, native) {
    const header = ['block', 'input', column, ...(native.size ? ['native portable', 'ratio'] : [])];
    console.log(title);
    console.log(`| ${header.join(' | ')} |\n|${header.map(() => '---|').join('')}`);
    for (const [block, input, wasm] of rows) {
        const row = [block, input, wasm.toFixed(2)];
        const n = native.get(`${block} ${input}`);
        if (n !== undefined) row.push(n.toFixed(2), `${(wasm / n).toFixed(2)}×`);
        console.log(`| ${row.join(' | ')} |`);
    }
}
