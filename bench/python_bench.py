#!/usr/bin/python3
"""The Python edition's figures, for docs/python.md:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py BUILD [--quick]

1. wirevoice.process, ns per stereo frame, beside the native shipped path
   (the VST 2 plug-in's processReplacing at 512 frames, wirevoice_bench),
   both pinned to the same core.
2. The corpus command (embedded cluster, N workers) beside
   `wirevoice render -j N --out-dir` for N = 1, 4, 8 on 200 ten-second
   stereo files in /dev/shm, and the SciPy script of the same six sections
   (sosfilt, the quantiser between) on N processes beside them.
Figures are the best of a few runs; on a shared machine they move by several
per cent from run to run.
"""
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

import wirevoice

RATE = 44100


def best(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def sines(frames):
    t = np.arange(frames) / RATE
    return np.stack([0.7 * np.sin(2 * np.pi * 440 * t), 0.7 * np.sin(2 * np.pi * 1210 * t)], axis=1).astype(np.float32)


def native_ns(build, cpu, quick):
    native = subprocess.run(
        ["taskset", "-c", str(cpu), os.path.join(build, "bench/wirevoice_bench"),
         "--benchmark_filter=vst2_processReplacing/block:512$", "--benchmark_format=json",
         f"--benchmark_min_time={0.1 if quick else 0.5}", "--benchmark_repetitions=3"],
        capture_output=True, text=True, check=True).stdout
    return min(b["ns_per_frame"] for b in json.loads(native)["benchmarks"] if b.get("run_type") == "iteration") * 1e9


def per_frame(build, quick):
    cpu = sorted(os.sched_getaffinity(0))[-1]
    os.sched_setaffinity(0, {cpu})
    x = sines(1 << 16)
    planar = np.ascontiguousarray(x.T)
    out, planar_out = np.empty_like(x), np.empty_like(planar)
    long_x = sines(RATE * (10 if quick else 600))
    long_x64 = long_x.astype(np.float64)
    seconds = long_x.shape[0] // RATE
    effect = wirevoice.Effect(RATE)
    calls = 20 if quick else 200

    def calls_of(fn):
        return best(lambda: [fn() for _ in range(calls)], 5) / (calls * x.shape[0]) * 1e9

    def blocks():
        for i in range(0, x.shape[0], 512):
            effect.process(x[i:i + 512], out=out[i:i + 512])

    rows = {
        "VST 2 processReplacing, 512-frame blocks (native)": lambda: native_ns(build, cpu, quick),
        "process, (65536, 2), into a reused out=": lambda: calls_of(lambda: wirevoice.process(x, RATE, out=out)),
        "process, (2, 65536) channels_first, into a reused out=":
            lambda: calls_of(lambda: wirevoice.process(planar, RATE, channels_first=True, out=planar_out)),
        "process, (65536, 2), a new array each call": lambda: calls_of(lambda: wirevoice.process(x, RATE)),
        "process, (2, 65536) channels_first, a new array each call":
            lambda: calls_of(lambda: wirevoice.process(planar, RATE, channels_first=True)),
        "Effect.process, 512-frame blocks (512, 2), out=": lambda: best(blocks, 20) / x.shape[0] * 1e9,
        f"process, {seconds} s in one call, (frames, 2), a new array":
            lambda: best(lambda: wirevoice.process(long_x, RATE), 3) / long_x.shape[0] * 1e9,
        f"process, {seconds} s in one call, float64, a new array":
            lambda: best(lambda: wirevoice.process(long_x64, RATE), 3) / long_x.shape[0] * 1e9,
        f"SciPy script, {seconds} s in one call":
            lambda: best(lambda: scipy_voice(long_x64, RATE), 1) / long_x.shape[0] * 1e9,
    }
    # Rounds of every row, the best of each kept: a neighbour that takes the
    # core for a while spoils a round, not a row.
    figures = {name: float("inf") for name in rows}
    for _ in range(1 if quick else 3):
        for name, measure in rows.items():
            figures[name] = min(figures[name], measure())
    os.sched_setaffinity(0, set(range(os.cpu_count())))
    print(f"\nns per stereo frame on CPU {cpu} (best of several runs):")
    base = next(iter(figures.values()))
    for name, ns in figures.items():
        print(f"  {name:58s} {ns:8.2f}  {ns / base:5.2f} x")


# --- The SciPy script: the same six sections with scipy.signal.sosfilt --------

def _cookbook(kind, corner_hz, rate, q=0.71):
    w0 = 2 * np.pi * corner_hz / rate
    cos, alpha = np.cos(w0), np.sin(w0) / (2 * q)
    if kind == "low":
        b = [(1 - cos) / 2, 1 - cos, (1 - cos) / 2]
    else:
        b = [(1 + cos) / 2, -(1 + cos), (1 + cos) / 2]
    a = [1 + alpha, -2 * cos, 1 - alpha]
    return np.array([b[0] / a[0], b[1] / a[0], b[2] / a[0], 1.0, a[1] / a[0], a[2] / a[0]])


def scipy_voice(x, rate):
    """What a speech engineer writes: three high-pass sections at 252 Hz, the
    1/64 quantiser, three low-pass sections at 4166.7 Hz. Not the plug-in's
    bits (double precision throughout, no noise), but the same work."""
    from scipy.signal import sosfilt
    high = np.tile(_cookbook("high", 252.0, rate), (3, 1))
    low = np.tile(_cookbook("low", 3000 / 0.72, rate), (3, 1))
    y = sosfilt(high, x, axis=0)
    y = np.trunc(y * 64) / 64
    return sosfilt(low, y, axis=0).astype(np.float32)


def scipy_file(paths):
    src, out = paths
    x, rate = soundfile.read(src, dtype="float64")
    soundfile.write(out, scipy_voice(x, rate), rate, subtype="PCM_16")


# --- The corpus ----------------------------------------------------------------

def corpus(build, quick):
    count, seconds = (40, 2) if quick else (200, 10)
    root = tempfile.mkdtemp(prefix="wirevoice-bench-", dir="/dev/shm")
    try:
        src = os.path.join(root, "in")
        os.makedirs(src)
        rng = np.random.default_rng(1)
        t = np.arange(seconds * RATE) / RATE
        for k in range(count):
            x = np.stack([0.3 * np.sin(2 * np.pi * (200 + k) * t), 0.2 * rng.standard_normal(t.size)], axis=1)
            soundfile.write(os.path.join(src, f"utt{k:04d}.wav"), x.astype(np.float32), RATE, subtype="PCM_16")
        program = os.path.join(build, "tools/wirevoice")
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
        one = os.path.join(src, sorted(os.listdir(src))[0])
        print(f"\n{count} files of {seconds} s (stereo, 16-bit, {RATE} Hz) in /dev/shm, seconds (best of 2);")
        print("the corpus command's start-up is its time for one file, and the last ratio leaves it out:")
        print(f"  {'N':>3} {'render -j N':>12} {'corpus --workers N':>19} {'ratio':>6} {'start-up':>9}"
              f" {'ratio after start-up':>21} {'SciPy, N processes':>19}")
        for n in (1, 4, 8):
            out = os.path.join(root, f"out-{n}")

            def program_run():
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([program, "render", "--quiet", "-j", str(n), "--out-dir", out, src], check=True)

            def corpus_run():
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([sys.executable, "-m", "wirevoice.corpus", "--quiet", "--workers", str(n),
                                "--out-dir", out, src], check=True, env=env)

            def scipy_run():
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                jobs = [(os.path.join(src, f), os.path.join(out, f)) for f in sorted(os.listdir(src))]
                with multiprocessing.Pool(n) as pool:
                    pool.map(scipy_file, jobs, chunksize=1)

            def startup_run():
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([sys.executable, "-m", "wirevoice.corpus", "--quiet", "--workers", str(n),
                                "--out-dir", out, one], check=True, env=env)

            p, c, u = best(program_run, 2), best(corpus_run, 2), best(startup_run, 2)
            s = best(scipy_run, 1)
            print(f"  {n:>3} {p:>12.2f} {c:>19.2f} {c / p:>6.2f} {u:>9.2f} {(c - u) / p:>21.2f} {s:>19.2f}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    quick = "--quick" in sys.argv
    per_frame(build, quick)
    corpus(build, quick)
