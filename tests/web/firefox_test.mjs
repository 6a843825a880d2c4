// The browser edition in headless Firefox, against the native plug-in:
//     node firefox_test.mjs WEB_DIR WIREVOICE PLUGIN DEMO_VOICE [FIREFOX]
// The arguments are those of chromium_test.mjs; FIREFOX is the browser to run
// (the WIREVOICE_FIREFOX setting overrides it; without either, firefox or
// firefox-esr on PATH). The page must load without a console error or a
// request that leaves the test's server, pass its self-check and the cases
// every browser's test shares (page_cases.mjs), files given through its file
// input. Firefox's audio thread flushes subnormal numbers, so its AudioWorklet
// is held to `wirevoice render --ftz`. Exits with 77 (a skip) when Firefox or
// the module is not there, or when every check made passed but one could not
// be made.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startServer } from './chromium.mjs';
import { findFirefox, launchFirefox } from './firefox.mjs';
import { checkNothingStray, checkPageCases, checkRecord, checkSelfCheck, checkWorkletCases, prepareCases } from './page_cases.mjs';

const SKIP = 77;
const [webDir, wirevoice, plugin, demoVoice, firefoxArgument] = process.argv.slice(2);
if (!demoVoice) {
    console.error('usage: node firefox_test.mjs WEB_DIR WIREVOICE PLUGIN DEMO_VOICE [FIREFOX]');
    process.exit(2);
}
const setting = process.env.WIREVOICE_FIREFOX || (firefoxArgument && !firefoxArgument.endsWith('-NOTFOUND') ? firefoxArgument : '');
const firefox = findFirefox(setting);
if (!firefox) {
    console.log(setting ? `SKIP: no Firefox at ${setting} (WIREVOICE_FIREFOX or FIREFOX)`
                        : 'SKIP: no firefox or firefox-esr on PATH (sh scripts/install-deps.sh installs firefox-esr)');
    process.exit(SKIP);
}
if (!existsSync(join(webDir, 'wirevoice.wasm'))) {
    console.log(`SKIP: no browser edition in ${webDir} (cmake --preset web && cmake --build --preset web)`);
    process.exit(SKIP);
}

const { check, unchecked, run } = checkRecord();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const scratch = mkdtempSync(join(tmpdir(), 'wirevoice-firefox-test-'));
const served = join(scratch, 'served');
const downloads = join(scratch, 'downloads');
mkdirSync(served);
mkdirSync(downloads);

let server;
let browser;
await run(async () => {
    prepareCases(served, scratch, { wirevoice, plugin, demoVoice }, { flushing: true });
    server = await startServer({ '/test/': served, '/': webDir });
    browser = await launchFirefox(firefox, { downloadDir: downloads });
    console.log(`     ${firefox}: ${browser.capabilities.browserName} ${browser.capabilities.browserVersion}`);

    const problems = [];
    const requests = [];
    await browser.send('session.subscribe', { events: ['log.entryAdded', 'network.beforeRequestSent'], contexts: [browser.context] });
    browser.on('log.entryAdded', (entry) => {
        if (entry.level === 'error') problems.push(`${entry.type}: ${entry.text}`);
    });
    browser.on('network.beforeRequestSent', ({ request }) => requests.push(request.url));

    const load = async () => {
        await browser.navigate(`${server.origin}/index.html`);
        await browser.until(`['ready', 'failed'].includes(document.body.dataset.state)`);
    };
    async function giveFile(path) {
        await browser.evaluate(`document.body.dataset.state = 'waiting'`);
        const element = await browser.element(`document.getElementById('file-input')`);
        await browser.send('input.setFiles', { context: browser.context, element, files: [path] });
        await browser.until(`['rendered', 'failed'].includes(document.body.dataset.state)`);
        return browser.evaluate(`document.body.dataset.state`);
    }
    // Presses a download button and returns the downloaded file, once Firefox
    // has moved it from its .part file into place (in an emptied folder, so
    // that a name downloaded before is not given a number).
    async function download(buttonId) {
        for (const name of readdirSync(downloads)) rmSync(join(downloads, name), { force: true });
        await browser.evaluate(`document.getElementById('${buttonId}').click()`, { userActivation: true });
        const deadline = Date.now() + 60000;
        for (;;) {
            const names = readdirSync(downloads);
            const done = names.filter((name) => !name.endsWith('.part'));
            if (done.length === 1 && names.length === 1) {
                const file = join(downloads, done[0]);
                const size = statSync(file).size;
                await pause(50);
                if (size > 0 && statSync(file).size === size) return { name: done[0], bytes: readFileSync(file) };
            }
            if (Date.now() > deadline) throw new Error(`no download from ${buttonId} within 60000 ms (${names.join(', ') || 'nothing'})`);
            await pause(20);
        }
    }

    const driver = { evaluate: (expression) => browser.evaluate(expression), giveFile, download, reload: load };
    await load();
    await checkSelfCheck(driver, check);
    await checkPageCases(driver, served, check, { canDrop: false });
    unchecked.push(...await checkWorkletCases(driver, check, { flushing: true }));

    checkNothingStray(check, problems, requests, server.origin);
}, async () => {
    if (browser) await browser.close();
    if (server) await server.close();
    rmSync(scratch, { recursive: true, force: true });
});
