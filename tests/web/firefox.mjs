// Headless Firefox for the browser edition's tests, with Node's own modules
// only: Firefox's remote agent speaks WebDriver BiDi (JSON commands and
// events) over a WebSocket, and the small client below is all the WebSocket
// the tests need, so the suite runs without an npm package or a network.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

// The Firefox to run: the WIREVOICE_FIREFOX setting if it is given, else the
// first firefox or firefox-esr on PATH; null when there is none.
export function findFirefox(setting = process.env.WIREVOICE_FIREFOX) {
    const runnable = (file) => {
        try {
            accessSync(file, constants.X_OK);
            return true;
        } catch {
            return false;
        }
    };
    if (setting) return runnable(setting) ? setting : null;
    for (const name of ['firefox', 'firefox-esr']) {
        for (const folder of (process.env.PATH || '').split(delimiter)) {
            if (folder && runnable(join(folder, name))) return join(folder, name);
        }
    }
    return null;
}

// The scratch profile's settings: downloads go to `downloadDir` without a
// question, sound may start without a gesture, and nothing in the background
// reaches for the network (updates, telemetry, studies, remote settings, safe
// browsing, captive-portal and connectivity checks, prefetching). Any request
// that still tries goes to a proxy on the discard port and fails at once;
// requests to 127.0.0.1, the tests' server, never use a proxy.
function profilePrefs(downloadDir) {
    return {
        'browser.download.dir': downloadDir,
        'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        'browser.download.alwaysOpenPanel': false,
        'browser.download.manager.showWhenStarting': false,
        'browser.helperApps.neverAsk.saveToDisk': 'audio/wav,audio/x-wav,audio/wave,application/octet-stream',
        // Timers to the microsecond, as Chromium's, for the benchmark.
        'privacy.reduceTimerPrecision': false,
        'media.autoplay.default': 0,
        'media.autoplay.block-webaudio': false,
        'browser.shell.checkDefaultBrowser': false,
        'browser.startup.page': 0,
        'browser.startup.homepage_override.mstone': 'ignore',
        'browser.aboutwelcome.enabled': false,
        'browser.newtabpage.enabled': false,
        'app.update.disabledForTesting': true,
        'app.update.auto': false,
        'app.normandy.enabled': false,
        'app.shield.optoutstudies.enabled': false,
        'messaging-system.rsexperimentloader.enabled': false,
        'services.settings.server': 'http://127.0.0.1:9/',
        'datareporting.policy.dataSubmissionEnabled': false,
        'datareporting.healthreport.uploadEnabled': false,
        'toolkit.telemetry.enabled': false,
        'toolkit.telemetry.unified': false,
        'toolkit.telemetry.server': 'http://127.0.0.1:9/',
        'browser.ping-centre.telemetry': false,
        'extensions.update.enabled': false,
        'extensions.getAddons.cache.enabled': false,
        'extensions.blocklist.enabled': false,
        'media.gmp-manager.updateEnabled': false,
        'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false,
        'browser.safebrowsing.downloads.enabled': false,
        'browser.safebrowsing.downloads.remote.enabled': false,
        'browser.safebrowsing.blockedURIs.enabled': false,
        'browser.search.update': false,
        'browser.region.update.enabled': false,
        'browser.region.network.url': '',
        'geo.provider.network.url': '',
        'network.captive-portal-service.enabled': false,
        'network.connectivity-service.enabled': false,
        'network.trr.mode': 5,
        'network.dns.disablePrefetch': true,
        'network.prefetch-next': false,
        'network.http.speculative-parallel-limit': 0,
        'security.OCSP.enabled': 0,
        'network.proxy.type': 1,
        'network.proxy.http': '127.0.0.1',
        'network.proxy.http_port': 9,
        'network.proxy.ssl': '127.0.0.1',
        'network.proxy.ssl_port': 9,
        'network.proxy.allow_hijacking_localhost': false,
    };
}

