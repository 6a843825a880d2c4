// The measurement of the browser edition's module, the same wherever it runs
// (Node, a page): ns per stereo frame of wv_process alone, at 44100 Hz, on the
// signals and blocks of wirevoice_bench, the best of the repetitions (the
// machine only ever adds time). `now()` gives milliseconds.
export const RATE_HZ = 44100;
export const BLOCKS = [64, 512, 4096];
export const INPUTS = ['signal', 'silence', 'tail'];
const FRAMES_PER_RUN = 1 << 16;

function tone(input, frames, hz) {
    const s = new Float32Array(frames);
    if (input === 'signal') for (let i = 0; i < frames; ++i) s[i] = 0.7 * Math.sin((6.283185307179586 * hz * i) / RATE_HZ);
    return s;
}

export function measure(compiled, block, input, { repetitions, secondsPerRepetition, now }) {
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
    for (let r = 0; r < repetitions; ++r) {
        let runs = 0;
        const start = now();
        let elapsedMs = 0;
        do {
            run();
            ++runs;
            elapsedMs = now() - start;
        } while (elapsedMs < 1000 * secondsPerRepetition);
        best = Math.min(best, (elapsedMs * 1e6) / (runs * framesPerRun));
    }
    wv.wv_destroy(handle);
    return best;
}
