// WAV files. The page reads integer and float WAV files itself, with the
// scaling the wirevoice program's file library uses (a step is 2^-(bits-1)
// of full scale, either side of zero), where a browser's decoder may scale
// positive and negative samples differently; so a WAV file gives the
// program's bits. It writes 32-bit float files, and 16-bit integer ones with
// each sample taken to its nearest step and clipped to full scale, as the
// program does.

// The channels and rate of a WAV file of 8-, 16-, 24- or 32-bit integer or
// 32- or 64-bit float samples, or null for anything else (compressed WAV
// files and other formats are left to the browser's decoder). A file cut
// short gives the frames it holds.
export function decodeWav(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const text = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    if (bytes.length < 12 || text(0) !== 'RIFF' || text(8) !== 'WAVE') return null;
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = text(at);
        const size = data.getUint32(at + 4, true);
        if (id === 'fmt ' && size >= 16 && at + 24 <= bytes.length) {
            let tag = data.getUint16(at + 8, true);
            if (tag === 0xfffe && size >= 40 && at + 34 <= bytes.length) tag = data.getUint16(at + 32, true);
            format = {
                tag,
                channelCount: data.getUint16(at + 10, true),
                sampleRateHz: data.getUint32(at + 12, true),
                blockAlign: data.getUint16(at + 20, true),
                bits: data.getUint16(at + 22, true),
            };
        } else if (id === 'data') {
            if (!format) return null;
            const readable = (format.tag === 1 && [8, 16, 24, 32].includes(format.bits)) ||
                             (format.tag === 3 && [32, 64].includes(format.bits));
            const bytesPerSample = format.bits / 8;
            if (!readable || format.channelCount < 1 || format.blockAlign !== bytesPerSample * format.channelCount)
                return null;
            const available = Math.min(size, bytes.length - at - 8);
            const frames = Math.floor(available / format.blockAlign);
            return { ...format, channels: wavSamples(data, at + 8, frames, format) };
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

function wavSamples(data, start, frames, { tag, channelCount, bits }) {
    const channels = [];
    for (let c = 0; c < channelCount; ++c) channels.push(new Float32Array(frames));
    const step = bits / 8;
    const read = tag === 3
        ? (bits === 32 ? null : (at) => data.getFloat64(at, true))
        : {
            8: (at) => (data.getUint8(at) - 128) / 128,
            16: (at) => data.getInt16(at, true) / 32768,
            24: (at) => (data.getInt8(at + 2) * 65536 + data.getUint16(at, true)) / 8388608,
            // A 32-bit step is rounded to a float first, then scaled.
            32: (at) => Math.fround(data.getInt32(at, true)) / 2147483648,
        }[bits];
    // Float samples are copied as bit patterns, NaN payloads and all.
    const bitsOf = channels.map((channel) => new Uint32Array(channel.buffer));
    for (let i = 0, at = start; i < frames; ++i) {
        for (let c = 0; c < channelCount; ++c, at += step) {
            if (read) channels[c][i] = read(at);
            else bitsOf[c][i] = data.getUint32(at, true);
        }
    }
    return channels;
}

// The bytes of a WAV file holding `channels` (Float32Arrays of one length) at
// `sampleRateHz`. `bits` is 32 (IEEE float) or 16 (integer); the result is
// { blob, clippedSamples }.
export function encodeWav(channels, sampleRateHz, bits) {
    const channelCount = channels.length;
    const frames = channels[0].length;
    const isFloat = bits === 32;
    const bytesPerSample = bits / 8;
    const dataBytes = frames * channelCount * bytesPerSample;
    // Float data carries the format's extension size and a fact chunk.
    const fmtBytes = isFloat ? 18 : 16;
    const headerBytes = 12 + 8 + fmtBytes + (isFloat ? 12 : 0) + 8;
    if (headerBytes + dataBytes > 0xffffffff) throw new RangeError('the sound is too long for a WAV file (4 GB at most)');

    const header = new DataView(new ArrayBuffer(headerBytes));
    let at = 0;
    const text = (s) => { for (const c of s) header.setUint8(at++, c.charCodeAt(0)); };
    const u16 = (v) => { header.setUint16(at, v, true); at += 2; };
    const u32 = (v) => { header.setUint32(at, v, true); at += 4; };
    text('RIFF'); u32(headerBytes - 8 + dataBytes); text('WAVE');
    text('fmt '); u32(fmtBytes);
    u16(isFloat ? 3 : 1);                       // IEEE float or integer PCM
    u16(channelCount);
    u32(sampleRateHz);
    u32(sampleRateHz * channelCount * bytesPerSample);
    u16(channelCount * bytesPerSample);
    u16(bits);
    if (isFloat) {
        u16(0);
        text('fact'); u32(4); u32(frames);
    }
    text('data'); u32(dataBytes);

    // The samples go out in slices, so that a long file needs no second copy
    // of itself in one piece.
    // Float samples go out as their bit patterns: a NaN read as a JavaScript
    // number may come back with other bits.
    const channelBits = channels.map((data) => new Uint32Array(data.buffer, data.byteOffset, data.length));
    const parts = [header.buffer];
    let clippedSamples = 0;
    const sliceFrames = 1 << 16;
    for (let start = 0; start < frames; start += sliceFrames) {
        const end = Math.min(frames, start + sliceFrames);
        const slice = new DataView(new ArrayBuffer((end - start) * channelCount * bytesPerSample));
        let offset = 0;
        for (let i = start; i < end; ++i) {
            for (let c = 0; c < channelCount; ++c) {
                if (isFloat) {
                    slice.setUint32(offset, channelBits[c][i], true);
                } else {
                    const step = integerStep(channels[c][i]);
                    clippedSamples += step.clipped;
                    slice.setInt16(offset, step.value, true);
                }
                offset += bytesPerSample;
            }
        }
        parts.push(slice.buffer);
    }
    return { blob: new Blob(parts, { type: 'audio/wav' }), clippedSamples };
}

// The nearest 16-bit step (halves away from zero), clipped to full scale; a
// NaN is silence.
function integerStep(sample) {
    if (Number.isNaN(sample)) return { value: 0, clipped: 0 };
    const v = sample * 32768;
    if (v > 32767) return { value: 32767, clipped: 1 };
    if (v < -32768) return { value: -32768, clipped: 1 };
    return { value: Math.sign(v) * Math.floor(Math.abs(v) + 0.5), clipped: 0 };
}
