// The browser edition in headless Chromium, against the native plug-in:
//     node chromium_test.mjs CHROMIUM WEB_DIR WIREVOICE PLUGIN DEMO_VOICE OUT_DIR
// WEB_DIR is the laid-out page (build/web), WIREVOICE the wirevoice program
// and PLUGIN the VST 2 library it renders with, DEMO_VOICE the demo's voice
// maker (wirevoice-demo-voice). The page must load without a console error
// or a request that leaves the test's server and pass its self-check, and
// pass the cases every browser's test shares (page_cases.mjs); here files are
// dropped on it too, and it must work from the keyboard and name its
// controls. The screenshots, taken after the demo voice is processed, on a
// desktop and a phone in the light and the dark scheme, go to OUT_DIR. Exits
// with 77 (a skip) when Chromium or the module is not there.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchChromium, startServer } from './chromium.mjs';
import { checkNothingStray, checkPageCases, checkRecord, checkSelfCheck, checkWorkletCases, prepareCases } from './page_cases.mjs';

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

const { check, run } = checkRecord();

const scratch = mkdtempSync(join(tmpdir(), 'wirevoice-web-test-'));
const served = join(scratch, 'served');
const downloads = join(scratch, 'downloads');
mkdirSync(served);
mkdirSync(downloads);
mkdirSync(outDir, { recursive: true });

