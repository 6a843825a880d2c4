// The browser edition's module, wirevoice.wasm, loaded under Node as the page
// loads it, against the native build: its imports and exports, its C
// functions' edges and noise sequence, the designs for every rate of the
// design sweep, and renders of varied and edge signals at several rates and
// block sizes, bit for bit against the VST 2 plug-in driven by
// wirevoice-raw-render. The paths come from the environment (see
// CMakeLists.txt); a missing module skips the whole file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

const SKIP = 77;
const env = process.env;
for (const name of ['WV_MODULE', 'WV_DESIGN_PROBE']) {
  if (!env[name] || !fs.existsSync(env[name])) {
    console.log(`SKIP: no ${env[name] || name}: the browser edition is not built ` +
                '(cmake --preset web && cmake --build --preset web)');
    process.exit(SKIP);
  }
}

const compiled = new WebAssembly.Module(fs.readFileSync(env.WV_MODULE));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'wirevoice-wasm-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// A fresh instance of the module: its own memory and a fresh noise sequence,
// as a fresh thread has natively.
function freshModule() {
  const { exports } = new WebAssembly.Instance(compiled, {});
  exports._initialize();
  return exports;
}

// --- Signals, as raw interleaved stereo float bits ---------------------------

function variedSignal(frames, rateHz) {
  const file = path.join(work, `varied-${frames}-${rateHz}.f32`);
  if (!fs.existsSync(file)) execFileSync(env.WV_TEST_SIGNAL, [String(frames), String(rateHz), file]);
  const bytes = fs.readFileSync(file);
  return new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4).slice();
}

const bitsOf = (x) => new Uint32Array(new Float32Array([x]).buffer)[0];

// NaNs with payloads (quiet and signalling, both signs), infinities, the
// largest floats, subnormals, negative zero and 1e30, each dropped into a
// tone on one channel or both; then stretches of the largest float, of a
// level that wraps the quantiser, of subnormals, and silence for the tails.
const EDGE_VALUES = [
  0x7fc00000, 0x7fc12345, 0xffc00001, 0x7f800001, 0xffbfffff, 0x7fa00000,
  0x7f800000, 0xff800000, 0x7f7fffff, 0xff7fffff,
  0x00000001, 0x807fffff, 0x00400000, 0x00800000, 0x80000000, 0x7149f2ca,
];

function edgeSignal(frames, rateHz) {
  const bits = new Uint32Array(2 * frames);
  for (let i = 0; i < frames; ++i) {
    bits[2 * i] = bitsOf(0.6 * Math.sin((2 * Math.PI * 440 * i) / rateHz));
    bits[2 * i + 1] = bitsOf(0.4 * Math.sin((2 * Math.PI * 1210 * i) / rateHz));
  }
  const tenth = Math.floor(frames / 10);
  EDGE_VALUES.forEach((value, n) => {
    const at = Math.floor(((n + 1) * 4 * tenth) / (EDGE_VALUES.length + 1));
    if (n % 3 !== 1) bits[2 * at] = value;
    if (n % 3 !== 0) bits[2 * at + 1] = value;
    bits[2 * (at + 7) + (n % 2)] = value;  // a second hit, one channel
  });
  const stretch = (from, to, left, right) => {
    for (let i = from; i < to; ++i) {
      if (left !== null) bits[2 * i] = left;
      if (right !== null) bits[2 * i + 1] = right;
    }
  };
  stretch(4 * tenth, 5 * tenth, 0x7f7fffff, null);
  stretch(5 * tenth, 6 * tenth, bitsOf(2.5), bitsOf(-2.2));
  stretch(6 * tenth, 7 * tenth, 0x00000010, 0x80400000);
  stretch(7 * tenth, frames, 0, 0);
  return bits;
}

// --- The two renderers ------------------------------------------------------

