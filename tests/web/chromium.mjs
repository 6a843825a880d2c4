// Headless Chromium for the browser edition's tests, with Node's own modules
// only: a static server on 127.0.0.1, and the browser driven over its
// remote-debugging pipe (JSON messages ending in a NUL byte, written to the
// browser's fd 3 and read from its fd 4).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.svg': 'image/svg+xml',
    '.wasm': 'application/wasm',
    '.wav': 'audio/wav',
};

// Serves each folder of `roots` (URL prefix -> folder) on 127.0.0.1 at a
// port of the system's choosing; every request is kept in `requests`.
export async function startServer(roots) {
    const requests = [];
    const server = createServer((request, response) => {
        requests.push(request.url);
        const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
        for (const [prefix, folder] of Object.entries(roots)) {
            if (!path.startsWith(prefix)) continue;
            const file = normalize(join(folder, path.slice(prefix.length) || 'index.html'));
            if (!file.startsWith(normalize(folder) + sep)) break;
            try {
                if (!statSync(file).isFile()) break;
                response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
                response.end(readFileSync(file));
                return;
            } catch {
                break;
            }
        }
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not found');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return { origin, requests, close: () => new Promise((resolve) => server.close(resolve)) };
}

// A browser in a fresh profile that is removed again by close().
export async function launchChromium(executable) {
    const profile = mkdtempSync(join(tmpdir(), 'wirevoice-chromium-'));
    const args = [
        '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
        '--autoplay-policy=no-user-gesture-required', '--hide-scrollbars', '--mute-audio',
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    const child = spawn(executable, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    const browser = new Browser(child.stdio[3], child.stdio[4], () => stderr);
    browser.close = async () => {
        try {
            await Promise.race([browser.send('Browser.close'), exited]);
        } catch {
            // the pipe may close before the answer arrives
        }
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
        rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}

class Browser {
    constructor(toBrowser, fromBrowser, stderr) {
        this.toBrowser = toBrowser;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = [];
        this.stderr = stderr;
        let buffered = '';
        fromBrowser.setEncoding('utf8');
        fromBrowser.on('data', (chunk) => {
            buffered += chunk;
            let end;
            while ((end = buffered.indexOf('\0')) >= 0) {
                const message = JSON.parse(buffered.slice(0, end));
                buffered = buffered.slice(end + 1);
                this.receive(message);
            }
        });
        fromBrowser.on('close', () => {
            for (const { reject } of this.pending.values())
                reject(new Error(`the browser went away\n${this.stderr()}`));
            this.pending.clear();
        });
    }

    receive(message) {
        if (message.id !== undefined) {
            const call = this.pending.get(message.id);
            if (!call) return;
            this.pending.delete(message.id);
            if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
            else call.resolve(message.result);
            return;
        }
        for (const listener of [...this.listeners]) listener(message);
    }

    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        const message = { id, method, params };
        if (sessionId) message.sessionId = sessionId;
        this.toBrowser.write(JSON.stringify(message) + '\0');
        return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
    }

    // Calls `listener(params, message)` for every event named `method`.
    on(method, listener) {
        const wrapped = (message) => { if (message.method === method) listener(message.params, message); };
        this.listeners.push(wrapped);
        return () => { this.listeners = this.listeners.filter((l) => l !== wrapped); };
    }

    // The first event named `method` for which `test(params)` holds.
    // With a `sessionId`, only that session's events count.
    waitFor(method, test = () => true, timeoutMs = 30000, sessionId = undefined) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => { off(); reject(new Error(`no ${method} within ${timeoutMs} ms`)); }, timeoutMs);
            const off = this.on(method, (params, message) => {
                if (sessionId !== undefined && message.sessionId !== sessionId) return;
                if (!test(params)) return;
                clearTimeout(timer);
                off();
                resolve(params);
            });
        });
    }

    // A new tab, attached: its commands carry its session.
    async newPage() {
        const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
        const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
        return new Page(this, sessionId);
    }
}

class Page {
    constructor(browser, sessionId) {
        this.browser = browser;
        this.sessionId = sessionId;
    }

    send(method, params = {}) {
        return this.browser.send(method, params, this.sessionId);
    }

    on(method, listener) {
        return this.browser.on(method, (params, message) => {
            if (message.sessionId === this.sessionId) listener(params);
        });
    }

    // The value of a JavaScript expression in the page; promises are awaited
    // and exceptions thrown here.
    async evaluate(expression, { userGesture = false } = {}) {
        const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
            expression, awaitPromise: true, returnByValue: true, userGesture,
        });
        if (exceptionDetails) {
            const what = exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text;
            throw new Error(`in the page: ${what}`);
        }
        return result.value;
    }

    // Polls `expression` until it is true.
    async until(expression, timeoutMs = 60000) {
        const deadline = Date.now() + timeoutMs;
        while (!(await this.evaluate(expression))) {
            if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
            await new Promise((resolve) => setTimeout(resolve, 50));
        }
    }

    async navigate(url) {
        const loaded = this.browser.waitFor('Page.loadEventFired', () => true, 30000, this.sessionId);
        await this.send('Page.navigate', { url });
        await loaded;
    }
}
