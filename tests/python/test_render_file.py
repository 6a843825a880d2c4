# wirevoice.render_file is the program's single render: byte for byte its
# file for each option, its message on failure, and nothing left behind.
import os
import subprocess

import numpy as np
import pytest
import soundfile

import wirevoice
from conftest import PROGRAM, varied

CASES = [
    # (input subtype, channels, render_file options, the program's options, output name)
    ("PCM_16", 2, {}, [], "out.wav"),
    ("PCM_24", 1, {}, [], "out.wav"),
    ("FLOAT", 2, {"float32": True}, ["--float"], "out.wav"),
    ("PCM_16", 2, {"format": "flac"}, ["--format", "flac"], "out"),
    ("PCM_16", 2, {"block": 64}, ["--block", "64"], "out.aiff"),
    ("PCM_16", 1, {"block": 1}, ["--block", "1"], "out.wav"),
]


@pytest.mark.parametrize("subtype, channels, options, args, name", CASES)
def test_the_file_is_the_programs_byte_for_byte(folder, subtype, channels, options, args, name):
    x = varied(30000, 32000, folder)
    src = os.path.join(folder, "in.wav")
    soundfile.write(src, x[:, 0] if channels == 1 else x, 32000, subtype=subtype)
    ours, theirs = os.path.join(folder, "py-" + name), os.path.join(folder, "program-" + name)
    result = wirevoice.render_file(src, ours, **options)
    subprocess.run([PROGRAM, "render", "--quiet", *args, src, theirs], check=True, timeout=60)
    with open(ours, "rb") as a, open(theirs, "rb") as b:
        assert a.read() == b.read()
    assert (result.frames, result.sample_rate) == (30000, 32000)


def test_paths_may_be_path_objects(tmp_path):
    src = tmp_path / "in.wav"
    soundfile.write(str(src), np.zeros((100, 2), np.float32), 8000)
    wirevoice.render_file(src, tmp_path / "out.wav")
    assert (tmp_path / "out.wav").is_file()


def program_message(args):
    run = subprocess.run([PROGRAM, "render", "--quiet", *args], capture_output=True, text=True, timeout=60)
    assert run.returncode != 0
    # A usage error's pointer to the program's help is the program's own.
    return run.stderr.strip().removeprefix("wirevoice: ").removesuffix(" (see wirevoice --help)")


FAILURES = [
    # (what the input is, output name, options, the program's options, error)
    ("missing", "out.wav", {}, [], wirevoice.RenderError),
    ("corrupt", "out.wav", {}, [], wirevoice.RenderError),
    ("six channels", "out.wav", {}, [], wirevoice.RenderError),
    ("good", "no-such-folder/out.wav", {}, [], wirevoice.RenderError),
    ("good", "out.unknown", {}, [], ValueError),
    ("good", "out", {"format": "nonsense"}, ["--format", "nonsense"], ValueError),
]


@pytest.mark.parametrize("what, name, options, args, error", FAILURES)
def test_a_failure_gives_the_programs_message_and_leaves_nothing(folder, what, name, options, args, error):
    src = os.path.join(folder, "in.wav")
    if what == "corrupt":
        with open(src, "wb") as f:
            f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + b"\x00" * 40)
    elif what == "six channels":
        soundfile.write(src, np.zeros((100, 6), np.float32), 8000)
    elif what == "good":
        soundfile.write(src, np.zeros((100, 2), np.float32), 8000)
    out = os.path.join(folder, name)
    with pytest.raises(error) as raised:
        wirevoice.render_file(src, out, **options)
    assert str(raised.value) == program_message([*args, src, out])
    assert sorted(os.listdir(folder)) == ([] if what == "missing" else ["in.wav"])


@pytest.mark.parametrize("input, output, options, error, words", [
    ("-", "out.wav", {}, ValueError, "'-' (standard input)"),
    ("in.wav", "-", {}, ValueError, "'-' (standard output)"),
    ("", "out.wav", {}, ValueError, "empty path"),
    (3, "out.wav", {}, TypeError, "must be a path"),
    ("in.wav", "out.wav", {"block": 0}, ValueError, "block must be 1 to 1048576"),
    ("in.wav", "out.wav", {"block": 1048577}, ValueError, "block must be 1 to 1048576"),
    ("in.wav", "out", {"format": ""}, ValueError, "format must name a format"),
])
def test_arguments_that_name_no_render_are_refused(folder, input, output, options, error, words):
    os.chdir(folder)
    with pytest.raises(error, match=".*".join(map(__import__("re").escape, words.split(".*")))):
        wirevoice.render_file(input, output, **options)
    assert os.listdir(folder) == []
