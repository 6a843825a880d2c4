// ns per stereo frame of the browser edition's module on a page in headless
// Chromium or Firefox, beside the native portable path (wirevoice_bench's
// `portable` rows) when the native benchmark is given; the measurement of
// bench/wasm_measure.mjs, as under Node.
//     node bench/browser_bench.mjs chromium|firefox BROWSER build/web [build/bench/wirevoice_bench] [--quick]
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium, startServer } from '../tests/web/chromium.mjs';
import { launchFirefox } from '../tests/web/firefox.mjs';
import { BLOCKS, INPUTS, RATE_HZ } from './wasm_measure.mjs';
import { nativeFigures, printTable } from './wasm_report.mjs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const [kind, executable, webDir, nativeBench] = args.filter((a) => a !== '--quick');
const NAMES = { chromium: 'Chromium', firefox: 'Firefox' };
if (!webDir || !NAMES[kind]) {
    console.error('usage: node bench/browser_bench.mjs chromium|firefox BROWSER WEB_DIR [WIREVOICE_BENCH] [--quick]');
    process.exit(2);
}
if (!existsSync(executable)) {
    console.log(`SKIP: no ${NAMES[kind]} at ${executable}`);
    process.exit(77);
}
if (!existsSync(join(webDir, 'wirevoice.wasm'))) {
    console.log(`SKIP: no ${join(webDir, 'wirevoice.wasm')}: the browser edition is not built (cmake --preset web && cmake --build --preset web)`);
    process.exit(77);
}
const repetitions = quick ? 1 : Number(process.env.WV_BENCH_REPETITIONS || 10);
const secondsPerRepetition = quick ? 0.01 : 0.25;

const server = await startServer({ '/bench/': dirname(fileURLToPath(import.meta.url)), '/': webDir });
// Both browsers as one: a page to evaluate in, and the browser's version.
async function openPage() {
    if (kind === 'chromium') {
        const browser = await launchChromium(executable);
        const page = await browser.newPage();
        await page.send('Page.enable');
        await page.navigate(`${server.origin}/icon.svg`);
        const version = (await browser.send('Browser.getVersion')).product;
        return { page, version, close: () => browser.close() };
    }
    const downloads = mkdtempSync(join(tmpdir(), 'wirevoice-bench-'));
    const browser = await launchFirefox(executable, { downloadDir: downloads });
    await browser.navigate(`${server.origin}/icon.svg`);
    const { browserName, browserVersion } = browser.capabilities;
    return {
        page: browser, version: `${browserName}/${browserVersion}`,
        close: async () => {
            await browser.close();
            rmSync(downloads, { recursive: true, force: true });
        },
    };
}
const { page, version, close } = await openPage();
let rows;
let wholeBuffer;
try {
    // Measured in the page's main thread, after a warm-up that lets V8 tier
    // the module up, one row at a time.
    await page.evaluate(`(async () => {
        const { measure } = await import('/bench/wasm_measure.mjs');
        const compiled = await WebAssembly.compile(await (await fetch('/wirevoice.wasm')).arrayBuffer());
        window.measureRow = (block, input) => measure(compiled, block, input,
            { repetitions: ${repetitions}, secondsPerRepetition: ${secondsPerRepetition}, now: () => performance.now() });
        measureRow(512, 'signal');
        return true;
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
    await close();
    await server.close();
}

printTable(`ns per frame at ${RATE_HZ} Hz, best of ${repetitions}; ${version}`, `module (${NAMES[kind]})`, rows,
           nativeFigures(nativeBench, { repetitions, secondsPerRepetition }));
console.log(`the page's whole-buffer path (processChannels, 512-frame calls, copies and yields included): ` +
            `${wholeBuffer.toFixed(2)} ns per frame`);
