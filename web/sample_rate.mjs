// The sample rate a sound file was recorded at, read from its header.
//
// Browsers decode a file at the rate of the context that decodes it and
// resample on the way; the effect must see the file's own samples at the
// file's own rate, as the wirevoice program does, so the page decodes with a
// context of the rate found here. Returns 0 when the format is not one of
// these: WAV (RIFF, RF64), AIFF and AIFF-C, FLAC, Ogg (Vorbis, Opus, FLAC),
// MP3, and MP4/M4A and WebM/Matroska audio.
export function sampleRateOfFile(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = (at, text) => at + text.length <= bytes.length &&
        [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
    const rateOk = (hz) => (hz >= 1 && hz <= 1536000 ? hz : 0);
    if ((tag(0, 'RIFF') || tag(0, 'RF64')) && tag(8, 'WAVE')) return rateOk(wavRate(bytes, data));
    if (tag(0, 'FORM') && (tag(8, 'AIFF') || tag(8, 'AIFC'))) return rateOk(aiffRate(bytes, data, tag));
    if (tag(0, 'fLaC')) return rateOk(flacStreamInfoRate(bytes, 8));
    if (tag(0, 'OggS')) return rateOk(oggRate(bytes, data, tag));
    if (data.byteLength >= 4 && data.getUint32(0) === 0x1a45dfa3) return rateOk(matroskaRate(bytes, data));
    if (tag(4, 'ftyp')) return rateOk(mp4Rate(bytes, data, tag));
    return rateOk(mp3Rate(bytes, tag));
}

function wavRate(bytes, data) {
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = data.getUint32(at + 4, true);
        if (String.fromCharCode(...bytes.subarray(at, at + 4)) === 'fmt ' && at + 16 <= bytes.length)
            return data.getUint32(at + 12, true);
        at += 8 + size + (size & 1);
    }
    return 0;
}

function aiffRate(bytes, data, tag) {
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = data.getUint32(at + 4);
        if (tag(at, 'COMM') && at + 26 <= bytes.length) {
            // An 80-bit extended float: sign and exponent, then a 64-bit mantissa.
            const exponent = (data.getUint16(at + 16) & 0x7fff) - 16383;
            const mantissa = data.getUint32(at + 18) * 2 ** 32 + data.getUint32(at + 22);
            return Math.round(mantissa * 2 ** (exponent - 63));
        }
        at += 8 + size + (size & 1);
    }
    return 0;
}

// STREAMINFO: 20 bits of rate after the two block sizes and two frame sizes.
function flacStreamInfoRate(bytes, at) {
    if (at + 13 > bytes.length) return 0;
    return (bytes[at + 10] << 12) | (bytes[at + 11] << 4) | (bytes[at + 12] >> 4);
}

function oggRate(bytes, data, tag) {
    // The first page holds one packet: the stream's identification header.
    const segments = bytes[26];
    const packet = 27 + segments;
    if (tag(packet, '\x01vorbis')) return packet + 16 <= bytes.length ? data.getUint32(packet + 12, true) : 0;
    if (tag(packet, 'OpusHead')) return 48000;  // Opus always decodes at 48 kHz
    if (tag(packet, '\x7fFLAC')) return flacStreamInfoRate(bytes, packet + 13 + 4);
    return 0;
}

function mp3Rate(bytes, tag) {
    let at = 0;
    if (tag(0, 'ID3') && bytes.length >= 10)
        at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
    const rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
    for (const end = Math.min(bytes.length - 4, at + 65536); at < end; ++at) {
        if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
        const version = (bytes[at + 1] >> 3) & 3;
        const layer = (bytes[at + 1] >> 1) & 3;
        const rateIndex = (bytes[at + 2] >> 2) & 3;
        const bitrateIndex = bytes[at + 2] >> 4;
        if (version === 1 || layer === 0 || rateIndex === 3 || bitrateIndex === 15) continue;
        return rates[version][rateIndex];
    }
    return 0;
}

// The first audio sample entry ('mp4a', 'alac', 'fLaC', 'Opus'): a 16.16
// fixed-point rate 24 bytes into the entry's body.
function mp4Rate(bytes, data, tag) {
    for (let at = 4; at + 32 <= bytes.length; ++at) {
        if (tag(at, 'mp4a') || tag(at, 'alac') || tag(at, 'fLaC') || tag(at, 'Opus')) {
            if (tag(at, 'Opus')) return 48000;
            const rate = data.getUint16(at + 28);
            if (rate > 0) return rate;
        }
    }
    return 0;
}

// Matroska: the SamplingFrequency element (0xB5), a 4- or 8-byte float.
function matroskaRate(bytes, data) {
    // The scan may meet the two bytes inside other data: only a whole rate
    // of a plausible size counts.
    for (let at = 0; at + 10 <= bytes.length; ++at) {
        if (bytes[at] !== 0xb5 || (bytes[at + 1] !== 0x84 && bytes[at + 1] !== 0x88)) continue;
        const rate = bytes[at + 1] === 0x84 ? data.getFloat32(at + 2) : data.getFloat64(at + 2);
        if (Number.isInteger(rate) && rate >= 8000 && rate <= 768000) return rate;
    }
    return 0;
}
