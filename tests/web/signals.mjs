// Test signals and WAV files for the browser edition's tests.

// A varied signal of `frames` frames: a gliding tone, noise, a burst far
// beyond full scale, exact quantiser steps, a silence in which the filters'
// tails decay through subnormal numbers, subnormal input and a click. With
// `nonFinite`, infinities and NaNs (one with a payload) too. The same seed
// gives the same bits.
export function variedSignal(frames, channelCount, { seed = 1, nonFinite = false } = {}) {
    let state = seed >>> 0 || 1;
    const random = () => {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        return state / 2 ** 31 - 1;
    };
    const channels = [];
    for (let c = 0; c < channelCount; ++c) {
        const data = new Float32Array(frames);
        const bits = new Uint32Array(data.buffer);
        for (let i = 0; i < frames; ++i) {
            const t = i / frames;
            let v;
            if (t < 0.3) v = 0.6 * Math.sin(2 * Math.PI * (40 + 3000 * t) * t * (c ? 1.01 : 1)) + 0.05 * random();
            else if (t < 0.4) v = 0.8 * random();
            else if (t < 0.45) v = 3.5 * Math.sin(i * 0.05 + c);
            else if (t < 0.5) v = Math.round(random() * 64) / 64;
            else if (t < 0.7) v = 0;
            else if (t < 0.72) v = random() * 1e-39;
            else v = 0.3 * Math.sin(i * 0.013) * Math.sin(i * 0.0007 + c);
            data[i] = v;
        }
        data[Math.floor(frames * 0.8)] = c ? -1 : 1;
        if (nonFinite) {
            bits[Math.floor(frames * 0.55) + 3 * c] = 0x7f800000;
            bits[Math.floor(frames * 0.6) + 5 * c] = 0xff800000;
            bits[Math.floor(frames * 0.65) + 7 * c] = 0x7fc00000;
            bits[Math.floor(frames * 0.9) + 11 * c] = 0x7fa00001;
        }
        channels.push(data);
    }
    return channels;
}

// Channels as a WAV file: 32-bit float, or 16- or 24-bit integer (the
// nearest step, clipped).
export function wavBytes(channels, sampleRateHz, bits) {
    const frames = channels[0].length;
    const count = channels.length;
    const bytesPerSample = bits / 8;
    const dataBytes = frames * count * bytesPerSample;
    const out = Buffer.alloc(44 + dataBytes);
    out.write('RIFF', 0);
    out.writeUInt32LE(36 + dataBytes, 4);
    out.write('WAVEfmt ', 8);
    out.writeUInt32LE(16, 16);
    out.writeUInt16LE(bits === 32 ? 3 : 1, 20);
    out.writeUInt16LE(count, 22);
    out.writeUInt32LE(sampleRateHz, 24);
    out.writeUInt32LE(sampleRateHz * count * bytesPerSample, 28);
    out.writeUInt16LE(count * bytesPerSample, 32);
    out.writeUInt16LE(bits, 34);
    out.write('data', 36);
    out.writeUInt32LE(dataBytes, 40);
    const bitsOf = channels.map((data) => new Uint32Array(data.buffer, data.byteOffset, data.length));
    let at = 44;
    for (let i = 0; i < frames; ++i) {
        for (let c = 0; c < count; ++c) {
            const top = 2 ** (bits - 1);
            if (bits === 32) out.writeUInt32LE(bitsOf[c][i], at);
            else out.writeIntLE(Math.max(-top, Math.min(top - 1, Math.round(channels[c][i] * top))), at, bytesPerSample);
            at += bytesPerSample;
        }
    }
    return out;
}

// The format and the sample bytes of a WAV file.
export function readWav(bytes) {
    if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE')
        throw new Error('not a WAV file');
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = bytes.toString('latin1', at, at + 4);
        const size = bytes.readUInt32LE(at + 4);
        if (id === 'fmt ') {
            let tag = bytes.readUInt16LE(at + 8);
            if (tag === 0xfffe) tag = bytes.readUInt16LE(at + 32);  // the extensible format's subtype
            format = {
                tag, channels: bytes.readUInt16LE(at + 10), sampleRateHz: bytes.readUInt32LE(at + 12),
                bits: bytes.readUInt16LE(at + 22),
            };
        } else if (id === 'data') {
            if (!format) throw new Error('a WAV file with its data before its format');
            return { ...format, data: bytes.subarray(at + 8, at + 8 + size) };
        }
        at += 8 + size + (size & 1);
    }
    throw new Error('a WAV file without data');
}

// Where two buffers of samples first differ, or null.
export function firstDifference(got, want, bytesPerSample) {
    if (got.length !== want.length) return `${got.length / bytesPerSample} samples where ${want.length / bytesPerSample} were expected`;
    const index = got.findIndex((byte, i) => byte !== want[i]);
    if (index < 0) return null;
    const sample = Math.floor(index / bytesPerSample);
    const read = (b) => (bytesPerSample === 4 ? b.readUInt32LE(sample * 4) : b.readUInt16LE(sample * 2))
        .toString(16).padStart(bytesPerSample * 2, '0');
    let count = 0;
    for (let s = 0; s < want.length / bytesPerSample; ++s)
        if (got.compare(want, s * bytesPerSample, (s + 1) * bytesPerSample, s * bytesPerSample, (s + 1) * bytesPerSample) !== 0) ++count;
    return `sample ${sample} is 0x${read(got)} where the native render has 0x${read(want)} (${count} samples differ)`;
}
