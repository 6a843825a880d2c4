// What every browser's page test checks, one table of cases for them all:
// files given to the page are processed and their downloads hold the native
// render's samples, files it cannot take are refused with a clear message,
// and the AudioWorklet processor in an OfflineAudioContext gives the native
// render at 128-frame blocks. Each browser's test supplies a driver:
//     evaluate(expression)        the expression's value in the page (JSON)
//     giveFile(path, { dropped }) gives the page a file and resolves once the
//                                 page says 'rendered' or 'failed'
//     download(buttonId)          presses a download button: { name, bytes }
//     reload()                    loads the page afresh and waits until it is ready
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { firstDifference, readWav, variedSignal, wavBytes } from './signals.mjs';

// The files the page is given, and the downloads compared with what the
// native program makes of them. The page reads WAV files itself; other
// formats go through the browser's decoder, whose integer scaling is its own
// (and lossy decoders may pad differently), so there only the rate, the
// channels and, for lossless files, the length are compared, and the page
// must say that its output is not the program's exactly. A browser that
// cannot drop a file gives it through the file input.
export const PAGE_CASES = [
    { file: 'voice-mono-16bit.wav', rateHz: 22050, channels: 1, bits: 16, seconds: 1.0, downloads: [16, 32] },
    { file: 'voice-stereo-24bit.wav', rateHz: 96000, channels: 2, bits: 24, seconds: 0.5, downloads: [32], dropped: true },
    { file: 'voice-mono.flac', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true, lossless: true },
    { file: 'voice-mono.ogg', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true },
    { file: 'voice-mono.mp3', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true },
    { file: 'voice-stereo-float.wav', rateHz: 44100, channels: 2, bits: 32, seconds: 1.5, downloads: [32], nonFinite: true },
    { file: 'long-stereo-16bit.wav', rateHz: 44100, channels: 2, bits: 16, seconds: 20, downloads: [], progress: true },
    // Shorter than a tenth of a second: its length must not read 0:00.0.
    { file: 'click-stereo-float.wav', rateHz: 48000, channels: 2, bits: 32, seconds: 0.04, downloads: [32], duration: '0:00.040' },
    { file: 'voice.wav', demo: true, downloads: [32, 16] },
];
// Files the page refuses, and what it says.
export const REFUSED_CASES = [
    { file: 'notes.wav', bytes: () => Buffer.from('These are notes, not sound.\n'), says: /cannot decode “notes\.wav”/ },
    { file: 'surround.wav', bytes: () => wavBytes(variedSignal(4410, 3), 44100, 16),
      says: /“surround\.wav” has 3 channels; Wirevoice takes mono and stereo files only/ },
    { file: 'empty.wav', bytes: () => wavBytes([new Float32Array(0)], 44100, 16), says: /“empty\.wav” holds no sound/ },
];
// One file chosen again and again under the same name: unchanged, it is
// processed again; changed on disk, the new sound gives new downloads.
export const AGAIN_CASE = { file: 'again.wav', rateHz: 44100, channels: 2, bits: 16, seconds: 0.5, seeds: [3, 3, 4] };
// The AudioWorklet's inputs: a mono source feeds both of the effect's inputs,
// and its native render is the left output. A browser whose audio thread
// flushes subnormal numbers to zero (Firefox's does, WebAssembly's rules
// notwithstanding) gives the native render with flush-to-zero and
// denormals-are-zero set, `wirevoice render --ftz`, and its processor's
// self-check says that the thread flushes.
export const WORKLET_CASES = [
    { name: 'worklet-stereo', rateHz: 48000, channels: 2, frames: 48000, nonFinite: true },
    { name: 'worklet-mono', rateHz: 44100, channels: 1, frames: 30000 },
];

