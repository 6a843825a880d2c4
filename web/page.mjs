// The page: a file in, decoded at its own rate, through the effect, then
// played, drawn and downloaded. Everything stays in the page.
import { compileWirevoice, processAudioBuffer, selfCheck } from './wirevoice.mjs';
import { sampleRateOfFile } from './sample_rate.mjs';
import { decodeWav, encodeWav } from './wav.mjs';

const $ = (id) => document.getElementById(id);

// The rate a file is decoded at when its header does not tell, and the rates
// a browser's OfflineAudioContext accepts.
const FALLBACK_RATE_HZ = 48000;
const CONTEXT_MIN_RATE_HZ = 3000;
const CONTEXT_MAX_RATE_HZ = 768000;

const page = {
    module: null,
    job: 0,
    name: '',
    original: null,
    processed: null,
};

function setState(state) {
    document.body.dataset.state = state;
}

function showError(text) {
    $('error').textContent = text;
    $('error').hidden = false;
}

function clearError() {
    $('error').hidden = true;
    $('error').textContent = '';
}

function setStatus(text) {
    $('status').textContent = text;
}

// One progress bar for the steps of a job; without a fraction it shows work
// under way.
function showProgress(label, fraction) {
    $('progress-row').hidden = false;
    $('progress-label').textContent = label;
    const bar = $('progress');
    if (fraction === undefined) bar.removeAttribute('value');
    else bar.value = fraction;
}

function hideProgress() {
    $('progress-row').hidden = true;
}

// Minutes and seconds to tenths, or to milliseconds for a sound shorter than
// a second (which would otherwise last 0:00.0).
function formatTime(seconds, decimals = 1) {
    const units = 10 ** decimals;
    const steps = Math.round(seconds * units);
    const minutes = Math.floor(steps / (60 * units));
    return `${minutes}:${((steps - 60 * units * minutes) / units).toFixed(decimals).padStart(3 + decimals, '0')}`;
}

const decimalsFor = (durationSeconds) => (durationSeconds < 1 ? 3 : 1);

// --- From a file to two AudioBuffers ---------------------------------------

async function readFile(file, onProgress) {
    const bytes = new Uint8Array(file.size);
    const reader = file.stream().getReader();
    let at = 0;
    for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        // A file that grew since it was picked is read as it was then.
        if (at < bytes.length) bytes.set(value.subarray(0, bytes.length - at), at);
        at += value.length;
        onProgress(Math.min(1, at / Math.max(1, file.size)));
    }
    return bytes;
}

// The file's samples at its own rate: a WAV file read here, as the wirevoice
// program reads it; anything else through the browser's decoder, with a
// context at the rate the file's header tells (where a context can run at
// it). The decoded buffer, what happened to the rate, and whether the
// browser's decoder made the samples.
async function decode(bytes) {
    const inRange = (hz) => hz >= CONTEXT_MIN_RATE_HZ && hz <= CONTEXT_MAX_RATE_HZ;
    const wav = decodeWav(bytes);
    if (wav && wav.channels[0].length === 0) return { audio: null };
    if (wav && inRange(wav.sampleRateHz)) {
        const audio = new AudioBuffer({
            length: wav.channels[0].length, numberOfChannels: wav.channels.length, sampleRate: wav.sampleRateHz,
        });
        wav.channels.forEach((data, c) => audio.copyToChannel(data, c));
        return { audio, rateNote: 'the file’s own rate', decodedByBrowser: false };
    }
    const fileRateHz = sampleRateOfFile(bytes);
    const rateHz = Math.min(CONTEXT_MAX_RATE_HZ, Math.max(CONTEXT_MIN_RATE_HZ, fileRateHz || FALLBACK_RATE_HZ));
    const context = new OfflineAudioContext({ numberOfChannels: 1, length: 1, sampleRate: rateHz });
    const audio = await context.decodeAudioData(bytes.buffer);
    let rateNote = 'the file’s own rate';
    if (!fileRateHz) rateNote = 'the file’s own rate could not be read, so the browser resampled it';
    else if (rateHz !== fileRateHz) rateNote = `resampled from ${fileRateHz} Hz, which this browser cannot play`;
    return { audio, rateNote, decodedByBrowser: true };
}