let server;
let browser;
await run(async () => {
    prepareCases(served, scratch, { wirevoice, plugin, demoVoice });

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
    const requests = [];
    page.on('Network.requestWillBeSent', ({ request }) => requests.push(request.url));
    await Promise.all(['Runtime.enable', 'Log.enable', 'Network.enable', 'Page.enable', 'DOM.enable'].map((m) => page.send(m)));
    await page.send('Emulation.setDeviceMetricsOverride', { width: 1100, height: 900, deviceScaleFactor: 1, mobile: false });
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });

    const load = async () => {
        await page.navigate(`${server.origin}/index.html`);
        await page.until(`['ready', 'failed'].includes(document.body.dataset.state)`);
    };
    await load();

    // Gives the page a file through its file input, or drops it on the drop
    // zone, and waits for the outcome.
    async function giveFile(path, { dropped = false } = {}) {
        await page.evaluate(`document.body.dataset.state = 'waiting'`);
        if (dropped) {
            const [x, y] = await page.evaluate(`(() => {
                const zone = document.getElementById('drop-zone');
                zone.scrollIntoView({ block: 'center' });
                const box = zone.getBoundingClientRect();
                return [box.x + box.width / 2, box.y + box.height / 2];
            })()`);
            const data = { items: [], files: [path], dragOperationsMask: 1 };
            for (const type of ['dragEnter', 'dragOver', 'drop']) await page.send('Input.dispatchDragEvent', { type, x, y, data });
        } else {
            // Looked up each time: a reload makes another input.
            const { root } = await page.send('DOM.getDocument');
            const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#file-input' });
            await page.send('DOM.setFileInputFiles', { nodeId, files: [path] });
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
            // A click as a person makes it, not one made by script.
            const [x, y] = await page.evaluate(`(() => {
                const button = document.getElementById('${buttonId}');
                button.scrollIntoView({ block: 'center' });
                const box = button.getBoundingClientRect();
                return [box.x + box.width / 2, box.y + box.height / 2];
            })()`);
            for (const type of ['mousePressed', 'mouseReleased'])
                await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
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

    const driver = { evaluate: (expression) => page.evaluate(expression), giveFile, download, reload: load };
    await checkSelfCheck(driver, check);
    await checkPageCases(driver, served, check);
    // The demo voice again, for the keyboard and the screenshots, on a page
    // where nothing has been clicked yet.
    await load();
    await giveFile(join(served, 'voice.wav'));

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
    const buttonWidths = () => page.evaluate(`[...document.querySelectorAll('.play')].map((b) => b.getBoundingClientRect().width)`);
    const idleWidths = await buttonWidths();
    await page.evaluate(`document.getElementById('play-processed').focus()`);
    await press(' ', 'Space', 32);
    await pause(500);
    const playing = await playState();
    check(playing.processed && !playing.original && playing.seconds > 0, `Space plays the processed sound (at ${playing.seconds} s)`);
    const playingWidths = await buttonWidths();
    check(playingWidths.join() === idleWidths.join(),
          `the play buttons keep their width as one turns to Pause (${idleWidths.join(', ')}, then ${playingWidths.join(', ')} pixels)`);
    await page.evaluate(`document.getElementById('play-original').focus()`);
    await press('Enter', 'Enter', 13);
    await pause(200);
    const switched = await playState();
    check(switched.original && !switched.processed && switched.seconds >= playing.seconds && switched.seconds < playing.seconds + 1,
          `Enter on the original plays it on from the same position (${playing.seconds} s, then ${switched.seconds} s)`);
    await press(' ', 'Space', 32);
    const paused = await playState();
    check(!paused.original && !paused.processed, 'pressed again, it pauses');
    // The slider's arrows move by a second, or a tenth of a sound shorter
    // than ten seconds (the demo voice), and Page Down by ten of those.
    await page.evaluate(`document.getElementById('position').focus()`);
    const slider = () => page.evaluate(`(() => {
        const position = document.getElementById('position');
        return [Number(position.value), Number(position.max)];
    })()`);
    const [before, duration] = await slider();
    await press('ArrowRight', 'ArrowRight', 39);
    const [afterRight] = await slider();
    await press('PageDown', 'PageDown', 34);
    const [afterPageDown] = await slider();
    const arrowSeconds = Math.min(1, duration / 10);
    check(Math.abs(afterRight - before - arrowSeconds) < 1e-6 && afterPageDown === Math.max(0, afterRight - 10 * arrowSeconds),
          `the slider's arrow moves ${arrowSeconds.toFixed(2)} s of ${duration.toFixed(2)} s (${before.toFixed(2)} s to ` +
          `${afterRight.toFixed(2)} s), Page Down ten times that (to ${afterPageDown.toFixed(2)} s)`);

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
    const desktop = { width: 1100, height: 900, deviceScaleFactor: 1, mobile: false };
    const phone = { width: 390, height: 844, deviceScaleFactor: 2, mobile: true };
    for (const scheme of ['light', 'dark']) {
        await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
        const suffix = scheme === 'dark' ? '-dark' : '';
        await screenshot(`page-after-render${suffix}.png`, desktop);
        await screenshot(`page-after-render-phone${suffix}.png`, phone);
        const phoneWidth = await page.evaluate(`document.documentElement.scrollWidth`);
        check(phoneWidth <= 390, `on a phone 390 pixels wide nothing runs off the side (${phoneWidth} pixels, ${scheme} scheme)`);
        // The response plot as the phone shows it, drawn inline at the
        // picture's width so that its labels and colours can be measured.
        const plot = await page.evaluate(`(async () => {
            const shown = document.getElementById('response-plot');
            const text = await (await fetch(shown.getAttribute('src'))).text();
            const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
            svg.setAttribute('width', shown.getBoundingClientRect().width);
            svg.removeAttribute('height');
            const holder = document.createElement('div');
            holder.append(document.importNode(svg, true));
            shown.parentElement.after(holder);
            const labels = [...holder.querySelectorAll('text')].map((t) => Object.assign(t.getBoundingClientRect(), { text: t.textContent }))
                .filter((r) => r.height > 0);
            const overlaps = [];
            labels.forEach((a, i) => labels.forEach((b, j) => {
                if (j > i && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) overlaps.push(a.text + ' and ' + b.text);
            }));
            const [r, g, b] = getComputedStyle(holder.querySelector('.background')).fill.match(/[0-9.]+/g).map(Number);
            holder.remove();
            return { smallest: Math.min(...labels.map((r) => r.height)), overlaps, count: labels.length,
                     background: (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255 };
        })()`);
        check(plot.smallest >= 10 && plot.overlaps.length === 0,
              `on a phone the response plot's ${plot.count} labels are ${plot.smallest.toFixed(1)} pixels tall or more ` +
              `and none overlap${plot.overlaps.length ? ': ' + plot.overlaps.join(', ') : ''} (${scheme} scheme)`);
        check(scheme === 'dark' ? plot.background < 0.2 : plot.background > 0.9,
              `the response plot's background follows the ${scheme} scheme (luminance ${plot.background.toFixed(2)})`);
    }
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'light' }] });

    await checkWorkletCases(driver, check);

    // Opened from a file, as a double click opens it, the page cannot load
    // its module scripts and says what to do.
    const opened = await browser.newPage();
    await opened.send('Page.enable');
    await opened.navigate(pathToFileURL(join(webDir, 'index.html')).href);
    await opened.until(`document.body.dataset.state === 'failed'`, 10000);
    check(/could not be loaded\. Open it from a web server/.test(await opened.evaluate(`document.getElementById('error').textContent`)),
          'opened from a file, the page says to serve it');

    checkNothingStray(check, problems, requests, server.origin);
}, async () => {
    if (browser) await browser.close();
    if (server) await server.close();
    rmSync(scratch, { recursive: true, force: true });
});
