// Wirevoice in JavaScript: the WebAssembly module, whole buffers through it,
// and the AudioWorklet processor for live use. The same file loads in a page,
// in an AudioWorkletGlobalScope (where it registers `wirevoice-processor`)
// and under Node.
//
// The noise trace belongs to a module instance as it belongs to a thread in
// the native plug-in, so every job here gets an instance of its own: a render
// or a processor then starts from the noise a fresh native thread starts with
// and gives that thread's bits.
import { selfCheckOutputHex } from './selfcheck_bits.mjs';

// Frames per processing call for whole buffers: the wirevoice program's
// default, so that even a file with non-finite samples (recovered at the end
// of each call) gives the program's bits.
export const WHOLE_BUFFER_BLOCK_FRAMES = 512;
// Web Audio's render quantum.
export const RENDER_QUANTUM_FRAMES = 128;

// Fetches and compiles wirevoice.wasm (beside this file unless `url` says
// otherwise). The bytes are compiled rather than streamed, so that a static
// server that does not know the application/wasm type serves it as well.
export async function compileWirevoice(url = new URL('./wirevoice.wasm', import.meta.url)) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`cannot load ${url}: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
}

// One instance of the module: its own memory, its own noise sequence, and two
// channel buffers of `blockFrames` frames that the effect processes in place.
// The buffers are allocated before any view of the memory is taken, and the
// views are taken again should the memory ever grow (growing detaches them).
export class WirevoiceInstance {
    constructor(module, blockFrames) {
        this.exports = new WebAssembly.Instance(module, {}).exports;
        this.exports._initialize();
        this.blockFrames = blockFrames;
        const bytes = blockFrames * Float32Array.BYTES_PER_ELEMENT;
        this.leftPointer = this.exports.wv_alloc(bytes);
        this.rightPointer = this.exports.wv_alloc(bytes);
        if (!this.leftPointer || !this.rightPointer) throw new Error('the Wirevoice module has no memory for its buffers');
        this.takeViews();
    }

    takeViews() {
        const buffer = this.exports.memory.buffer;
        this.memoryBuffer = buffer;
        this.left = new Float32Array(buffer, this.leftPointer, this.blockFrames);
        this.right = new Float32Array(buffer, this.rightPointer, this.blockFrames);
    }

    // A fresh effect designed for the rate, as a new plug-in instance resumed
    // at that rate; a rate that means nothing keeps the 44100 Hz design.
    createVoice(sampleRateHz) {
        const handle = this.exports.wv_create(sampleRateHz);
        if (!handle) throw new Error('the Wirevoice module could not create an effect');
        return handle;
    }

    destroyVoice(handle) {
        this.exports.wv_destroy(handle);
    }

    // One call of the effect: `inLeft` and `inRight` (Float32Arrays of the
    // same length, at most blockFrames; they may be the same array) in,
    // `outLeft` and, unless it is null, `outRight` out. Copies go through
    // Float32Array.set so that every bit, NaN payloads included, arrives.
    process(handle, inLeft, inRight, outLeft, outRight) {
        const frames = inLeft.length;
        // wv_create may have grown the memory since the views were taken.
        if (this.exports.memory.buffer !== this.memoryBuffer) this.takeViews();
        this.left.set(inLeft);
        this.right.set(inRight);
        this.exports.wv_process(handle, this.leftPointer, this.rightPointer, this.leftPointer, this.rightPointer, frames);
        outLeft.set(frames === this.blockFrames ? this.left : this.left.subarray(0, frames));
        if (outRight) outRight.set(frames === this.blockFrames ? this.right : this.right.subarray(0, frames));
    }

    dispose() {
        this.exports.wv_free(this.leftPointer);
        this.exports.wv_free(this.rightPointer);
    }
}

// Yields to the event loop, so that a page stays responsive (and can show its
// progress) during a long render. A message on a channel comes back sooner
// than a timer, which browsers clamp.
function nextTask() {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            channel.port1.close();
            resolve();
        };
        channel.port2.postMessage(null);
    });
}

// Processes whole channels (an array of one or two Float32Arrays of the same
// length) at `sampleRateHz` in a fresh instance of `module` and returns the
// output channels, as many as came in: a mono signal feeds both inputs and the
// left output is kept, as the wirevoice program does. `onProgress(fraction)`
// is called now and then; the work yields to the event loop every
// `yieldAfterMs` milliseconds.
export async function processChannels(module, channels, sampleRateHz,
                                      { blockFrames = WHOLE_BUFFER_BLOCK_FRAMES, onProgress = null, yieldAfterMs = 40 } = {}) {
    if (channels.length < 1 || channels.length > 2)
        throw new RangeError(`Wirevoice takes mono and stereo sound; this has ${channels.length} channels`);
    const frames = channels[0].length;
    const left = channels[0];
    const right = channels.length === 2 ? channels[1] : channels[0];
    const outLeft = new Float32Array(frames);
    const outRight = channels.length === 2 ? new Float32Array(frames) : null;
    const instance = new WirevoiceInstance(module, blockFrames);
    const handle = instance.createVoice(sampleRateHz);
    try {
        let since = performance.now();
        for (let at = 0; at < frames; at += blockFrames) {
            const end = Math.min(frames, at + blockFrames);
            instance.process(handle, left.subarray(at, end), right.subarray(at, end),
                             outLeft.subarray(at, end), outRight && outRight.subarray(at, end));
            if (performance.now() - since > yieldAfterMs) {
                if (onProgress) onProgress(end / frames);
                await nextTask();
                since = performance.now();
            }
        }
    } finally {
        instance.destroyVoice(handle);
        instance.dispose();
    }
    if (onProgress) onProgress(1);
    return outRight ? [outLeft, outRight] : [outLeft];
}

// A whole AudioBuffer through the effect at the buffer's rate; the result is
// a new AudioBuffer of the same shape.
export async function processAudioBuffer(module, audioBuffer, options = {}) {
    const channels = [];
    for (let c = 0; c < audioBuffer.numberOfChannels; ++c) channels.push(audioBuffer.getChannelData(c));
    const processed = await processChannels(module, channels, audioBuffer.sampleRate, options);
    const result = new AudioBuffer({
        length: audioBuffer.length,
        numberOfChannels: processed.length,
        sampleRate: audioBuffer.sampleRate,
    });
    processed.forEach((data, c) => result.copyToChannel(data, c));
    return result;
}

// --- The self-check -------------------------------------------------------
// A short stereo signal whose output bits the native plug-in gave: a loud
// burst, a silence in which the low-pass tails decay through subnormal
// numbers, a block of infinities, a NaN with a payload and the largest float,
// and a burst after the recovery. Everything in it is exact arithmetic, the
// same in every JavaScript engine.
export const SELF_CHECK_RATE_HZ = 44100;
// The frames of each processing call; the edge values fill the last block but one.
export const SELF_CHECK_BLOCKS = [128, 128, 128, 64, 64];

export function selfCheckInput() {
    const frames = SELF_CHECK_BLOCKS.reduce((sum, n) => sum + n, 0);
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    let state = 0x2545f491;
    const burst = (from, to) => {
        for (let i = from; i < to; ++i) {
            state ^= state << 13;
            state ^= state >>> 17;
            state ^= state << 5;
            state >>>= 0;
            left[i] = (state / 2 ** 31 - 1) * 1.5;
            right[i] = ((state & 0xffff) - 32768) / 16384;
        }
    };
    burst(0, 48);
    const edges = frames - SELF_CHECK_BLOCKS.at(-1) - SELF_CHECK_BLOCKS.at(-2);
    const leftBits = new Uint32Array(left.buffer);
    const rightBits = new Uint32Array(right.buffer);
    leftBits[edges + 8] = 0x7f800000;      // +infinity
    rightBits[edges + 16] = 0xff800000;    // -infinity
    leftBits[edges + 24] = 0x7fa00001;     // a signalling NaN with a payload
    rightBits[edges + 32] = 0x7f7fffff;    // the largest float
    burst(frames - SELF_CHECK_BLOCKS.at(-1), frames);
    return { left, right, frames };
}

// Runs the self-check signal through a fresh instance, in the blocks the
// expected bits were made with, and returns the two output channels.
export function renderSelfCheck(module) {
    const { left, right, frames } = selfCheckInput();
    const outLeft = new Float32Array(frames);
    const outRight = new Float32Array(frames);
    const blockFrames = Math.max(...SELF_CHECK_BLOCKS);
    const instance = new WirevoiceInstance(module, blockFrames);
    const handle = instance.createVoice(SELF_CHECK_RATE_HZ);
    let at = 0;
    for (const n of SELF_CHECK_BLOCKS) {
        instance.process(handle, left.subarray(at, at + n), right.subarray(at, at + n),
                         outLeft.subarray(at, at + n), outRight.subarray(at, at + n));
        at += n;
    }
    instance.destroyVoice(handle);
    instance.dispose();
    return [outLeft, outRight];
}

function hex(bits) {
    return '0x' + bits.toString(16).padStart(8, '0');
}

function isSubnormal(bits) {
    return (bits & 0x7f800000) === 0 && (bits & 0x007fffff) !== 0;
}

// Whether WebAssembly's arithmetic on this thread flushes subnormal numbers
// to zero, which its rules forbid but a browser's audio thread may still do
// (Firefox's does, though its JavaScript there keeps them). The probe is the
// smallest module that divides two floats:
//     (module (func (export "d") (param f32 f32) (result f32)
//       local.get 0 local.get 1 f32.div))
const DIVISION_MODULE = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x07, 0x01, 0x60, 0x02, 0x7d, 0x7d, 0x01, 0x7d,
    0x03, 0x02, 0x01, 0x00,
    0x07, 0x05, 0x01, 0x01, 0x64, 0x00, 0x00,
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x95, 0x0b,
]);
export function threadFlushesSubnormals() {
    const divide = new WebAssembly.Instance(new WebAssembly.Module(DIVISION_MODULE), {}).exports.d;
    // A subnormal quotient (flush-to-zero), and a subnormal dividend
    // (denormals-are-zero).
    return divide(2 ** -126, 4) === 0 || divide(2 ** -140, 1) === 0;
}

// Compares an engine's output for the self-check signal with the native
// plug-in's bits. The result: { ok, message }, where the message names the
// first difference and, where it can tell, its kind: `flushing` says that the
// thread that computed it flushes subnormal numbers.
export function compareSelfCheck(outLeft, outRight, { flushing = false } = {}) {
    const got = [new Uint32Array(outLeft.buffer, outLeft.byteOffset, outLeft.length),
                 new Uint32Array(outRight.buffer, outRight.byteOffset, outRight.length)];
    const expected = selfCheckOutputHex.trim().split(/\s+/).map((word) => parseInt(word, 16) >>> 0);
    if (expected.length !== 2 * outLeft.length || outRight.length !== outLeft.length)
        return { ok: false, message: `The self-check gave ${outLeft.length} frames where the plug-in gives ${expected.length / 2}.` };
    for (let frame = 0; frame < outLeft.length; ++frame) {
        for (let channel = 0; channel < 2; ++channel) {
            const want = expected[2 * frame + channel];
            const have = got[channel][frame];
            if (want === have) continue;
            let kind = 'its arithmetic differs from the plug-in\u2019s';
            if (flushing || (isSubnormal(want) && (have & 0x7fffffff) === 0))
                kind = 'it flushes subnormal numbers to zero';
            return {
                ok: false,
                message: `This engine does not give the Wirevoice plug-in\u2019s bits: ${kind} ` +
                         `(self-check frame ${frame}, ${channel ? 'right' : 'left'}: ${hex(have)} where the plug-in gives ${hex(want)}).`,
            };
        }
    }
    return { ok: true, message: 'Self-check passed: this engine gives the Wirevoice plug-in\u2019s bits.' };
}

// Runs the self-check in a fresh instance of `module`: { ok, message }.
export function selfCheck(module) {
    const [outLeft, outRight] = renderSelfCheck(module);
    return compareSelfCheck(outLeft, outRight, { flushing: threadFlushesSubnormals() });
}

// --- Live use: the AudioWorklet processor ----------------------------------
// Adds the processor to `context` (once per context) and returns a stereo
// AudioWorkletNode running the effect at the context's rate, with
// `node.selfCheck`, a promise of the self-check's result in the audio thread.
export async function createWirevoiceNode(context, module) {
    await context.audioWorklet.addModule(new URL('./wirevoice.mjs', import.meta.url));
    const node = new AudioWorkletNode(context, 'wirevoice-processor', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { module },
    });
    node.selfCheck = new Promise((resolve) => {
        node.port.onmessage = (event) => {
            if (event.data && event.data.selfCheck) resolve(event.data.selfCheck);
        };
    });
    return node;
}

if (typeof AudioWorkletProcessor === 'function' && typeof registerProcessor === 'function') {
    // Runs on the audio thread. The constructor instantiates the module and
    // runs the self-check; process() copies one render quantum in and out of
    // the module's memory and, for the usual 128 frames, allocates nothing.
    // A mono input feeds both of the effect's inputs; no input at all is
    // silence. A larger quantum is processed 128 frames at a time.
    class WirevoiceProcessor extends AudioWorkletProcessor {
        constructor(options) {
            super();
            const module = options.processorOptions.module;
            this.port.postMessage({ selfCheck: selfCheck(module) });
            this.instance = new WirevoiceInstance(module, RENDER_QUANTUM_FRAMES);
            this.voice = this.instance.createVoice(sampleRate);
            this.silence = new Float32Array(RENDER_QUANTUM_FRAMES);
        }

        process(inputs, outputs) {
            const input = inputs[0];
            const output = outputs[0];
            const frames = output[0].length;
            const left = input.length > 0 ? input[0] : null;
            const right = input.length > 1 ? input[1] : left;
            if (frames === RENDER_QUANTUM_FRAMES) {
                // The usual quantum: the arrays as they come, no views made.
                this.instance.process(this.voice, left || this.silence, right || this.silence,
                                      output[0], output.length > 1 ? output[1] : null);
                return true;
            }
            for (let at = 0; at < frames; at += RENDER_QUANTUM_FRAMES) {
                const end = Math.min(frames, at + RENDER_QUANTUM_FRAMES);
                const part = (data) => (data ? data.subarray(at, end) : this.silence.subarray(0, end - at));
                this.instance.process(this.voice, part(left), part(right), output[0].subarray(at, end),
                                      output.length > 1 ? output[1].subarray(at, end) : null);
            }
            return true;
        }
    }
    registerProcessor('wirevoice-processor', WirevoiceProcessor);
}
