#!/usr/bin/env python3
"""Writes the seed scripts in corpus-vst3/ for wirevoice_vst3_fuzz: short host
sessions in the fuzzer's script format (see vst3_calls_fuzz.cpp). Run it again
when the format changes; the fuzzer grows its own corpus from these."""
from seed_bytes import u8, u16, u32, u64, write_seeds


def call(slot, code, *args):
    return u8(slot) + u8(code) + b''.join(args)


def initialize(slot, controller=False):
    return call(slot, 0, u8(1), u8(0 if controller else 1))


def terminate(slot): return call(slot, 1)
def set_active(slot, on): return call(slot, 2, u8(1 if on else 0))
def set_processing(slot, on): return call(slot, 3, u8(1 if on else 0))
def release(slot): return call(slot, 13)


def setup(slot, rate_index):
    # realtime, 32-bit, block 0, then one of the usual rates
    return call(slot, 4, u8(0), u8(1), u8(0), u8(1), u8(0), u8(rate_index))


def signal(kind, seed=12345):
    return u8(kind) + u32(seed) + u8(0)


def process(slot, n, kind=1, in_place=False):
    args = [u8(3), u16(n - 1), u8(1), u8(0 if in_place else 1), u8(1)]
    for _bus in range(2):
        args += [u64(0)] + [signal(kind), signal(kind, 777)]
    args += [u8(0)]
    return call(slot, 5, *args)


def flush(slot):
    # 0 frames, a stereo call otherwise
    args = [u8(0), u8(1), u8(1), u8(1)]
    for _bus in range(2):
        args += [u64(0)] + [signal(0), signal(0)]
    args += [u8(0)]
    return call(slot, 5, *args)


SEEDS = {
    'lifecycle': initialize(0) + initialize(0, True) + call(0, 11, u8(1)) + setup(0, 1) + set_active(0, True)
    + set_processing(0, True) + process(0, 1024) + flush(0) + process(0, 256, in_place=True)
    + set_processing(0, False) + set_active(0, False) + call(0, 11, u8(0)) + terminate(0) + terminate(0)
    + release(0),
    'scanner': initialize(0) + set_processing(0, False) + set_active(0, False) + terminate(0) + release(0),
    'loud': setup(0, 6) + set_active(0, True) + process(0, 2000, kind=2) + process(0, 2000, kind=4)
    + set_active(0, False) + set_active(0, True) + process(0, 500, kind=3),
    'two-instances': initialize(0) + initialize(1) + setup(1, 2) + set_active(1, True) + process(0, 64)
    + process(1, 333) + release(0) + process(1, 7) + release(1),
}

write_seeds('corpus-vst3', SEEDS)