async function openFile(file) {
    const job = ++page.job;
    const current = () => job === page.job;
    player.stop();
    clearError();
    setStatus('');
    $('download-note').textContent = '';
    $('decoder-note').hidden = true;
    setState('working');
    $('result').hidden = true;
    page.name = file.name;

    try {
        showProgress('Reading', 0);
        const bytes = await readFile(file, (f) => current() && showProgress('Reading', f));
        if (!current()) return;

        showProgress('Decoding');
        let decoded;
        try {
            decoded = await decode(bytes);
        } catch (error) {
            throw new Error(`This browser cannot decode “${file.name}”` +
                            (error && error.message ? ` (${error.message})` : '') +
                            '. Is it a sound file? WAV, FLAC, MP3 and Ogg files open in every common browser.');
        }
        if (!current()) return;
        const { audio, rateNote, decodedByBrowser } = decoded;
        if (!audio || audio.length === 0) throw new Error(`“${file.name}” holds no sound.`);
        if (audio.numberOfChannels > 2)
            throw new Error(`“${file.name}” has ${audio.numberOfChannels} channels; Wirevoice takes mono and stereo files only.`);

        showProgress('Processing', 0);
        const processed = await processAudioBuffer(page.module, audio, {
            onProgress: (f) => current() && showProgress('Processing', f),
        });
        if (!current()) return;

        page.original = audio;
        page.processed = processed;
        hideProgress();
        showResult(rateNote, decodedByBrowser);
        setStatus(`Processed “${file.name}”.`);
        setState('rendered');
    } catch (error) {
        if (!current()) return;
        hideProgress();
        showError(error.message);
        setState('failed');
    }
}

// The plots of `wirevoice response --svg` beside the page, and their -3 dB points.
const RESPONSE_PLOTS = { 44100: { lowerHz: 350, upperHz: 3039 }, 48000: { lowerHz: 350, upperHz: 3032 } };

function responseText(rateHz) {
    const { lowerHz, upperHz } = RESPONSE_PLOTS[rateHz];
    return `Level of one channel against frequency at ${rateHz} Hz: flat at about 0 dB from 500 Hz to 2000 Hz, ` +
           `3 dB down at ${lowerHz} Hz and at ${upperHz} Hz, falling steeply below and above.`;
}

// A browser's decoder is not the program's library: where it decodes a
// sample a little differently, the quantiser's steps can carry that into a
// whole step of the output.
const DECODER_NOTE =
    'This file went through the browser’s own decoder, not the one wirevoice render uses, so the output may ' +
    'differ from the program’s: through Firefox’s MP3 decoder it did in up to 2.2 % of the samples, by up to ' +
    '0.0027 (one quantiser step, through the low-pass). For the program’s bits exactly, give the page a WAV file.';

function showResult(rateNote, decodedByBrowser) {
    const audio = page.original;
    const channels = audio.numberOfChannels === 1 ? 'Mono' : 'Stereo';
    $('file-facts').textContent = `${page.name} · ${channels} · ${audio.sampleRate} Hz (${rateNote}) · ` +
                                  formatTime(audio.duration, decimalsFor(audio.duration));
    $('decoder-note').textContent = DECODER_NOTE;
    $('decoder-note').hidden = !decodedByBrowser;
    const position = $('position');
    position.max = String(audio.duration);
    position.value = '0';
    $('result').hidden = false;
    player.reset(audio.duration);
    drawWaves();

    const nearest = RESPONSE_PLOTS[audio.sampleRate] ? audio.sampleRate : 44100;
    const plot = $('response-plot');
    plot.src = `response-${nearest}.svg`;
    $('response-link').href = plot.src;
    plot.alt = responseText(nearest);
    $('response-caption').textContent =
        `The level of the six filter sections in dB against frequency in Hz, at ${nearest} Hz (the quantiser is left out).` +
        (audio.sampleRate === nearest ? ''
            : ` This file’s rate is ${audio.sampleRate} Hz, where the response differs, most near the upper band edge.`);
}

// --- Waveforms -------------------------------------------------------------

// The lowest and highest finite sample of each column, per channel.
function peaks(buffer, columns) {
    const result = [];
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
        const data = buffer.getChannelData(c);
        const low = new Float32Array(columns);
        const high = new Float32Array(columns);
        for (let x = 0; x < columns; ++x) {
            const from = Math.floor((x * data.length) / columns);
            const to = Math.max(from + 1, Math.floor(((x + 1) * data.length) / columns));
            let lo = Infinity;
            let hi = -Infinity;
            for (let i = from; i < to && i < data.length; ++i) {
                const v = data[i];
                if (v < lo && v !== -Infinity) lo = v;
                if (v > hi && v !== Infinity) hi = v;
            }
            low[x] = Number.isFinite(lo) ? lo : 0;
            high[x] = Number.isFinite(hi) ? hi : 0;
        }
        result.push({ low, high });
    }
    return result;
}

