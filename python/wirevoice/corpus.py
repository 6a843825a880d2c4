"""wirevoice-corpus: a whole corpus through Wirevoice on a Dask cluster.

    python3 -m wirevoice.corpus [options] --out-dir DIR IN...

Every file is one task, rendered on a worker by wirevoice.render_file (the
program's own render, so each output is byte for byte `wirevoice render`'s)
and written atomically. DIR/wirevoice-manifest.jsonl records each file as it
completes; the same command run again renders only what is missing or
changed. Without --scheduler the command runs its own cluster on this
machine; with one, the workers read IN and write DIR themselves, so both must
be absolute paths on storage every worker and this machine share.
"""
import argparse
import glob
import hashlib
import json
import os
import signal
import sys
import time

from ._wirevoice import RenderError, __version__, _planned_outputs, render_file

MANIFEST_NAME = "wirevoice-manifest.jsonl"

_DESCRIPTION = """\
Renders every IN (a folder: every audio file in it) into DIR under its own
name, as `wirevoice render --out-dir DIR IN...` does, each file a task on a
Dask cluster: without --scheduler one of this machine's own (one worker
process per core, listening on 127.0.0.1 only); with --scheduler an existing
one (dask-scheduler and dask-worker), whose workers must reach IN and DIR
under the same absolute paths (shared storage). Files already rendered, as
DIR/wirevoice-manifest.jsonl records them, are skipped unless --force.
A plain tcp:// scheduler runs code for anyone who reaches its port: keep it
on a private network, or use tls:// with --tls-ca, --tls-cert, --tls-key.
Exits 0 when every file was rendered, 1 when any failed (each is listed),
2 for a wrong command line, 130 when interrupted."""


class UsageError(Exception):
    """A wrong command line: exit status 2."""


