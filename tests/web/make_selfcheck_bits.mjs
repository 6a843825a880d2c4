// Writes web/selfcheck_bits.mjs, the native plug-in's output for the page's
// self-check signal, or with --check confirms that the file holds it:
//     node make_selfcheck_bits.mjs RAW_RENDER PLUGIN FILE [--check]
// RAW_RENDER is build/tools/wirevoice-raw-render, PLUGIN the VST 2 library.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { SELF_CHECK_BLOCKS, SELF_CHECK_RATE_HZ, selfCheckInput } from '../../web/wirevoice.mjs';

const [rawRender, plugin, file, flag] = process.argv.slice(2);
if (!file || (flag && flag !== '--check')) {
    console.error('usage: node make_selfcheck_bits.mjs RAW_RENDER PLUGIN FILE [--check]');
    process.exit(2);
}

const { left, right, frames } = selfCheckInput();
const interleaved = new Float32Array(2 * frames);
const bits = new Uint32Array(interleaved.buffer);
const leftBits = new Uint32Array(left.buffer);
const rightBits = new Uint32Array(right.buffer);
for (let i = 0; i < frames; ++i) {
    bits[2 * i] = leftBits[i];
    bits[2 * i + 1] = rightBits[i];
}

const scratch = mkdtempSync(join(tmpdir(), 'wirevoice-selfcheck-'));
let output;
try {
    writeFileSync(join(scratch, 'in.f32'), interleaved);
    execFileSync(rawRender, [plugin, String(SELF_CHECK_RATE_HZ), join(scratch, 'in.f32'), join(scratch, 'out.f32'),
                             ...SELF_CHECK_BLOCKS.map(String)], { stdio: 'inherit' });
    const raw = readFileSync(join(scratch, 'out.f32'));
    output = new Uint32Array(raw.buffer, raw.byteOffset, raw.length / 4);
} finally {
    rmSync(scratch, { recursive: true, force: true });
}
if (output.length !== 2 * frames) throw new Error(`the renderer gave ${output.length / 2} frames, not ${frames}`);

const lines = [];
for (let i = 0; i < frames; i += 4) {
    const words = [];
    for (let j = 2 * i; j < 2 * (i + 4); ++j) words.push(output[j].toString(16).padStart(8, '0'));
    lines.push(words.join(' '));
}
const text = `// The native plug-in's output for the self-check signal of wirevoice.mjs:
// left and right bits of each frame, four frames a line. Made by
// tests/web/make_selfcheck_bits.mjs from the plug-in; a test keeps it current.
export const selfCheckOutputHex = \`
${lines.join('\n')}
\`;
`;

if (flag === '--check') {
    if (readFileSync(file, 'utf8') !== text) {
        console.error(`${file} does not hold the plug-in's output for the self-check signal; ` +
                      'run tests/web/make_selfcheck_bits.mjs to write it anew');
        process.exit(1);
    }
    console.log(`${file} holds the plug-in's ${frames} frames`);
} else {
    writeFileSync(file, text);
}
