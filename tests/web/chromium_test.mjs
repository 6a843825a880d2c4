// The browser edition in headless Chromium, against the native plug-in:
//     node chromium_test.mjs CHROMIUM WEB_DIR WIREVOICE PLUGIN DEMO_VOICE OUT_DIR
// WEB_DIR is the laid-out page (build/web), WIREVOICE the wirevoice program
// and PLUGIN the VST 2 library it renders with, DEMO_VOICE the demo's voice
// maker (wirevoice-demo-voice). The page must load without a console error
// or a request that leaves the test's server and pass its self-check; files
// given to its file input or dropped on it must be processed, their
// downloads holding the native render's samples bit for bit, and files it
// cannot take refused with a clear message; it must work from the keyboard
// and name its controls. The AudioWorklet processor in an OfflineAudioContext
// must give the native render at 128-frame blocks. The screenshots, taken
// after the demo voice is processed, go to OUT_DIR. Exits with 77 (a skip)
// when Chromium or the module is not there.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchChromium, startServer } from './chromium.mjs';
import { firstDifference, readWav, variedSignal, wavBytes } from './signals.mjs';

const SKIP = 77;
const [chromium, webDir, wirevoice, plugin, demoVoice, outDir] = process.argv.slice(2);
if (!outDir) {
    console.error('usage: node chromium_test.mjs CHROMIUM WEB_DIR WIREVOICE PLUGIN DEMO_VOICE OUT_DIR');
    process.exit(2);
}
if (!existsSync(chromium)) {
    console.log(`SKIP: no Chromium at ${chromium} (sh scripts/install-deps.sh installs it)`);
    process.exit(SKIP);
}
if (!existsSync(join(webDir, 'wirevoice.wasm'))) {
    console.log(`SKIP: no browser edition in ${webDir} (cmake --preset web && cmake --build --preset web)`);
    process.exit(SKIP);
}

const failures = [];
function check(ok, what) {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
    if (!ok) failures.push(what);
}

// The files the page is given, and the downloads compared with what the
// native program makes of them. The page reads WAV files itself; other
// formats go through the browser's decoder, whose integer scaling is its own
// (and lossy decoders may pad differently), so there only the rate, the
// channels and, for lossless files, the length are compared.
const PAGE_CASES = [
    { file: 'voice-mono-16bit.wav', rateHz: 22050, channels: 1, bits: 16, seconds: 1.0, downloads: [16, 32] },
    { file: 'voice-stereo-24bit.wav', rateHz: 96000, channels: 2, bits: 24, seconds: 0.5, downloads: [32], dropped: true },
    { file: 'voice-mono.flac', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true, lossless: true },
    { file: 'voice-mono.ogg', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true },
    { file: 'voice-mono.mp3', from: 'voice-mono-16bit.wav', downloads: [32], decoder: true },
    { file: 'voice-stereo-float.wav', rateHz: 44100, channels: 2, bits: 32, seconds: 1.5, downloads: [32], nonFinite: true },
    { file: 'long-stereo-16bit.wav', rateHz: 44100, channels: 2, bits: 16, seconds: 20, downloads: [], progress: true },
    { file: 'voice.wav', demo: true, downloads: [32, 16] },
];
// Files the page refuses, and what it says.
const REFUSED_CASES = [
    { file: 'notes.wav', bytes: () => Buffer.from('These are notes, not sound.\n'), says: /cannot decode “notes\.wav”/ },
    { file: 'surround.wav', bytes: () => wavBytes(variedSignal(4410, 3), 44100, 16),
      says: /“surround\.wav” has 3 channels; Wirevoice takes mono and stereo files only/ },
    { file: 'empty.wav', bytes: () => wavBytes([new Float32Array(0)], 44100, 16), says: /“empty\.wav” holds no sound/ },
];
// The AudioWorklet's inputs: a mono source feeds both of the effect's inputs,
// and its native render is the left output.
const WORKLET_CASES = [
    { name: 'worklet-stereo', rateHz: 48000, channels: 2, frames: 48000, nonFinite: true },
    { name: 'worklet-mono', rateHz: 44100, channels: 1, frames: 30000 },
];

const scratch = mkdtempSync(join(tmpdir(), 'wirevoice-web-test-'));
const served = join(scratch, 'served');
const downloads = join(scratch, 'downloads');
mkdirSync(served);
mkdirSync(downloads);
mkdirSync(outDir, { recursive: true });

