# The corpus command on its embedded cluster, and on a LocalCluster whose
# worker is killed mid-run: every output byte for byte the program's, a
# manifest to resume from, Ctrl-C leaving no partial file, and failed files
# reported while the others complete.
import json
import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import program_batch, same_files, write_corpus
from wirevoice import corpus

COMMAND = [sys.executable, "-m", "wirevoice.corpus"]


def run_command(*args, timeout=120):
    return subprocess.run([*COMMAND, *args], capture_output=True, text=True, timeout=timeout)


def manifest_lines(out_dir):
    try:
        with open(os.path.join(out_dir, corpus.MANIFEST_NAME), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def test_a_killed_worker_loses_nothing(tmp_path):
    from distributed import Client

    inputs = write_corpus(str(tmp_path / "in"), 60, 1.5)
    out_dir, ref_dir = str(tmp_path / "out"), str(tmp_path / "ref")
    os.makedirs(out_dir)
    program_batch(inputs, ref_dir)
    items = [(p, os.path.join(out_dir, os.path.basename(p))) for p in inputs]
    killed = {}
    # The command's own cluster, of three worker processes.
    with corpus._embedded_cluster(3) as cluster, Client(cluster) as client:
        pids = client.run(os.getpid)

        def on_done(input, status):
            if killed or status != "rendered":
                return
            # The worker with the most files still to do.
            busy = max(client.processing().items(), key=lambda kv: len(kv[1]))
            killed.update(address=busy[0], pid=pids[busy[0]], pending=len(busy[1]))
            os.kill(killed["pid"], signal.SIGKILL)

        outcome = corpus.run(client, items, out_dir, on_done=on_done)
    print(f"killed worker {killed} after the first file; {outcome.rendered} rendered")
    assert killed["pending"] > 0, "the killed worker had nothing left to do: the test proved nothing"
    with pytest.raises(ProcessLookupError):
        os.kill(killed["pid"], 0)
    assert (outcome.rendered, outcome.failed) == (60, [])
    names = [os.path.basename(p) for p in inputs]
    assert same_files(out_dir, ref_dir, names) is None
    assert sorted(r["output"] for r in manifest_lines(out_dir)) == names
    assert sorted(os.listdir(out_dir)) == sorted(names + [corpus.MANIFEST_NAME])


class KillerFile:
    """A worker plugin: the worker that starts rendering the file of key
    suffix dies on the spot, as it would if the file crashed the render."""

    name = "wirevoice-killer-file"

    def __init__(self, suffix):
        self.suffix = suffix

    def setup(self, worker):
        pass

    def teardown(self, worker):
        pass

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).endswith(self.suffix):
            os._exit(1)


def test_a_file_that_kills_every_worker_fails_alone(tmp_path):
    from distributed import Client

    inputs = write_corpus(str(tmp_path / "in"), 10, 0.5)
    out_dir = str(tmp_path / "out")
    os.makedirs(out_dir)
    items = [(p, os.path.join(out_dir, os.path.basename(p))) for p in inputs]
    with corpus._embedded_cluster(3) as cluster, Client(cluster) as client:
        client.register_worker_plugin(KillerFile("-4"))  # the fifth file's task
        outcome = corpus.run(client, items, out_dir)
    assert outcome.rendered == 9
    assert [input for input, _ in outcome.failed] == [inputs[4]]
    assert "stopped every worker that ran it" in outcome.failed[0][1]
    assert sorted(os.listdir(out_dir)) == sorted([os.path.basename(p) for p in inputs if p != inputs[4]] +
                                                 [corpus.MANIFEST_NAME])


def test_bad_files_fail_alone_and_a_second_run_resumes(tmp_path):
    in_dir, out_dir, ref_dir = str(tmp_path / "in"), str(tmp_path / "out"), str(tmp_path / "ref")
    good = write_corpus(in_dir, 8, 0.5)
    with open(os.path.join(in_dir, "corrupt.wav"), "wb") as f:
        f.write(b"RIFF\x24\x00\x00\x00WAVEfmt " + b"\x07" * 40)
    import numpy as np
    import soundfile
    soundfile.write(os.path.join(in_dir, "six.wav"), np.zeros((500, 6), np.float32), 44100)
    program_batch(good, ref_dir, "--float")
    names = sorted(os.path.basename(p) for p in good)

    first = run_command("--workers", "2", "--float", "--out-dir", out_dir, in_dir)
    assert first.returncode == 1, first.stderr
    assert "failed: " + os.path.join(in_dir, "corrupt.wav") + ": " in first.stderr
    assert "six.wav has 6 channels; wirevoice takes mono and stereo files only" in first.stderr
    assert "8 rendered, 0 already done, 2 failed, of 10 files" in first.stderr
    assert same_files(out_dir, ref_dir, names) is None
    assert sorted(os.listdir(out_dir)) == names + [corpus.MANIFEST_NAME]

    # Again: the done files are skipped; a damaged output and a changed input are rendered anew.
    with open(os.path.join(out_dir, names[0]), "r+b") as f:
        f.seek(100)
        f.write(b"\x00\x01")
    os.utime(good[1], ns=(1, 1))
    again = run_command("--workers", "2", "--float", "--out-dir", out_dir, in_dir)
    assert "2 rendered, 6 already done, 2 failed" in again.stderr, again.stderr
    assert same_files(out_dir, ref_dir, names) is None

    forced = run_command("--workers", "2", "--float", "--force", "--quiet", "--out-dir", out_dir, *good)
    assert forced.returncode == 0 and forced.stderr == ""
    assert len(manifest_lines(out_dir)) == 8 + 2 + 8


