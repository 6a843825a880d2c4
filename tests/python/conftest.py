# What the Python edition's tests share: the build's programs (named by ctest
# in the environment), the suite's varied signal, and the program's renders
# that the module's results must equal bit for bit.
import os
import subprocess

import numpy as np
import pytest
import soundfile

PROGRAM = os.environ.get("WIREVOICE_PROGRAM", "wirevoice")
TEST_SIGNAL = os.environ.get("WIREVOICE_TEST_SIGNAL", "wirevoice-test-signal")


def varied(frames, rate, folder):
    """The suite's varied stereo signal, (frames, 2) float32, as the C++ tests make it."""
    raw = os.path.join(folder, f"varied-{frames}-{rate}.f32")
    subprocess.run([TEST_SIGNAL, str(frames), str(rate), raw], check=True, timeout=60)
    return np.fromfile(raw, dtype=np.float32).reshape(frames, 2)


def program_render(samples, rate, folder, *args):
    """What `wirevoice render --float` writes for samples (1-D mono or (frames, 2))."""
    src, out = os.path.join(folder, "program-in.wav"), os.path.join(folder, "program-out.wav")
    soundfile.write(src, samples, rate, subtype="FLOAT")
    subprocess.run([PROGRAM, "render", "--quiet", "--float", *args, src, out], check=True, timeout=60)
    rendered, _ = soundfile.read(out, dtype="float32", always_2d=False)
    return rendered


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


@pytest.fixture
def folder(tmp_path):
    return str(tmp_path)