def _parser():
    p = argparse.ArgumentParser(prog="wirevoice-corpus", description=_DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("inputs", nargs="+", metavar="IN", help="audio files and folders")
    p.add_argument("--out-dir", required=True, metavar="DIR", help="where the outputs go (made if missing)")
    p.add_argument("--recursive", action="store_true", help="the subfolders of a folder too, their structure kept")
    p.add_argument("--format", metavar="EXT", help="every output's format by extension, its name then ending in .EXT")
    p.add_argument("--float", action="store_true", help="write 32-bit float samples")
    p.add_argument("--block", type=int, default=512, metavar="N", help="frames per processing call, 1 to 1048576")
    p.add_argument("--force", action="store_true", help="render every file, even those already done")
    p.add_argument("--quiet", action="store_true", help="no progress bar, notes or summary")
    p.add_argument("--workers", type=int, metavar="N",
                   help="worker processes of the embedded cluster (default: one per core)")
    p.add_argument("--scheduler", metavar="ADDRESS", help="an existing cluster: tcp://HOST:PORT or tls://HOST:PORT")
    p.add_argument("--tls-ca", metavar="FILE", help="with a tls:// scheduler: the certificate authority")
    p.add_argument("--tls-cert", metavar="FILE", help="with a tls:// scheduler: this client's certificate")
    p.add_argument("--tls-key", metavar="FILE", help="with a tls:// scheduler: this client's private key")
    return p


def _check_options(o):
    if not 1 <= o.block <= 1 << 20:
        raise UsageError(f"--block must be 1 to 1048576 frames, not {o.block}")
    tls = [o.tls_ca, o.tls_cert, o.tls_key]
    if o.scheduler is None:
        if any(tls):
            raise UsageError("--tls-ca, --tls-cert and --tls-key go with a tls:// --scheduler")
        if o.workers is not None and o.workers < 1:
            raise UsageError(f"--workers must be 1 or more, not {o.workers}")
        return
    if o.workers is not None:
        raise UsageError("--workers is for the embedded cluster; an existing one has its own workers")
    scheme = o.scheduler.split("://", 1)[0] if "://" in o.scheduler else ""
    if scheme not in ("tcp", "tls"):
        raise UsageError(f"--scheduler takes tcp://HOST:PORT or tls://HOST:PORT, not {o.scheduler}")
    if scheme == "tls" and not all(tls):
        raise UsageError("a tls:// scheduler needs --tls-ca, --tls-cert and --tls-key")
    if scheme == "tcp" and any(tls):
        raise UsageError("--tls-ca, --tls-cert and --tls-key go with a tls:// scheduler, not tcp://")
    # The workers resolve the paths, in folders of their own.
    for path in [o.out_dir] + o.inputs:
        if not os.path.isabs(path):
            raise UsageError(f"{path} is a relative path; with --scheduler the workers need absolute paths "
                             "on storage they share with this machine")


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def render_task(input, output, fmt, float32, block, expected_sha):
    """One file, on a worker: skipped when its output is there with the
    expected hash, else rendered; returns what the manifest records."""
    if expected_sha is not None and os.path.isfile(output):
        if _sha256(output) == expected_sha:
            return None
    folder = os.path.dirname(output)
    if folder:
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as e:
            raise RenderError(f"cannot make the folder {folder}: {e.strerror}") from None
    result = render_file(input, output, format=fmt, float32=float32, block=block)
    return {"frames": result.frames, "rate": result.sample_rate, "sha256": _sha256(output),
            "note": result.note, "clipped_samples": result.clipped_samples}


def _input_stamp(path):
    st = os.stat(path)
    return {"input_bytes": st.st_size, "input_mtime_ns": st.st_mtime_ns}


class Manifest:
    """DIR/wirevoice-manifest.jsonl: one JSON record a line, appended as
    files complete; for an output, its last record holds."""

    def __init__(self, out_dir):
        self.path = os.path.join(out_dir, MANIFEST_NAME)
        self.records = {}
        try:
            with open(self.path, encoding="utf-8") as f:
                for line in f:
                    try:
                        record = json.loads(line)
                        self.records[record["output"]] = record
                    except (ValueError, KeyError, TypeError):
                        pass  # a line cut short when a run was killed
        except FileNotFoundError:
            pass
        self._fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
        # A line cut short by a killed run must not swallow the next one.
        if os.fstat(self._fd).st_size > 0:
            with open(self.path, "rb") as f:
                f.seek(-1, os.SEEK_END)
                if f.read(1) != b"\n":
                    os.write(self._fd, b"\n")

    def expected_sha(self, relative_output, input, stamp):
        r = self.records.get(relative_output)
        if r is None or r.get("input") != input or r.get("version") != __version__:
            return None
        if any(r.get(k) != v for k, v in stamp.items()):
            return None
        return r.get("sha256")

    def append(self, record):
        line = json.dumps(record, sort_keys=True) + "\n"
        os.write(self._fd, line.encode("utf-8"))  # one write: whole lines, even when killed
        self.records[record["output"]] = record

    def close(self):
        os.close(self._fd)


class _Bar:
    """Files done, files per second and the time left, on a terminal."""

    def __init__(self, total, wanted):
        self.total, self.start, self.shown = total, time.monotonic(), False
        self.enabled = wanted and sys.stderr.isatty()

    def draw(self, done, final=False):
        if not self.enabled:
            return
        elapsed = time.monotonic() - self.start
        if elapsed < 1.0 and not self.shown and not final:
            return
        rate = done / elapsed if elapsed > 0 else 0.0
        width = 30
        filled = int(width * done / self.total) if self.total else width
        line = f"\rwirevoice-corpus: [{'#' * filled}{'.' * (width - filled)}] {done}/{self.total} files"
        line += f", {rate:.1f} files/s"
        if not final and rate > 0:
            left = (self.total - done) / rate
            line += f", {int(left) // 60}:{int(left) % 60:02d} left"
        sys.stderr.write(line + "   ")
        sys.stderr.flush()
        self.shown = True

    def finish(self, done):
        if self.shown:
            self.draw(done, final=True)
            sys.stderr.write("\n")


class Outcome:
    def __init__(self):
        self.rendered, self.skipped, self.failed, self.notes = 0, 0, [], []
        self.interrupted = False


def _failure_reason(exc):
    """Why a file failed, from the exception its task ended in."""
    from distributed import KilledWorker
    if isinstance(exc, KilledWorker):
        return "it stopped every worker that ran it (the workers died), so Dask gave up on it"
    return str(exc) or type(exc).__name__


def run(client, items, out_dir, *, fmt=None, float32=False, block=512, force=False, quiet=True,
        on_done=None):
    """Renders items [(input, output)] on the cluster of client, appending to
    out_dir's manifest; on_done(input, status) is called for each finished
    file. Returns an Outcome; KeyboardInterrupt leaves the manifest holding
    what completed and propagates."""
    from distributed import as_completed

    manifest = Manifest(out_dir)
    outcome = Outcome()
    stamps = {}
    bar = _Bar(len(items), not quiet)
    try:
        todo = []
        for input, output in items:
            relative = os.path.relpath(output, out_dir)
            try:
                stamps[input] = _input_stamp(input)
            except OSError as e:
                outcome.failed.append((input, f"cannot read {input}: {e.strerror}"))
                continue
            expected = None if force else manifest.expected_sha(relative, input, stamps[input])
            todo.append((input, output, relative, expected, len(todo)))
        # Keys of their own: the same file in two runs is two tasks.
        run_id = os.urandom(6).hex()

        def submit(entries, tag):
            fs = client.map(render_task, [t[0] for t in entries], [t[1] for t in entries], [fmt] * len(entries),
                            [float32] * len(entries), [block] * len(entries), [t[3] for t in entries],
                            key=[f"wirevoice-render-{run_id}-{tag}{t[4]}" for t in entries], pure=False)
            futures.update({f: t for f, t in zip(fs, entries)})
            submitted.extend(fs)
            return fs

        futures, submitted = {}, []
        done = len(outcome.failed)
        handled = set()
        suspects = []

        def take(f, result, retried=False):
            """The file of a finished future: recorded, or its failure kept."""
            input, output, relative = futures[f][:3]
            handled.add(f)
            if f.status == "error":
                from distributed import KilledWorker
                if isinstance(result[1], KilledWorker) and not retried:
                    # Dask blames every file a dying worker held, not only
                    # the one it was rendering: each is tried again alone.
                    suspects.append(futures[f])
                    return input, None
                outcome.failed.append((input, _failure_reason(result[1])))
                return input, "failed"
            if result is None:
                outcome.skipped += 1
                return input, "skipped"
            record = {"input": input, "output": relative, "frames": result["frames"], "rate": result["rate"],
                      "sha256": result["sha256"], "version": __version__}
            record.update(stamps[input])
            manifest.append(record)
            outcome.rendered += 1
            if result["note"]:
                outcome.notes.append(f"{output}: {result['note']}")
            if result["clipped_samples"]:
                outcome.notes.append(f"{output}: {result['clipped_samples']} samples were beyond full scale "
                                     "and were clipped")
            return input, "rendered"

        def finished(input, status):
            nonlocal done
            done += 1
            bar.draw(done)
            if on_done:
                on_done(input, status)

        try:
            # Results are fetched as they come, not asked for one by one.
            for f, result in as_completed(submit(todo, ""), with_results=True, raise_errors=False):
                input, status = take(f, result)
                if status:
                    finished(input, status)
            for entry in suspects:
                for f, result in as_completed(submit([entry], "alone-"), with_results=True, raise_errors=False):
                    finished(*take(f, result, retried=True))
        except KeyboardInterrupt:
            bar.finish(done)
            client.cancel([f for f in submitted if f.status != "finished"])
            # Files finished meanwhile are recorded too, so the next run skips them.
            for f in submitted:
                if f not in handled and f.status == "finished":
                    take(f, f.result(timeout=5))
            raise
        bar.finish(done)
        # Every task has ended: what is left beside the outputs came from
        # workers that died while writing.
        _remove_leftovers(items)
    finally:
        manifest.close()
    return outcome


def _remove_leftovers(items):
    """The hidden temporary files of renders that a stopped worker left."""
    for _, output in items:
        folder, name = os.path.split(output)
        for leftover in glob.glob(os.path.join(glob.escape(folder or "."), f".{glob.escape(name)}.wirevoice-??????")):
            try:
                os.unlink(leftover)
            except OSError:
                pass


def _embedded_cluster(workers):
    import logging

    from distributed import LocalCluster
    if workers is None:
        workers = len(os.sched_getaffinity(0))
    import dask
    # One single-threaded process per core, reachable from this machine only,
    # and no dashboard (Debian packages no bokeh for it). The scheduler
    # still serves its health and metrics routes over HTTP whatever it is
    # told: on a free port of the loopback, not on 8787, which a second
    # embedded cluster (or anything else) may hold, and where Dask would
    # say so on standard error and move elsewhere. The command reports
    # every outcome itself, and Dask's own logs would only add the noise of
    # workers that outlive the scheduler by a heartbeat. Every file is handed
    # out at once: a worker that waited for its next task after each file
    # would idle a round trip each time (a quarter of the time at one worker).
    with dask.config.set({"distributed.scheduler.worker-saturation": float("inf")}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                            dashboard_address="127.0.0.1:0", silence_logs=logging.CRITICAL)


def _ignore_interrupts():
    signal.signal(signal.SIGINT, signal.SIG_IGN)


class _Embedded:
    """The embedded cluster and its worker processes. Ctrl-C at a terminal
    reaches them too; they leave it to this process, which stops them."""

    def __init__(self, workers):
        from distributed import Client
        self.cluster = _embedded_cluster(workers)
        self.client = Client(self.cluster)
        self.pids = list(self.client.run(os.getpid).values())
        self.client.run(_ignore_interrupts)

    def stop_now(self):
        """Stops every worker where it is: a render cut short leaves only
        its temporary file, which the caller removes."""
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _client(o, files):
    from distributed import Client
    if o.scheduler is None:
        # No more workers than files: each costs its start-up.
        workers = o.workers if o.workers is not None else len(os.sched_getaffinity(0))
        embedded = _Embedded(min(workers, files))
        return embedded.client, embedded
    security = None
    if o.scheduler.startswith("tls://"):
        from distributed.security import Security
        security = Security(tls_ca_file=o.tls_ca, tls_client_cert=o.tls_cert, tls_client_key=o.tls_key,
                            require_encryption=True)
    import dask
    try:
        # Dask's own setting says how long to try (distributed.comm.timeouts.connect).
        timeout = dask.config.get("distributed.comm.timeouts.connect")
        return Client(o.scheduler, security=security, timeout=timeout), None
    except (OSError, TimeoutError) as e:
        raise RenderError(f"cannot reach the scheduler {o.scheduler}: {e}") from None


def _say(text):
    sys.stderr.write(f"wirevoice-corpus: {text}\n")


def main(argv=None):
    parser = _parser()
    o = parser.parse_args(argv)
    try:
        _check_options(o)
    except UsageError as e:
        parser.error(str(e))
    inputs = o.inputs if o.scheduler else [os.path.abspath(p) for p in o.inputs]
    out_dir = o.out_dir if o.scheduler else os.path.abspath(o.out_dir)
    try:
        items = _planned_outputs(inputs, out_dir, o.recursive, o.format)
    except ValueError as e:
        parser.error(str(e))
    except RenderError as e:
        _say(str(e))
        return 1
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as e:
        _say(f"cannot make the folder {out_dir}: {e.strerror}")
        return 1

    # SIGTERM stops the run as Ctrl-C does.
    def stop(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, stop)

    start = time.monotonic()
    client = cluster = None
    try:
        client, cluster = _client(o, len(items))
        outcome = run(client, items, out_dir, fmt=o.format, float32=o.float, block=o.block, force=o.force,
                      quiet=o.quiet)
    except KeyboardInterrupt:
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second Ctrl-C must not cut the clean-up short
        if cluster is not None:
            cluster.stop_now()
        _close(client, cluster)
        if cluster is not None:
            _remove_leftovers(items)
        _say("interrupted; the manifest holds the files that were completed, and running the same command "
             "again renders the rest")
        return 130
    except RenderError as e:
        _close(client, cluster)
        _say(str(e))
        return 1
    _close(client, cluster)

    if not o.quiet:
        for note in outcome.notes:
            _say(f"note: {note}")
    for input, reason in outcome.failed:
        _say(f"failed: {input}: {reason}")
    if not o.quiet or outcome.failed:
        elapsed = time.monotonic() - start
        _say(f"{outcome.rendered} rendered, {outcome.skipped} already done, {len(outcome.failed)} failed, "
             f"of {len(items)} files in {elapsed:.1f} s")
    return 1 if outcome.failed else 0


def _close(client, cluster):
    try:
        if client is not None:
            client.close(timeout=10)
        if cluster is not None:
            cluster.cluster.close(timeout=10)
    except Exception:  # a cluster being torn down may complain; the run's result stands
        pass


if __name__ == "__main__":
    # Run as the module wirevoice.corpus, not as __main__, so that the
    # workers find render_task by its name instead of receiving a copy.
    from wirevoice.corpus import main as _main
    sys.exit(_main())