// The files of every case in `served` (the folder the tests' server serves
// under /test/) and their native renders in `scratch`. `tools` holds the
// wirevoice program, the plug-in it renders with and the demo's voice maker.
// With `flushing`, the worklet's renders are made with --ftz, or left out
// (`c.native` null) while the program has no such option.
export function prepareCases(served, scratch, tools, { flushing = false } = {}) {
    const render = (input, output, extra = []) =>
        execFileSync(tools.wirevoice, ['render', '--quiet', '--plugin', tools.plugin, ...extra, input, output], { stdio: 'inherit' });
    const renderHelp = () => execFileSync(tools.wirevoice, ['render', '--help'], { encoding: 'utf8' });
    const nativeRender = (input, output, extra) => {
        render(input, output, extra);
        return readWav(readFileSync(output));
    };
    for (const c of PAGE_CASES) {
        if (c.demo) {
            execFileSync(tools.demoVoice, [join(served, c.file)]);
        } else if (c.from) {
            render(join(served, c.from), join(served, c.file));
        } else {
            const signal = variedSignal(Math.round(c.seconds * c.rateHz), c.channels, { seed: c.rateHz, nonFinite: c.nonFinite });
            writeFileSync(join(served, c.file), wavBytes(signal, c.rateHz, c.bits));
        }
        c.native = {};
        for (const bits of c.downloads)
            c.native[bits] = nativeRender(join(served, c.file), join(scratch, `native-${bits}-${c.file}.wav`), bits === 32 ? ['--float'] : []);
    }
    for (const c of REFUSED_CASES) writeFileSync(join(served, c.file), c.bytes());

    // Each version of the chosen-again file, kept aside until it is given.
    const again = AGAIN_CASE;
    again.versions = again.seeds.map((seed, i) => {
        const signal = variedSignal(Math.round(again.seconds * again.rateHz), again.channels, { seed });
        const bytes = wavBytes(signal, again.rateHz, again.bits);
        const kept = join(scratch, `again-${i}.wav`);
        writeFileSync(kept, bytes);
        return { bytes, native: nativeRender(kept, join(scratch, `again-${i}-native.wav`), ['--float']) };
    });

    // The worklet's inputs, planar, as the page fetches them.
    for (const c of WORKLET_CASES) {
        const signal = variedSignal(c.frames, c.channels, { seed: c.rateHz, nonFinite: c.nonFinite });
        const planar = new Float32Array(c.channels * c.frames);
        signal.forEach((data, channel) => planar.set(data, channel * c.frames));
        writeFileSync(join(served, `${c.name}.f32`), planar);
        writeFileSync(join(scratch, `${c.name}.wav`), wavBytes(signal, c.rateHz, 32));
        if (flushing && !renderHelp().includes('--ftz')) c.native = null;
        else c.native = nativeRender(join(scratch, `${c.name}.wav`), join(scratch, `${c.name}-native.wav`),
                                     ['--float', '--block', '128', ...(flushing ? ['--ftz'] : [])]);
    }
}

// The record of a test's checks: check(ok, what) prints each and keeps the
// failures; at the end run() exits with 1 when one failed, with 77 (a skip)
// when every check made passed but some (`unchecked`) could not be made.
export function checkRecord() {
    const failures = [];
    const unchecked = [];
    const check = (ok, what) => {
        console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
        if (!ok) failures.push(what);
    };
    const finish = () => {
        if (failures.length) {
            console.log(`${failures.length} check(s) failed`);
            process.exit(1);
        }
        if (unchecked.length) {
            console.log(`SKIP: every check made passed, but not made: ${unchecked.join('; ')}`);
            process.exit(77);
        }
        console.log('all checks passed');
    };
    // Runs the test's body, an error thrown counted as a failure, then its
    // cleanup whatever happened, then finishes.
    const run = async (body, cleanup) => {
        try {
            await body();
        } catch (error) {
            failures.push(error.message);
            console.log(`FAIL ${error.stack}`);
        } finally {
            await cleanup();
        }
        finish();
    };
    return { check, unchecked, run };
}

// Nothing went wrong in the page's console, and no request left the test's
// server (`origin`): `problems` and `requests` are what the browser reported.
export function checkNothingStray(check, problems, requests, origin) {
    const foreign = requests.filter((url) => !url.startsWith(origin + '/') && !/^(data|blob):/.test(url));
    check(problems.length === 0, `no console error${problems.length ? ':\n       ' + problems.join('\n       ') : ''}`);
    check(foreign.length === 0, `no request leaves the test's server${foreign.length ? ': ' + foreign.join(', ') : ''}`);
}

