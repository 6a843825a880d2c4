#!/usr/bin/python3
"""Writes the seed files in corpus-files/ for wirevoice_files_fuzz: a tenth
of a second of a tone in each format the program reads most, one cut short
and one written as a stream. Needs Debian's python3-soundfile (libsndfile)
and numpy, so /usr/bin/python3; the fuzzer grows its own corpus from these."""
import os

import numpy as np
import soundfile as sf

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus-files')
RATE = 8000
tone = (0.4 * np.sin(np.arange(RATE // 10) * 2 * np.pi * 440 / RATE)).astype('float32')
stereo = np.stack([tone, -tone], axis=1)

SEEDS = [
    ('tone.wav', tone, 'WAV', 'PCM_16'),
    ('stereo-float.wav', stereo, 'WAV', 'FLOAT'),
    ('tone.aiff', tone, 'AIFF', 'PCM_24'),
    ('tone.flac', stereo, 'FLAC', 'PCM_16'),
    ('tone.mp3', tone, 'MP3', 'MPEG_LAYER_III'),
    ('tone.ogg', tone[:200], 'OGG', 'VORBIS'),
    ('tone.au', tone, 'AU', 'PCM_16'),
    ('tone.w64', tone, 'W64', 'PCM_16'),
    ('tone.rf64', stereo, 'RF64', 'PCM_16'),
]

os.makedirs(HERE, exist_ok=True)
for name, samples, container, subtype in SEEDS:
    sf.write(os.path.join(HERE, name), samples, RATE, format=container, subtype=subtype)

whole = open(os.path.join(HERE, 'tone.wav'), 'rb').read()
open(os.path.join(HERE, 'cut.wav'), 'wb').write(whole[:len(whole) // 2])
data = whole.find(b'data')
streamed = bytearray(whole)
for at in (4, data + 4):
    streamed[at:at + 4] = b'\xff\xff\xff\xff'
open(os.path.join(HERE, 'streamed.wav'), 'wb').write(bytes(streamed))