def test_ctrl_c_leaves_no_partial_file_and_the_rerun_completes(tmp_path):
    inputs = write_corpus(str(tmp_path / "in"), 40, 4.0)
    out_dir, ref_dir = str(tmp_path / "out"), str(tmp_path / "ref")
    program_batch(inputs, ref_dir)
    names = [os.path.basename(p) for p in inputs]
    # Blocks of one frame make each file take a while, without changing its bits.
    run = subprocess.Popen([*COMMAND, "--workers", "2", "--block", "1", "--out-dir", out_dir, *inputs],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while len(manifest_lines(out_dir)) < 2 and run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=60)
    if run.returncode == 0:
        pytest.skip("the run ended before Ctrl-C could stop it (a very fast machine)")
    assert run.returncode == 130, err
    assert "interrupted" in err
    done = [r["output"] for r in manifest_lines(out_dir)]
    present = sorted(n for n in os.listdir(out_dir) if n != corpus.MANIFEST_NAME)
    print(f"interrupted with {len(done)} files in the manifest, {len(present)} outputs present")
    assert 2 <= len(done) < len(names)
    assert set(done) <= set(present)
    # Every file under a final name is complete: no temporary file, no partial output.
    assert all(n in names for n in present), present
    assert same_files(out_dir, ref_dir, present) is None

    rerun = run_command("--workers", "2", "--out-dir", out_dir, *inputs)
    assert rerun.returncode == 0, rerun.stderr
    assert f"{len(done)} already done" in rerun.stderr
    assert same_files(out_dir, ref_dir, names) is None


def test_the_embedded_cluster_takes_no_fixed_port(tmp_path):
    # Dask's HTTP server defaults to port 8787: a second corpus run, or any
    # program there, must neither stop this one nor make it say anything.
    import socket

    inputs = write_corpus(str(tmp_path / "in"), 2, 0.2)
    out_dir, ref_dir = str(tmp_path / "out"), str(tmp_path / "ref")
    program_batch(inputs, ref_dir)
    with socket.socket() as holder:
        try:
            holder.bind(("127.0.0.1", 8787))
        except OSError:
            pass  # something holds it already, which serves as well
        else:
            holder.listen()
        run = run_command("--workers", "1", "--quiet", "--out-dir", out_dir, *inputs)
    assert (run.returncode, run.stderr) == (0, "")
    assert same_files(out_dir, ref_dir, [os.path.basename(p) for p in inputs]) is None


@pytest.mark.parametrize("args, words", [
    (["in.wav"], "the following arguments are required: --out-dir"),
    (["--out-dir", "out"], "the following arguments are required: IN"),
    (["--block", "0", "--out-dir", "out", "in.wav"], "--block must be 1 to 1048576"),
    (["--workers", "0", "--out-dir", "out", "in.wav"], "--workers must be 1 or more"),
    (["--format", "nonsense", "--out-dir", "out", "in.wav"], "--format nonsense is no format"),
    (["--scheduler", "tcp://127.0.0.1:1", "--out-dir", "out", "/in.wav"], "out is a relative path"),
    (["--scheduler", "tcp://127.0.0.1:1", "--out-dir", "/out", "in.wav"], "in.wav is a relative path"),
    (["--scheduler", "127.0.0.1:1", "--out-dir", "/out", "/in.wav"], "takes tcp://HOST:PORT or tls://"),
    (["--scheduler", "tls://127.0.0.1:1", "--out-dir", "/out", "/in.wav"], "needs --tls-ca, --tls-cert"),
    (["--tls-ca", "ca.pem", "--out-dir", "out", "in.wav"], "go with a tls:// --scheduler"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2", "--out-dir", "/out", "/in.wav"], "--workers is for"),
])
def test_a_wrong_command_line_exits_2_and_says_why(tmp_path, args, words):
    os.chdir(tmp_path)
    with open("in.wav", "wb"):
        pass
    run = run_command(*args, timeout=30)
    assert run.returncode == 2 and words in run.stderr, run.stderr
    assert not os.path.exists("out")
