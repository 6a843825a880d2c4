#!/usr/bin/env python3
"""Writes the seed scripts in corpus-clap/ for wirevoice_clap_fuzz: short host
sessions in the fuzzer's script format (see clap_calls_fuzz.cpp). Run it again
when the format changes; the fuzzer grows its own corpus from these."""
from seed_bytes import u8, u16, u32, u64, write_seeds


def call(slot, code, *args):
    return u8(slot) + u8(code) + b''.join(args)


def activate(slot, rate_index):
    # one of the usual rates, then min and max frames
    return call(slot, 0, u8(2), u8(0), u8(rate_index), u32(1), u32(4096))


def deactivate(slot): return call(slot, 1)
def start(slot): return call(slot, 2)
def stop(slot): return call(slot, 3)
def reset(slot): return call(slot, 4)
def ports(slot, is_input): return call(slot, 9, u8(1 if is_input else 0), u8(1), u8(0), u8(1))
def extension(slot, known): return call(slot, 8, u8(1), u8(known), u8(1))
def destroy(slot): return call(slot, 11)


def signal(kind, seed=12345):
    return u8(kind) + u32(seed) + u8(0)


def process(slot, n, kind=1, in_place=False):
    args = [u8(3), u16(n - 1), u8(1), u8(0 if in_place else 1)]
    for _buffer in range(2):
        args += [u8(0), u64(0), signal(kind), signal(kind, 777)]
    args += [u8(1)]
    return call(slot, 5, *args)


SEEDS = {
    'scanner': ports(0, True) + ports(0, False) + extension(0, 3) + extension(0, 2) + destroy(0),
    'lifecycle': activate(0, 1) + start(0) + process(0, 1024) + process(0, 256, in_place=True) + reset(0)
    + process(0, 1024) + stop(0) + deactivate(0) + activate(0, 0) + start(0) + process(0, 64) + stop(0)
    + deactivate(0) + destroy(0),
    'qtractor': ports(0, True) + ports(0, False) + activate(0, 1) + start(0) + process(0, 1024)
    + process(0, 1024) + deactivate(0) + destroy(0),
    'loud': activate(0, 6) + start(0) + process(0, 2000, kind=2) + process(0, 2000, kind=4)
    + deactivate(0) + activate(0, 0) + process(0, 500, kind=3),
    'two-instances': activate(0, 0) + activate(1, 2) + process(0, 64) + process(1, 333) + destroy(0)
    + process(1, 7) + destroy(1),
}

write_seeds('corpus-clap', SEEDS)
