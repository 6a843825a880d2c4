#!/usr/bin/env python3
"""Writes the seed scripts in corpus/ for wirevoice_fuzz: short host sessions
in the fuzzer's script format (see host_calls_fuzz.cpp). Run it again when the
format changes; the fuzzer grows its own corpus from these."""
from seed_bytes import u8, u16, u32, write_seeds


def ordinary(x): return u32(int(x * 4096) & 0xFFFF) + u8(6)
def nan(): return u32(0x400000) + u8(1)
def inf(): return u32(0) + u8(2)


CREATE = u8(1)  # the host answers the version query with 2400


def call(slot, code, *args, create=False):
    return u8(slot) + (CREATE if create else b'') + u8(code) + b''.join(args)


def dispatch(slot, opcode, ptr=True, text=None, create=False):
    args = [u8(opcode + 5), u8(0), u8(0), ordinary(0), u8(1 if ptr else 0)]
    if text is not None:
        args += [u8(len(text))] + [u8(c - 1) for c in text]
    return call(slot, 0, *args, create=create)


def frames(n): return u8(3) + u16(n - 1)


def signal(kind, seed=12345, specials=()):
    out = u8(kind) + u32(seed) + u8(len(specials))
    for at, value in specials:
        out += u16(at) + value
    return out


def replacing(slot, n, left, right, in_place=False, create=False):
    return call(slot, 4, frames(n), u8(0 if in_place else 1), left, right, create=create)


def accumulating(slot, n): return call(slot, 6, frames(n), *(signal(1) for _ in range(4)))
def rate(slot, usual, create=False): return call(slot, 7, u8(0), u8(usual), create=create)
def switch_off(slot): return call(slot, 8, u8(0))
def close(slot): return call(slot, 9)


SEEDS = {
    'lifecycle': dispatch(0, 0, create=True) + rate(0, 1) + replacing(0, 512, signal(1), signal(2))
    + dispatch(0, 5) + accumulating(0, 64) + dispatch(0, 5) + switch_off(0) + close(0),
    'non-finite': replacing(0, 300, signal(1, specials=[(10, nan())]),
                            signal(4, specials=[(5, inf())]), create=True)
    + replacing(0, 300, signal(3), signal(5), in_place=True) + replacing(0, 300, signal(1), signal(2)),
    'texts': dispatch(0, 4, text=b'A name much longer than twenty-three', create=True)
    + b''.join(dispatch(0, op) for op in (5, 6, 7, 8, 29, 45, 46, 47, 48, 33, 56))
    + dispatch(0, 51, text=b'receiveVstEvents') + dispatch(0, 4, text=b'') + dispatch(0, 5, ptr=False),
    'rates': rate(0, 3, create=True)
    + b''.join(rate(0, i) + replacing(0, 400, signal(2, seed=i + 1), signal(1, seed=i + 7))
               for i in (6, 7, 8, 9, 12, 14, 15, 16, 17, 18)),
    'two-instances': replacing(0, 256, signal(1), signal(1), create=True)
    + replacing(1, 256, signal(2), signal(2), create=True)
    + close(0) + replacing(1, 256, signal(1), signal(0)) + dispatch(1, 1),
}

if __name__ == '__main__':
    write_seeds('corpus', SEEDS)