// The peak level of the finite samples, and how many are not.
function levelText(buffer) {
    let peak = 0;
    let nonFinite = 0;
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
        for (const v of buffer.getChannelData(c)) {
            if (!Number.isFinite(v)) ++nonFinite;
            else if (Math.abs(v) > peak) peak = Math.abs(v);
        }
    }
    const text = peak > 0 ? `peak ${(20 * Math.log10(peak)).toFixed(1)} dBFS` : 'silent';
    return nonFinite ? `${text}, ${nonFinite} samples not finite` : text;
}

function drawWave(canvas, buffer, color, what) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, width, height);
    const lanes = peaks(buffer, width);
    const laneHeight = height / lanes.length;
    lanes.forEach(({ low, high }, lane) => {
        const middle = laneHeight * (lane + 0.5);
        const scale = laneHeight * 0.45;
        g.fillStyle = color;
        g.globalAlpha = 0.25;
        g.fillRect(0, Math.round(middle), width, Math.max(1, ratio / 2));
        g.globalAlpha = 1;
        for (let x = 0; x < width; ++x) {
            const top = middle - Math.min(1, high[x]) * scale;
            const bottom = middle - Math.max(-1, low[x]) * scale;
            g.fillRect(x, top, 1, Math.max(ratio, bottom - top));
        }
    });
    const channels = buffer.numberOfChannels === 1 ? 'mono' : 'stereo, left above right';
    const duration = formatTime(buffer.duration, decimalsFor(buffer.duration));
    canvas.setAttribute('aria-label', `Waveform of ${what}: ${duration}, ${channels}, ${levelText(buffer)}`);
}

function drawWaves() {
    if (!page.original || $('result').hidden) return;
    const style = getComputedStyle(document.documentElement);
    drawWave($('wave-original'), page.original, style.getPropertyValue('--original').trim(), 'the original');
    drawWave($('wave-processed'), page.processed, style.getPropertyValue('--processed').trim(), 'the processed sound');
}

let redrawTimer = 0;
window.addEventListener('resize', () => {
    clearTimeout(redrawTimer);
    redrawTimer = setTimeout(drawWaves, 150);
});
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', drawWaves);

// --- Playback: two buffers, one position -----------------------------------

const player = {
    context: null,
    source: null,
    playing: null,        // 'original', 'processed' or null
    offset: 0,            // the position when playing started or stopped, in seconds
    startedAt: 0,         // the context's time when playing started
    duration: 0,

    position() {
        if (!this.playing) return this.offset;
        return Math.min(this.duration, this.offset + this.context.currentTime - this.startedAt);
    },

    reset(duration) {
        this.stop();
        this.duration = duration;
        this.offset = 0;
        this.show();
    },

    stop() {
        if (this.source) {
            this.source.onended = null;
            this.source.stop();
            this.source.disconnect();
            this.source = null;
        }
        if (this.playing) this.offset = this.position();
        this.playing = null;
        this.show();
    },

    // Plays `which` from the shared position; pressed while it plays, pauses.
    // Synchronous, so that quick presses cannot start two sources.
    toggle(which) {
        if (this.playing === which) {
            this.offset = this.position();
            this.stop();
            return;
        }
        const at = this.position() >= this.duration - 0.01 ? 0 : this.position();
        this.stop();
        if (!this.context) this.context = new AudioContext();
        if (this.context.state === 'suspended') this.context.resume();
        const source = this.context.createBufferSource();
        source.buffer = which === 'original' ? page.original : page.processed;
        source.connect(this.context.destination);
        source.onended = () => {
            if (this.source !== source) return;
            this.source = null;
            this.playing = null;
            this.offset = 0;
            this.show();
        };
        source.start(0, at);
        this.source = source;
        this.playing = which;
        this.offset = at;
        this.startedAt = this.context.currentTime;
        this.show();
        requestAnimationFrame(() => this.follow());
    },

    seek(seconds) {
        const which = this.playing;
        this.stop();
        this.offset = Math.max(0, Math.min(this.duration, seconds));
        if (which) this.toggle(which);
        else this.show();
    },

    follow() {
        if (!this.playing) return;
        this.show();
        requestAnimationFrame(() => this.follow());
    },

    show() {
        const at = this.position();
        const position = $('position');
        if (document.activeElement !== position || !this.playing) position.value = String(at);
        const decimals = decimalsFor(this.duration);
        const text = `${formatTime(at, decimals)} / ${formatTime(this.duration, decimals)}`;
        $('time').textContent = text;
        position.setAttribute('aria-valuetext', text);
        const fraction = this.duration > 0 ? at / this.duration : 0;
        for (const head of document.querySelectorAll('.playhead')) head.style.left = `calc(${(fraction * 100).toFixed(3)}% - 1px)`;
        // The style sheet shows Play or Pause from aria-pressed.
        $('play-original').setAttribute('aria-pressed', String(this.playing === 'original'));
        $('play-processed').setAttribute('aria-pressed', String(this.playing === 'processed'));
    },
};