// A headless Firefox in a fresh profile that close() removes again, with a
// BiDi session and its first tab (`browser.context`).
export async function launchFirefox(executable, { downloadDir }) {
    const profile = mkdtempSync(join(tmpdir(), 'wirevoice-firefox-'));
    const prefs = Object.entries(profilePrefs(downloadDir)).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`);
    writeFileSync(join(profile, 'user.js'), prefs.join(''));
    const child = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port', '0', 'about:blank'], {
        stdio: ['ignore', 'ignore', 'pipe'],
        env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' },
    });
    let stderr = '';
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const address = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`Firefox did not open its remote agent within 60 s\n${stderr}`)), 60000);
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (chunk) => {
            stderr += chunk;
            const found = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(stderr);
            if (found) {
                clearTimeout(timer);
                resolve(found[1]);
            }
        });
        child.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`Firefox exited (${code}) before its remote agent listened\n${stderr}`));
        });
    });
    const removeProfile = () => rmSync(profile, { recursive: true, force: true });
    let socket;
    try {
        socket = await connectWebSocket(`${address}/session`);
    } catch (error) {
        child.kill('SIGKILL');
        await exited;
        removeProfile();
        throw error;
    }
    const browser = new BidiBrowser(socket, () => stderr);
    browser.close = async () => {
        try {
            await Promise.race([browser.send('browser.close'), exited]);
        } catch {
            // the socket may close before the answer arrives
        }
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
        socket.close();
        removeProfile();
    };
    try {
        ({ capabilities: browser.capabilities } = await browser.send('session.new', { capabilities: {} }));
        const { contexts } = await browser.send('browsingContext.getTree', { maxDepth: 0 });
        browser.context = contexts[0].context;
    } catch (error) {
        await browser.close();
        throw error;
    }
    return browser;
}

class BidiBrowser {
    constructor(socket, stderr) {
        this.socket = socket;
        this.stderr = stderr;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = [];
        socket.onMessage = (text) => this.receive(JSON.parse(text));
        socket.onClose = () => {
            for (const { reject } of this.pending.values()) reject(new Error(`Firefox went away\n${this.stderr()}`));
            this.pending.clear();
        };
    }

    receive(message) {
        if (message.type === 'event') {
            for (const listener of [...this.listeners]) listener(message);
            return;
        }
        const call = this.pending.get(message.id);
        if (!call) return;
        this.pending.delete(message.id);
        if (message.type === 'error') call.reject(new Error(`${call.method}: ${message.error}: ${message.message}`));
        else call.resolve(message.result);
    }

    send(method, params = {}) {
        const id = this.nextId++;
        this.socket.send(JSON.stringify({ id, method, params }));
        return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
    }

    // Calls `listener(params)` for every event named `method` (after
    // session.subscribe has asked for them).
    on(method, listener) {
        const wrapped = (message) => { if (message.method === method) listener(message.params); };
        this.listeners.push(wrapped);
        return () => { this.listeners = this.listeners.filter((l) => l !== wrapped); };
    }

    // The value of a JavaScript expression in the tab, carried as JSON;
    // promises are awaited and exceptions thrown here.
    async evaluate(expression, { userActivation = false } = {}) {
        const outcome = await this.send('script.evaluate', {
            expression: `(async () => JSON.stringify(await (${expression})))()`,
            target: { context: this.context }, awaitPromise: true, resultOwnership: 'none', userActivation,
        });
        if (outcome.type === 'exception') throw new Error(`in the page: ${outcome.exceptionDetails.text}`);
        const { value } = outcome.result;
        return value === undefined ? undefined : JSON.parse(value);
    }

    // A reference to the element that `expression` gives, for commands
    // such as input.setFiles.
    async element(expression) {
        const outcome = await this.send('script.evaluate', {
            expression, target: { context: this.context }, awaitPromise: false, resultOwnership: 'root',
        });
        if (outcome.type === 'exception') throw new Error(`in the page: ${outcome.exceptionDetails.text}`);
        if (outcome.result.type !== 'node') throw new Error(`${expression} is not an element`);
        return { sharedId: outcome.result.sharedId };
    }

    // Polls `expression` until it is true.
    async until(expression, timeoutMs = 60000) {
        const deadline = Date.now() + timeoutMs;
        while (!(await this.evaluate(expression))) {
            if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    navigate(url) {
        return this.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
    }
}

// --- A WebSocket client: text messages, masked frames out, pings answered --

function connectWebSocket(url) {
    const { hostname, port, pathname } = new URL(url);
    const key = randomBytes(16).toString('base64');
    return new Promise((resolve, reject) => {
        const handshake = request({
            host: hostname, port, path: pathname,
            headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' },
        });
        handshake.on('response', (response) => reject(new Error(`${url} answered ${response.statusCode}, not a WebSocket`)));
        handshake.on('error', reject);
        handshake.on('upgrade', (response, tcp, head) => {
            tcp.setNoDelay(true);
            const socket = {
                onMessage: () => {},
                onClose: () => {},
                send: (text) => tcp.write(frame(0x1, Buffer.from(text, 'utf8'))),
                close: () => tcp.destroy(),
            };
            let buffered = head;
            let fragments = [];
            tcp.on('data', (chunk) => {
                buffered = buffered.length ? Buffer.concat([buffered, chunk]) : chunk;
                for (;;) {
                    const next = parseFrame(buffered);
                    if (!next) break;
                    buffered = buffered.subarray(next.length);
                    if (next.opcode === 0x9) tcp.write(frame(0xa, next.payload));
                    else if (next.opcode === 0x8) tcp.end();
                    else if (next.opcode <= 0x2) {
                        fragments.push(next.payload);
                        if (next.final) {
                            const text = Buffer.concat(fragments).toString('utf8');
                            fragments = [];
                            socket.onMessage(text);
                        }
                    }
                }
            });
            tcp.on('close', () => socket.onClose());
            tcp.on('error', () => {});
            resolve(socket);
        });
        handshake.end();
    });
}

// A client's frame: final, masked as the protocol requires.
function frame(opcode, payload) {
    const length = payload.length;
    const header = length < 126 ? Buffer.alloc(2) : length < 0x10000 ? Buffer.alloc(4) : Buffer.alloc(10);
    header[0] = 0x80 | opcode;
    if (length < 126) header[1] = 0x80 | length;
    else if (length < 0x10000) {
        header[1] = 0x80 | 126;
        header.writeUInt16BE(length, 2);
    } else {
        header[1] = 0x80 | 127;
        header.writeBigUInt64BE(BigInt(length), 2);
    }
    const mask = randomBytes(4);
    const masked = Buffer.alloc(length);
    for (let i = 0; i < length; ++i) masked[i] = payload[i] ^ mask[i & 3];
    return Buffer.concat([header, mask, masked]);
}

// The first whole frame in `bytes`, or null while it has not all arrived.
function parseFrame(bytes) {
    if (bytes.length < 2) return null;
    let at = 2;
    let length = bytes[1] & 0x7f;
    if (length === 126) {
        if (bytes.length < 4) return null;
        length = bytes.readUInt16BE(2);
        at = 4;
    } else if (length === 127) {
        if (bytes.length < 10) return null;
        length = Number(bytes.readBigUInt64BE(2));
        at = 10;
    }
    const masked = (bytes[1] & 0x80) !== 0;
    const mask = masked ? bytes.subarray(at, at + 4) : null;
    if (masked) at += 4;
    if (bytes.length < at + length) return null;
    let payload = bytes.subarray(at, at + length);
    if (masked) payload = Buffer.from(payload.map((byte, i) => byte ^ mask[i & 3]));
    return { final: (bytes[0] & 0x80) !== 0, opcode: bytes[0] & 0x0f, payload, length: at + length };
}
