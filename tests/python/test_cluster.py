# The corpus command on a real cluster: a dask-scheduler and two dask-worker
# processes on free ports of 127.0.0.1, started here and stopped after, over
# plain TCP and over TLS with certificates made for the test.
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import program_batch, same_files, write_corpus
from test_corpus import manifest_lines, run_command


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dask_command(name):
    # The commands of the interpreter under test (Debian's are /usr/bin's).
    beside = os.path.join(os.path.dirname(sys.executable), name)
    return beside if os.path.exists(beside) else shutil.which(name)


def make_certificates(folder):
    """A certificate authority and one certificate for 127.0.0.1 that the
    scheduler, the workers and the client all present."""
    if not shutil.which("openssl"):
        pytest.skip("openssl is missing: no certificates for the TLS cluster")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60, cwd=folder)

    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=wirevoice test authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.csr",
            "-subj", "/CN=127.0.0.1")
    openssl("x509", "-req", "-in", "cert.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "cert.pem", "-days", "2", "-extfile", "san.ext")
    return [os.path.join(folder, n) for n in ("ca.pem", "cert.pem", "key.pem")]


@pytest.fixture(params=["tcp", "tls"])
def cluster(request, tmp_path):
    """(address, the command's TLS options) of a running cluster."""
    scheduler_cmd, worker_cmd = dask_command("dask-scheduler"), dask_command("dask-worker")
    if not scheduler_cmd or not worker_cmd:
        pytest.skip("dask-scheduler and dask-worker are missing (python3-distributed)")
    protocol = request.param
    tls_args, options, security = [], [], None
    if protocol == "tls":
        ca, cert, key = make_certificates(str(tmp_path))
        tls_args = ["--tls-ca-file", ca, "--tls-cert", cert, "--tls-key", key]
        options = ["--tls-ca", ca, "--tls-cert", cert, "--tls-key", key]
        from distributed.security import Security
        security = Security(tls_ca_file=ca, tls_client_cert=cert, tls_client_key=key, require_encryption=True)
    port = free_port()
    address = f"{protocol}://127.0.0.1:{port}"
    logs = open(tmp_path / "cluster.log", "w")
    procs = [subprocess.Popen([scheduler_cmd, "--protocol", protocol, "--host", "127.0.0.1", "--port", str(port),
                               "--no-dashboard", *tls_args],
                              stdout=logs, stderr=subprocess.STDOUT, start_new_session=True)]
    for _ in range(2):
        procs.append(subprocess.Popen(
            [worker_cmd, address, "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard",
             "--local-directory", str(tmp_path / "workers"), *tls_args],
            stdout=logs, stderr=subprocess.STDOUT, start_new_session=True))
    try:
        from distributed import Client
        deadline = time.monotonic() + 60
        with Client(address, timeout=60, security=security) as client:
            while len(client.scheduler_info()["workers"]) < 2:
                assert time.monotonic() < deadline, "the two workers did not join the scheduler"
                assert all(p.poll() is None for p in procs), open(tmp_path / "cluster.log").read()
                time.sleep(0.1)
        yield address, options
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(procs):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(timeout=20)
        logs.close()


def test_an_existing_cluster_renders_the_corpus(tmp_path, cluster):
    in_dir = tmp_path / "in"
    inputs = write_corpus(str(in_dir / "a"), 6, 0.5) + write_corpus(str(in_dir / "b" / "c"), 6, 0.5, seed=1)
    out_dir, ref_dir = str(tmp_path / "out"), str(tmp_path / "ref")
    program_batch([str(in_dir)], ref_dir, "--recursive", "--format", "flac")
    names = sorted(os.path.relpath(p, in_dir)[:-4] + ".flac" for p in inputs)

    address, options = cluster
    run = run_command("--scheduler", address, *options, "--recursive", "--format", "flac", "--out-dir", out_dir,
                      str(in_dir))
    assert run.returncode == 0, run.stderr
    assert "12 rendered, 0 already done, 0 failed, of 12 files" in run.stderr
    assert same_files(out_dir, ref_dir, names) is None
    assert sorted(r["output"] for r in manifest_lines(out_dir)) == names

    again = run_command("--scheduler", address, *options, "--recursive", "--format", "flac", "--out-dir", out_dir,
                        str(in_dir))
    assert again.returncode == 0 and "0 rendered, 12 already done" in again.stderr, again.stderr


def test_an_unreachable_scheduler_is_a_failure(tmp_path):
    inputs = write_corpus(str(tmp_path / "in"), 1, 0.1)
    os.environ["DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT"] = "3s"  # Dask's own setting, read by the command
    try:
        run = run_command("--scheduler", f"tcp://127.0.0.1:{free_port()}", "--out-dir", str(tmp_path / "out"),
                          *inputs, timeout=90)
    finally:
        del os.environ["DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT"]
    assert run.returncode == 1 and "cannot reach the scheduler" in run.stderr, run.stderr