$('play-original').addEventListener('click', () => player.toggle('original'));
$('play-processed').addEventListener('click', () => player.toggle('processed'));
$('position').addEventListener('input', (event) => player.seek(Number(event.target.value)));
// The slider is continuous, so its own arrow step would be a hundredth of
// the sound or less: the arrows move by a second (a tenth of a short sound),
// Page Up and Page Down by ten times that.
$('position').addEventListener('keydown', (event) => {
    const arrow = Math.min(1, player.duration / 10);
    const steps = { ArrowRight: arrow, ArrowUp: arrow, ArrowLeft: -arrow, ArrowDown: -arrow,
                    PageUp: 10 * arrow, PageDown: -10 * arrow }[event.key];
    if (steps === undefined || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    player.seek(player.position() + steps);
});
for (const id of ['wave-original', 'wave-processed']) {
    $(id).addEventListener('click', (event) => {
        const box = event.currentTarget.getBoundingClientRect();
        player.seek(((event.clientX - box.left) / box.width) * player.duration);
    });
}

// --- Downloads -------------------------------------------------------------

function download(bits) {
    const buffer = page.processed;
    const channels = [];
    for (let c = 0; c < buffer.numberOfChannels; ++c) channels.push(buffer.getChannelData(c));
    let encoded;
    try {
        encoded = encodeWav(channels, buffer.sampleRate, bits);
    } catch (error) {
        showError(error.message);
        return;
    }
    const stem = page.name.replace(/\.[^.]*$/, '') || 'sound';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(encoded.blob);
    link.download = `${stem}-wirevoice${bits === 16 ? '-16bit' : ''}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    let note = `Saved ${link.download}.`;
    if (encoded.clippedSamples > 0)
        note += ` ${encoded.clippedSamples} sample${encoded.clippedSamples === 1 ? ' was' : 's were'} beyond full scale and clipped in the 16-bit file.`;
    $('download-note').textContent = note;
}

$('download-float').addEventListener('click', () => download(32));
$('download-16').addEventListener('click', () => download(16));

// --- Picking and dropping --------------------------------------------------

$('file-input').addEventListener('change', (event) => {
    const file = event.target.files[0];
    // Emptied, so that choosing the same file again (perhaps changed since)
    // is a change too and processes it anew.
    event.target.value = '';
    if (file) openFile(file);
});

const zone = $('drop-zone');
// A file dropped anywhere opens; the browser would otherwise navigate to it.
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) zone.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('dragging');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file && page.module) openFile(file);
});

// --- Start -----------------------------------------------------------------

async function start() {
    $('file-input').disabled = true;
    try {
        page.module = await compileWirevoice();
    } catch (error) {
        showError(`The page could not load its WebAssembly module, wirevoice.wasm (${error.message}). ` +
                  'Open the page from a web server, for example: python3 -m http.server --bind 127.0.0.1 --directory build/web');
        $('self-check').textContent = 'The effect could not be loaded.';
        setState('failed');
        return;
    }
    const check = selfCheck(page.module);
    const line = $('self-check');
    line.textContent = check.ok ? check.message
        : `${check.message} Files processed here may differ from the plug-ins’ output.`;
    line.classList.add(check.ok ? 'ok' : 'failed');
    document.body.dataset.selfCheck = check.ok ? 'passed' : 'failed';
    if (!check.ok) console.warn(check.message);
    $('file-input').disabled = false;
    setState('ready');
}

start();