// The page has loaded its module and passed its self-check.
export async function checkSelfCheck(driver, check) {
    check(await driver.evaluate(`document.body.dataset.state`) === 'ready', 'the page loads its module');
    check(await driver.evaluate(`document.body.dataset.selfCheck`) === 'passed',
          `the page's self-check passes: ${await driver.evaluate(`document.getElementById('self-check').textContent`)}`);
}

// How far a float render of a browser-decoded file is from the native one,
// for the page's note on decoders (a figure, not a check: decoders change).
function decoderDifference(got, want) {
    if (got.data.length !== want.data.length) return `${got.data.length / 4} samples where the native render has ${want.data.length / 4}`;
    const a = new Float32Array(got.data.buffer.slice(got.data.byteOffset, got.data.byteOffset + got.data.length));
    const b = new Float32Array(want.data.buffer.slice(want.data.byteOffset, want.data.byteOffset + want.data.length));
    let differing = 0;
    let largest = 0;
    for (let i = 0; i < a.length; ++i) {
        if (a[i] === b[i]) continue;
        ++differing;
        largest = Math.max(largest, Math.abs(a[i] - b[i]));
    }
    return `${differing} of ${a.length} samples (${(100 * differing / a.length).toFixed(2)} %) differ from the native render, ` +
           `by up to ${largest.toPrecision(2)}`;
}

// A download against the native render: its name, its format and, where the
// page read the file itself, every bit.
function checkDownload(got, stem, bits, want, check, { decoder = false, lossless = false } = {}) {
    check(got.name === `${stem}-wirevoice${bits === 16 ? '-16bit' : ''}.wav`, `the download's name: ${got.name}`);
    const wav = readWav(got.bytes);
    check(wav.channels === want.channels && wav.sampleRateHz === want.sampleRateHz && wav.bits === bits &&
          wav.tag === (bits === 32 ? 3 : 1),
          `${got.name}: ${wav.channels} channels at ${wav.sampleRateHz} Hz, ${wav.bits}-bit, as the native render`);
    if (decoder) {
        if (lossless) check(wav.data.length === want.data.length, `${got.name} is as long as the native render`);
        console.log(`     ${got.name}, through this browser's decoder: ${decoderDifference(wav, want)}`);
        return;
    }
    const difference = firstDifference(wav.data, want.data, bits / 8);
    check(difference === null, `${got.name} equals the native render bit for bit${difference ? `: ${difference}` : ''}`);
}

// The page's outcome for a file: 'rendered', 'failed', or what went wrong
// (a page that ignores the file never says either).
const outcome = (driver, path, options) => driver.giveFile(path, options).catch((error) => `no outcome: ${error.message}`);

// The refused files, every page case, and the file chosen again.
export async function checkPageCases(driver, served, check, { canDrop = true } = {}) {
    for (const c of REFUSED_CASES) {
        const state = await outcome(driver, join(served, c.file));
        const message = await driver.evaluate(`document.getElementById('error').textContent`);
        check(state === 'failed' && c.says.test(message), `${c.file} is refused with a clear message: ${message}`);
    }

    const again = AGAIN_CASE;
    for (const [i, version] of again.versions.entries()) {
        writeFileSync(join(served, again.file), version.bytes);
        const what = i === 0 ? `${again.file} chosen` : again.seeds[i] === again.seeds[i - 1]
            ? `${again.file} chosen again` : `${again.file} chosen again after it changed`;
        const state = await outcome(driver, join(served, again.file));
        check(state === 'rendered', `the page processes ${what}${state === 'rendered' ? '' : `: ${state}`}`);
        checkDownload(await driver.download('download-float'), 'again', 32, version.native, check);
    }

    // Afresh: Chromium lets one page start ten downloads at most.
    await driver.reload();
    for (const c of PAGE_CASES) {
        // The progress bar's steps, as they show.
        if (c.progress) await driver.evaluate(`(() => {
            window.progressSeen = [];
            const note = () => progressSeen.push([document.getElementById('progress-label').textContent,
                                                  document.getElementById('progress').getAttribute('value')]);
            new MutationObserver(note).observe(document.getElementById('progress-row'),
                                               { attributes: true, childList: true, subtree: true });
        })()`);
        const dropped = c.dropped && canDrop;
        check(await outcome(driver, join(served, c.file), { dropped }) === 'rendered',
              `the page processes ${c.file}${dropped ? ', dropped on it' : ''}`);
        if (c.progress) {
            const seen = await driver.evaluate(`progressSeen`);
            const steps = [...new Set(seen.map(([label]) => label))];
            const partly = seen.some(([label, value]) => label === 'Reading' && value > 0 && value < 1);
            check(partly && steps.join() === 'Reading,Decoding,Processing',
                  `a long file shows its progress: ${steps.join(', ')}, reading part way`);
        }
        if (c.duration) {
            const facts = await driver.evaluate(`document.getElementById('file-facts').textContent`);
            check(facts.endsWith(`· ${c.duration}`), `its length shows as ${c.duration}: ${facts}`);
        }
        const noted = await driver.evaluate(`!document.getElementById('decoder-note').hidden`);
        check(noted === Boolean(c.decoder),
              `${c.decoder ? 'the page says that the browser decoded it' : 'no note on the browser\'s decoder'}`);
        const stem = c.file.replace(/\.[^.]*$/, '');
        for (const bits of c.downloads)
            checkDownload(await driver.download(bits === 32 ? 'download-float' : 'download-16'), stem, bits, c.native[bits], check, c);
    }

}

