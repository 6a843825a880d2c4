# What the Python edition's tests share: the build's programs (named by ctest
# in the environment), the suite's varied signal, and the program's renders
# that the module's results must equal bit for bit.
import os
import subprocess
import sys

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


def write_corpus(folder, count, seconds, rate=44100, seed=0):
    """count 16-bit stereo WAV files of noise and tones, seconds long, in folder."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    frames = int(seconds * rate)
    t = np.arange(frames) / rate
    paths = []
    for k in range(count):
        x = np.stack([0.3 * np.sin(2 * np.pi * (200 + 37 * k) * t), 0.2 * rng.standard_normal(frames)], axis=1)
        path = os.path.join(folder, f"take{k:03d}.wav")
        soundfile.write(path, x.astype(np.float32), rate, subtype="PCM_16")
        paths.append(path)
    return paths


def program_batch(inputs, out_dir, *args):
    """`wirevoice render --out-dir`: each output as the single render writes it."""
    subprocess.run([PROGRAM, "render", "--quiet", *args, "--out-dir", out_dir, *inputs], check=True, timeout=120)


def same_files(a_dir, b_dir, names):
    for name in names:
        with open(os.path.join(a_dir, name), "rb") as a, open(os.path.join(b_dir, name), "rb") as b:
            if a.read() != b.read():
                return name
    return None


def pytest_report_header(config):
    return f"interpreter: {sys.executable} (Python {sys.version.split()[0]}, numpy {np.__version__})"


# A case that cannot check its point here says why on a "SKIP: " line, which
# the test command gathers; a file none of whose cases could is skipped as a
# whole (exit 77, ctest's skip).
def pytest_terminal_summary(terminalreporter):
    for report in terminalreporter.stats.get("skipped", []):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        terminalreporter.write_line(f"SKIP: {report.nodeid}: {reason.removeprefix('Skipped: ')}")


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if exitstatus == 0 and reporter and reporter.stats.get("skipped") and not reporter.stats.get("passed"):
        session.exitstatus = 77
