"""What the fuzzers' seed writers share: the little-endian packing of the
scripts' values, and writing the seeds into their corpus folder."""
import os
import struct


def u8(x): return struct.pack('<B', x & 0xFF)
def u16(x): return struct.pack('<H', x)
def u32(x): return struct.pack('<I', x & 0xFFFFFFFF)
def u64(x): return struct.pack('<Q', x & 0xFFFFFFFFFFFFFFFF)


def write_seeds(folder, seeds):
    """Writes each named seed into folder (beside the writer), made if missing."""
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), folder)
    os.makedirs(here, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, name), 'wb') as f:
            f.write(data)