// The processor in an OfflineAudioContext, fed from a buffer source; its
// two outputs come back interleaved. With `flushing` (as prepareCases was
// told), the self-check must name the flushing. The worklet checks that
// cannot be made are returned.
export async function checkWorkletCases(driver, check, { flushing = false } = {}) {
    const unchecked = [];
    for (const c of WORKLET_CASES) {
        const worklet = await driver.evaluate(`(async () => {
            const wirevoice = await import('/wirevoice.mjs');
            const module = await wirevoice.compileWirevoice();
            const planar = new Float32Array(await (await fetch('/test/${c.name}.f32')).arrayBuffer());
            const frames = ${c.frames};
            const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: ${c.rateHz} });
            const node = await wirevoice.createWirevoiceNode(context, module);
            const input = new AudioBuffer({ numberOfChannels: ${c.channels}, length: frames, sampleRate: ${c.rateHz} });
            for (let channel = 0; channel < ${c.channels}; ++channel)
                input.copyToChannel(planar.subarray(channel * frames, (channel + 1) * frames), channel);
            const source = new AudioBufferSourceNode(context, { buffer: input });
            source.connect(node).connect(context.destination);
            source.start(0);
            const rendered = await context.startRendering();
            // As bit patterns: a NaN read as a number may come back with other bits.
            const left = new Uint32Array(rendered.getChannelData(0).buffer);
            const right = new Uint32Array(rendered.getChannelData(1).buffer);
            const interleaved = new Uint32Array(2 * frames);
            for (let i = 0; i < frames; ++i) {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
            const bytes = new Uint8Array(interleaved.buffer);
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return { selfCheck: await node.selfCheck, output: btoa(text) };
        })()`);
        if (flushing) {
            check(!worklet.selfCheck.ok && /flushes subnormal numbers to zero/.test(worklet.selfCheck.message),
                  `${c.name}: the processor's self-check says that the audio thread flushes: ${worklet.selfCheck.message}`);
        } else {
            check(worklet.selfCheck.ok, `${c.name}: the processor's self-check passes: ${worklet.selfCheck.message}`);
        }
        if (!c.native) {
            unchecked.push(`${c.name}: the AudioWorklet against wirevoice render --ftz, which this wirevoice lacks`);
            continue;
        }
        const output = Buffer.from(worklet.output, 'base64');
        let want = c.native.data;
        if (c.channels === 1) {
            // Both outputs of a mono input are the native render's left one.
            want = Buffer.alloc(output.length);
            for (let i = 0; i < c.frames; ++i) {
                c.native.data.copy(want, 8 * i, 4 * i, 4 * i + 4);
                c.native.data.copy(want, 8 * i + 4, 4 * i, 4 * i + 4);
            }
        }
        const difference = firstDifference(output, want, 4);
        check(difference === null,
              `${c.name}: the AudioWorklet in an OfflineAudioContext equals the native render at 128-frame blocks` +
              (flushing ? ' with flush-to-zero' : '') + (difference ? `: ${difference}` : ''));
    }
    return unchecked;
}