function nativeRender(input, output, extra) {
    execFileSync(wirevoice, ['render', '--quiet', '--plugin', plugin, ...extra, input, output], { stdio: 'inherit' });
    return readWav(readFileSync(output));
}

let server;
let browser;
try {
    for (const c of PAGE_CASES) {
        if (c.demo) {
            execFileSync(demoVoice, [join(served, c.file)]);
        } else if (c.from) {
            execFileSync(wirevoice, ['render', '--quiet', '--plugin', plugin, join(served, c.from), join(served, c.file)]);
        } else {
            const signal = variedSignal(Math.round(c.seconds * c.rateHz), c.channels, { seed: c.rateHz, nonFinite: c.nonFinite });
            writeFileSync(join(served, c.file), wavBytes(signal, c.rateHz, c.bits));
        }
        c.native = {};
        for (const bits of c.downloads) {
            const output = join(scratch, `native-${bits}-${c.file}.wav`);
            c.native[bits] = nativeRender(join(served, c.file), output, bits === 32 ? ['--float'] : []);
        }
    }
    for (const c of REFUSED_CASES) writeFileSync(join(served, c.file), c.bytes());

    // The worklet's inputs, planar, as the page fetches them.
    for (const c of WORKLET_CASES) {
        const signal = variedSignal(c.frames, c.channels, { seed: c.rateHz, nonFinite: c.nonFinite });
        const planar = new Float32Array(c.channels * c.frames);
        signal.forEach((data, channel) => planar.set(data, channel * c.frames));
        writeFileSync(join(served, `${c.name}.f32`), planar);
        writeFileSync(join(scratch, `${c.name}.wav`), wavBytes(signal, c.rateHz, 32));
        c.native = nativeRender(join(scratch, `${c.name}.wav`), join(scratch, `${c.name}-native.wav`), ['--float', '--block', '128']);
    }

    server = await startServer({ '/test/': served, '/': webDir });
    browser = await launchChromium(chromium);
    const page = await browser.newPage();

    const problems = [];
    page.on('Runtime.consoleAPICalled', ({ type, args }) => {
        if (type === 'error' || type === 'assert') problems.push(`console.${type}: ${args.map((a) => a.value ?? a.description).join(' ')}`);
    });
    page.on('Runtime.exceptionThrown', ({ exceptionDetails }) =>
        problems.push(`exception: ${exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text}`));
    page.on('Log.entryAdded', ({ entry }) => {
        if (entry.level === 'error') problems.push(`log: ${entry.text} ${entry.url || ''}`);
    });
    const foreign = [];
    page.on('Network.requestWillBeSent', ({ request }) => {
        if (!request.url.startsWith(server.origin + '/') && !/^(data|blob):/.test(request.url)) foreign.push(request.url);
    });
    await Promise.all(['Runtime.enable', 'Log.enable', 'Network.enable', 'Page.enable', 'DOM.enable'].map((m) => page.send(m)));
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1100, height: 900, deviceScaleFactor: 1, mobile: false });
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });

    await page.navigate(`${server.origin}/index.html`);
    await page.until(`['ready', 'failed'].includes(document.body.dataset.state)`);
    check(await page.evaluate(`document.body.dataset.state`) === 'ready', 'the page loads its module');
    check(await page.evaluate(`document.body.dataset.selfCheck`) === 'passed',
          `the page's self-check passes: ${await page.evaluate(`document.getElementById('self-check').textContent`)}`);

    // Gives the page a file through its file input, or drops it on the drop
    // zone, and waits for the outcome.
    const { root } = await page.send('DOM.getDocument');
    const { nodeId: inputNode } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file-input' });
    async function giveFile(name, { dropped = false } = {}) {
        await page.evaluate(`document.body.dataset.state = 'waiting'`);
        if (dropped) {
            const [x, y] = await page.evaluate(`(() => {
                const box = document.getElementById('drop-zone').getBoundingClientRect();
                return [box.x + box.width / 2, box.y + box.height / 2];
            })()`);
            const data = { items: [], files: [join(served, name)], dragOperationsMask: 1 };
            for (const type of ['dragEnter', 'dragOver', 'drop']) await page.send('Input.dispatchDragEvent', { type, x, y, data });
        } else {
            await page.send('DOM.setFileInputFiles', { nodeId: inputNode, files: [join(served, name)] });
        }
        await page.until(`['rendered', 'failed'].includes(document.body.dataset.state)`);
        return page.evaluate(`document.body.dataset.state`);
    }

    async function press(key, code, keyCode) {
        const text = key === ' ' ? ' ' : key === 'Enter' ? '\r' : undefined;
        await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, text });
        await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
    }
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const playState = () => page.evaluate(`(() => {
        const [at] = document.getElementById('time').textContent.split(' / ');
        const [minutes, seconds] = at.split(':').map(Number);
        return { original: document.getElementById('play-original').getAttribute('aria-pressed') === 'true',
                 processed: document.getElementById('play-processed').getAttribute('aria-pressed') === 'true',
                 seconds: 60 * minutes + seconds };
    })()`);

    // Presses a download button and returns the downloaded file.
    async function download(buttonId) {
        // Listening before the click: the end of a small download can come in
        // the same read from the pipe as its beginning.
        const ended = new Map();
        const off = browser.on('Browser.downloadProgress', (p) => { if (p.state !== 'inProgress') ended.set(p.guid, p.state); });
        try {
            const begun = browser.waitFor('Browser.downloadWillBegin');
            await page.evaluate(`document.getElementById('${buttonId}').click()`, { userGesture: true });
            const { guid, suggestedFilename } = await begun;
            const deadline = Date.now() + 60000;
            while (!ended.has(guid)) {
                if (Date.now() > deadline) throw new Error(`the download of ${suggestedFilename} did not end within 60000 ms`);
                await pause(20);
            }
            if (ended.get(guid) !== 'completed') throw new Error(`the download of ${suggestedFilename} was ${ended.get(guid)}`);
            return { name: suggestedFilename, bytes: readFileSync(join(downloads, guid)) };
        } finally {
            off();
        }
    }

    for (const c of REFUSED_CASES) {
        const state = await giveFile(c.file);
        const message = await page.evaluate(`document.getElementById('error').textContent`);
        check(state === 'failed' && c.says.test(message), `${c.file} is refused with a clear message: ${message}`);
    }

    for (const c of PAGE_CASES) {
        // The progress bar's steps, as they show.
        if (c.progress) await page.evaluate(`(() => {
            window.progressSeen = [];
            const note = () => progressSeen.push([document.getElementById('progress-label').textContent,
                                                  document.getElementById('progress').getAttribute('value')]);
            new MutationObserver(note).observe(document.getElementById('progress-row'),
                                               { attributes: true, childList: true, subtree: true });
        })()`);
        check(await giveFile(c.file, c) === 'rendered', `the page processes ${c.file}${c.dropped ? ', dropped on it' : ''}`);
        if (c.progress) {
            const seen = await page.evaluate(`progressSeen`);
            const steps = [...new Set(seen.map(([label]) => label))];
            const partly = seen.some(([label, value]) => label === 'Reading' && value > 0 && value < 1);
            check(partly && steps.join() === 'Reading,Decoding,Processing',
                  `a long file shows its progress: ${steps.join(', ')}, reading part way`);
        }
        for (const bits of c.downloads) {
            const got = await download(bits === 32 ? 'download-float' : 'download-16');
            const stem = c.file.replace(/\.[^.]*$/, '');
            check(got.name === `${stem}-wirevoice${bits === 16 ? '-16bit' : ''}.wav`, `the download's name: ${got.name}`);
            const wav = readWav(got.bytes);
            const want = c.native[bits];
            check(wav.channels === want.channels && wav.sampleRateHz === want.sampleRateHz && wav.bits === bits &&
                  wav.tag === (bits === 32 ? 3 : 1),
                  `${got.name}: ${wav.channels} channels at ${wav.sampleRateHz} Hz, ${wav.bits}-bit, as the native render`);
            if (c.decoder) {
                if (c.lossless) check(wav.data.length === want.data.length, `${got.name} is as long as the native render`);
                continue;
            }
            const difference = firstDifference(wav.data, want.data, bits / 8);
            check(difference === null, `${got.name} equals the native render bit for bit${difference ? `: ${difference}` : ''}`);
        }
    }

    // Keyboard alone: every control in order, then playing the processed
    // sound and switching to the original at the same position.
    const order = [];
    await page.evaluate(`document.activeElement && document.activeElement.blur()`);
    for (let i = 0; i < 7; ++i) {
        await press('Tab', 'Tab', 9);
        order.push(await page.evaluate(`document.activeElement.id`));
    }
    const wantOrder = ['file-input', 'play-original', 'play-processed', 'position', 'download-float', 'download-16', 'response-link'];
    check(order.join() === wantOrder.join(), `Tab reaches every control in order: ${order.join(', ')}`);
    await page.evaluate(`document.getElementById('play-processed').focus()`);
    await press(' ', 'Space', 32);
    await pause(500);
    const playing = await playState();
    check(playing.processed && !playing.original && playing.seconds > 0, `Space plays the processed sound (at ${playing.seconds} s)`);
    await page.evaluate(`document.getElementById('play-original').focus()`);
    await press('Enter', 'Enter', 13);
    await pause(200);
    const switched = await playState();
    check(switched.original && !switched.processed && switched.seconds >= playing.seconds && switched.seconds < playing.seconds + 1,
          `Enter on the original plays it on from the same position (${playing.seconds} s, then ${switched.seconds} s)`);
    await press(' ', 'Space', 32);
    const paused = await playState();
    check(!paused.original && !paused.processed, 'pressed again, it pauses');

    // Screen readers: every control and both waveforms have a name.
    const { nodes } = await page.send('Accessibility.getFullAXTree');
    const unnamed = nodes.filter((n) => !n.ignored && !(n.name && n.name.value) &&
        ((n.properties || []).some((p) => p.name === 'focusable' && p.value.value) || (n.role && n.role.value === 'image')));
    check(unnamed.length === 0, `every control and image has a name${unnamed.length ? ': not ' + unnamed.map((n) => n.role.value).join(', ') : ''}`);
    const waveNames = nodes.filter((n) => n.name && /^Waveform of/.test(n.name.value)).map((n) => n.name.value);
    check(waveNames.length === 2, `both waveforms are described: ${waveNames.join('; ')}`);

    // The page after a render, for a person to look at: full length, on a
    // desktop and on a phone (redrawn after each resize).
    async function screenshot(file, metrics) {
        await page.send('Emulation.setDeviceMetricsOverride', metrics);
        await new Promise((resolve) => setTimeout(resolve, 400));
        const { cssContentSize } = await page.send('Page.getLayoutMetrics');
        await page.send('Emulation.setDeviceMetricsOverride', { ...metrics, height: Math.ceil(cssContentSize.height) });
        await new Promise((resolve) => setTimeout(resolve, 400));
        const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
        writeFileSync(join(outDir, file), Buffer.from(data, 'base64'));
        console.log(`     screenshot: ${join(outDir, file)}`);
    }
    await screenshot('page-after-render.png', { width: 1100, height: 900, deviceScaleFactor: 1, mobile: false });
    await screenshot('page-after-render-phone.png', { width: 390, height: 844, deviceScaleFactor: 2, mobile: true });
    const phoneWidth = await page.evaluate(`document.documentElement.scrollWidth`);
    check(phoneWidth <= 390, `on a phone 390 pixels wide nothing runs off the side (${phoneWidth} pixels)`);

    // The processor in an OfflineAudioContext, fed from a buffer source; its
    // two outputs come back interleaved.
    for (const c of WORKLET_CASES) {
        const worklet = await page.evaluate(`(async () => {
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
        check(worklet.selfCheck.ok, `${c.name}: the processor's self-check passes: ${worklet.selfCheck.message}`);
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
              (difference ? `: ${difference}` : ''));
    }

    // Opened from a file, as a double click opens it, the page cannot load
    // its module scripts and says what to do.
    const opened = await browser.newPage();
    await opened.send('Page.enable');
    await opened.navigate(pathToFileURL(join(webDir, 'index.html')).href);
    await opened.until(`document.body.dataset.state === 'failed'`, 10000);
    check(/could not be loaded\. Open it from a web server/.test(await opened.evaluate(`document.getElementById('error').textContent`)),
          'opened from a file, the page says to serve it');

    check(problems.length === 0, `no console error${problems.length ? ':\n       ' + problems.join('\n       ') : ''}`);
    check(foreign.length === 0, `no request leaves the test's server${foreign.length ? ': ' + foreign.join(', ') : ''}`);
} catch (error) {
    failures.push(error.message);
    console.log(`FAIL ${error.stack}`);
} finally {
    if (browser) await browser.close();
    if (server) await server.close();
    rmSync(scratch, { recursive: true, force: true });
}
if (failures.length) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
}
console.log('all checks passed');