function nativeRender(input, rateHz, blocks) {
  const inFile = path.join(work, 'in.f32');
  const outFile = path.join(work, 'native.f32');
  fs.writeFileSync(inFile, new Uint8Array(input.buffer, input.byteOffset, input.byteLength));
  execFileSync(env.WV_RAW_RENDER, [env.WV_PLUGIN, String(rateHz), inFile, outFile, ...blocks.map(String)]);
  const bytes = fs.readFileSync(outFile);
  return new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

// Renders as the page does: buffers allocated up front, blocks cycling through
// the sizes as wirevoice-raw-render's do. `beforeBlock(wv, handle, n)` may act
// on the handle before block n; `inPlace` writes the outputs over the inputs;
// `emptyCalls` puts calls of 0 and fewer frames between the blocks.
function moduleRender(input, rateHz, blocks, { inPlace = false, emptyCalls = false, beforeBlock } = {}) {
  const wv = freshModule();
  const frames = input.length / 2;
  const inLeft = wv.wv_alloc(4 * frames);
  const inRight = wv.wv_alloc(4 * frames);
  const outLeft = inPlace ? inLeft : wv.wv_alloc(4 * frames);
  const outRight = inPlace ? inRight : wv.wv_alloc(4 * frames);
  assert.ok(inLeft && inRight && outLeft && outRight, 'wv_alloc gave no memory');
  let words = new Uint32Array(wv.memory.buffer);
  for (let i = 0; i < frames; ++i) {
    words[inLeft / 4 + i] = input[2 * i];
    words[inRight / 4 + i] = input[2 * i + 1];
  }
  const handle = wv.wv_create(rateHz);
  assert.notEqual(handle, 0, 'wv_create failed');
  for (let at = 0, next = 0, block = 0; at < frames; next = (next + 1) % blocks.length, ++block) {
    if (beforeBlock) beforeBlock(wv, handle, block);
    const n = Math.min(blocks[next], frames - at);
    wv.wv_process(handle, inLeft + 4 * at, inRight + 4 * at, outLeft + 4 * at, outRight + 4 * at, n);
    if (emptyCalls) {
      wv.wv_process(handle, inLeft, inRight, outLeft, outRight, 0);
      wv.wv_process(handle, inLeft, inRight, outLeft, outRight, -5);
    }
    at += n;
  }
  wv.wv_destroy(handle);
  words = new Uint32Array(wv.memory.buffer);
  const output = new Uint32Array(2 * frames);
  for (let i = 0; i < frames; ++i) {
    output[2 * i] = words[outLeft / 4 + i];
    output[2 * i + 1] = words[outRight / 4 + i];
  }
  return output;
}

function assertSameBits(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: lengths differ`);
  for (let i = 0; i < actual.length; ++i) {
    if (actual[i] !== expected[i]) {
      const hex = (w) => '0x' + w.toString(16).padStart(8, '0');
      assert.fail(`${what}: frame ${i >> 1} ${i & 1 ? 'right' : 'left'}: module ${hex(actual[i])}, native ${hex(expected[i])}`);
    }
  }
}

// --- The module's face --------------------------------------------------------

test('the module imports nothing and exports memory, _initialize and the C API alone', () => {
  assert.deepEqual(WebAssembly.Module.imports(compiled), []);
  const exports = WebAssembly.Module.exports(compiled).map((e) => `${e.name}:${e.kind}`).sort();
  assert.deepEqual(exports, [
    '_initialize:function', 'memory:memory', 'wv_alloc:function', 'wv_create:function',
    'wv_destroy:function', 'wv_free:function', 'wv_process:function', 'wv_set_rate:function',
  ]);
});

test('null handles are ignored, and with the memory used up wv_alloc and wv_create give 0', () => {
  const wv = freshModule();
  wv.wv_process(0, 0, 0, 0, 0, 128);
  wv.wv_set_rate(0, 48000);
  wv.wv_destroy(0);
  assert.equal(wv.wv_alloc(0xfffffff0), 0);
  const spare = wv.wv_alloc(4096);
  assert.notEqual(spare, 0);
  // The memory grows up to 4 GiB, untouched, so that costs no real memory.
  for (let bytes = 1 << 28; bytes >= 16; bytes >>>= 1) while (wv.wv_alloc(bytes));
  assert.equal(wv.wv_create(44100), 0);
  wv.wv_free(spare);  // enough for an instance again
  const handle = wv.wv_create(44100);
  assert.notEqual(handle, 0);
  wv.wv_destroy(handle);
});

// --- The noise sequence --------------------------------------------------------

// The generator and the noise value of each draw, as the voice chain computes
// them (in double, rounded to float once).
function noiseValues(count) {
  const values = [];
  for (let state = 1, i = 0; i < count; ++i) {
    state = (Math.imul(state, 22695477) + 1) >>> 0;
    values.push(Math.fround((((state >>> 16) & 0x7fff) * (1 / 32767)) * 2e-10 - 1e-10));
  }
  return values;
}

test('the handles of one module instance draw from one noise sequence; a fresh instance starts it anew', () => {
  // Silence in, so that each handle's noisy left input is the noise of its
  // last frame.
  const probe = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(env.WV_DESIGN_PROBE)), {}).exports;
  probe._initialize();
  const offset = probe.probe_noisy_left_offset();
  const noise = noiseValues(8);
  assert.equal(noise[0], Math.fround(-9.78881212e-11));
  const run = (wv, handle, frames) => {
    const zeros = wv.wv_alloc(4 * 8), out = wv.wv_alloc(4 * 8);
    new Float32Array(wv.memory.buffer, zeros, 8).fill(0);
    wv.wv_process(handle, zeros, zeros, out, out, frames);
    return new Float32Array(wv.memory.buffer, handle + offset, 1)[0];
  };
  const wv = freshModule();
  const a = wv.wv_create(44100), b = wv.wv_create(48000);
  assert.equal(run(wv, a, 3), noise[2], 'a takes the first three draws');
  assert.equal(run(wv, b, 2), noise[4], 'b the next two');
  run(wv, a, 0);
  run(wv, a, -4);
  assert.equal(run(wv, a, 1), noise[5], 'calls of no frames draw nothing');
  const fresh = freshModule();
  assert.equal(run(fresh, fresh.wv_create(44100), 1), noise[0], 'a fresh instance starts at the first draw');
});

// --- Designs ----------------------------------------------------------------

test('the designs for every rate of the sweep have the native bits', () => {
  // The float values are compared, which is what the module runs on: musl's
  // double sin and cos differ from glibc's in the last bit for some angles
  // (docs/browser-edition.md), none of them near a float rounding boundary.
  const nativeFile = path.join(work, 'designs.txt');
  execFileSync(env.WV_DESIGN_BITS, [nativeFile]);
  const lines = fs.readFileSync(nativeFile, 'utf8').split('\n').filter((l) => l && !l.startsWith('#'));
  const { exports: probe } = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(env.WV_DESIGN_PROBE)), {});
  probe._initialize();
  const out = probe.probe_buffer();
  const words = new Uint32Array(probe.memory.buffer, out, 20);
  const names = ['omega', 'sinOmega', 'cosOmega', 'alpha', 'a0', 'a1', 'a2', 'b0', 'b1', 'b2'];
  const differences = [];
  let wholeRates = 0;
  for (const line of lines) {
    const fields = line.split(' ');
    const rateHz = Number(fields[0]);
    if (rateHz <= 200000) ++wholeRates;
    const designRate = probe.probe_design(rateHz, out);
    if (designRate !== rateHz) differences.push(`${rateHz} Hz: designRate ${designRate}`);
    for (let k = 0; k < 20; ++k) {
      if (words[k] !== parseInt(fields[k + 1], 16))
        differences.push(`${rateHz} Hz: ${k < 10 ? 'lowPass' : 'highPass'}.${names[k % 10]} ` +
                         `0x${words[k].toString(16).padStart(8, '0')}, native ${fields[k + 1]}`);
    }
  }
  assert.equal(wholeRates, 200000, 'the sweep holds every whole rate up to 200000 Hz');
  assert.deepEqual(differences.slice(0, 10), [], `${differences.length} values of ${lines.length} rates differ`);
});

// --- Renders ----------------------------------------------------------------

const CYCLE = [512, 1, 4096, 333, 64, 2048, 7];

const RENDERS = [
  // [signal, signal rate, rate given to both, block sizes]
  ...[44100, 48000, 22050, 96000, 8000, 11025, 192000, 1000].map((r) => ['varied', r, r, CYCLE]),
  ...[[1], [128], [512]].map((b) => ['varied', 44100, 44100, b]),
  ...[44100, 48000, 8000, 192000, 4167, 1].flatMap((r) => [[1], [128], [512], CYCLE].map((b) => ['edge', r, r, b])),
  // Rates that mean nothing keep the 44100 Hz design; fractions are cut.
  ...[0, 0.5, -44100, NaN, Infinity, 2147483648, 44100.8984375, 2147483520].map((r) => ['varied', 44100, r, CYCLE]),
];

const FRAMES = { varied: 48000, edge: 24000 };
const signalOf = (kind, rateHz) => (kind === 'varied' ? variedSignal : edgeSignal)(FRAMES[kind], rateHz);

test('renders have the native plug-in\'s bits', async (t) => {
  for (const [kind, signalRateHz, rateHz, blocks] of RENDERS) {
    await t.test(`${kind} at ${rateHz} Hz in blocks of ${blocks.join(',')}`, () => {
      const input = signalOf(kind, signalRateHz);
      assertSameBits(moduleRender(input, rateHz, blocks), nativeRender(input, rateHz, blocks), 'render');
    });
  }
});

test('outputs written over the inputs, and calls of no frames in between, change no bit', async (t) => {
  for (const [kind, rateHz, blocks] of [['varied', 44100, CYCLE], ['edge', 48000, [128]], ['edge', 8000, [1]]]) {
    await t.test(`${kind} at ${rateHz} Hz in blocks of ${blocks.join(',')}`, () => {
      const input = signalOf(kind, rateHz);
      const expected = nativeRender(input, rateHz, blocks);
      assertSameBits(moduleRender(input, rateHz, blocks, { inPlace: true }), expected, 'in place');
      assertSameBits(moduleRender(input, rateHz, blocks, { emptyCalls: true }), expected, 'empty calls');
    });
  }
});

test('wv_set_rate designs anew, keeps the histories, and keeps the design for a rate that means nothing', async (t) => {
  const cases = [
    // [created at, set to, before which blocks, renders as]
    [44100, 96000, 'the first', 96000],
    [8000, 48000, 'the first', 48000],
    [48000, NaN, 'every', 48000],
    [48000, 0, 'every', 48000],
    [22050, -1, 'every', 22050],
    [22050, 2147483648, 'every', 22050],
    [44100, 44100, 'every', 44100],  // a reset of the histories would show
  ];
  const input = signalOf('edge', 44100);
  for (const [createdHz, setHz, when, expectedHz] of cases) {
    await t.test(`created at ${createdHz} Hz, set to ${setHz} Hz before ${when} block`, () => {
      const beforeBlock = (wv, h, n) => (when === 'every' || n === 0) && wv.wv_set_rate(h, setHz);
      assertSameBits(moduleRender(input, createdHz, [512], { beforeBlock }),
                     nativeRender(input, expectedHz, [512]), 'render');
    });
  }
});
