#!/usr/bin/env python3
"""Applies one plug-in to audio files through Audacity, headless, as a user
would: import, select all, apply, export as 32-bit float WAV.

    audacity_apply.py vst2|lv2 PLUGIN SCRATCH IN.wav OUT.wav [IN.wav OUT.wav ...]

PLUGIN is the VST 2 library or the LV2 bundle folder. Every file is applied in
one Audacity session, in the order given. SCRATCH is emptied and then holds
everything Audacity writes (home, settings, temporary files); it must not be a
folder that Audacity is started from elsewhere.

Exits 0 when every output was written, 1 when Audacity failed or took longer
than $WIREVOICE_AUDACITY_TIMEOUT seconds (default 60) for a start or a
command, or four times that for the whole run; 77 when Audacity, Xvfb or
xauth is not installed. Whatever happens, Audacity and Xvfb are stopped and
nothing is left in /tmp.
"""
import fcntl
import glob
import os
import secrets
import select
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
TIMEOUT = float(os.environ.get("WIREVOICE_AUDACITY_TIMEOUT", "60"))
MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"
LV2_URI = "urn:wirevoice:stereo"
# The scripting module's pipes have fixed names per user, in /tmp whatever
# TMPDIR says: only one Audacity of this user may script at a time.
PIPE_TO = "/tmp/audacity_script_pipe.to.%d" % os.getuid()
PIPE_FROM = "/tmp/audacity_script_pipe.from.%d" % os.getuid()


class Failure(Exception):
    pass


def log(message):
    print("audacity_apply: " + message, flush=True)


def remove_pipes():
    for pipe in (PIPE_TO, PIPE_FROM):
        try:
            os.unlink(pipe)
        except FileNotFoundError:
            pass


def lock_audacity(program):
    """One Audacity at a time: an exclusive lock on the program file itself,
    which leaves nothing behind (ctest's RESOURCE_LOCK covers one build; this
    covers several builds and hand-made runs of this script)."""
    fd = os.open(program, os.O_RDONLY | os.O_CLOEXEC)
    deadline = time.monotonic() + 3 * TIMEOUT
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise Failure("another Audacity run held the lock for too long")
            time.sleep(0.2)


def module_date_time():
    # What Audacity compares before it loads a module it was told to load.
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(MODULE).st_mtime))


def write_config(folders, script_module_on):
    """audacity.cfg: the scripting module on (1) or off (0), float WAV export,
    temporary files in the scratch folder, no splash screen."""
    config = os.path.join(folders["XDG_CONFIG_HOME"], "audacity", "audacity.cfg")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    with open(config, "w") as f:
        # With the version of settings and program written, Audacity takes the
        # file as its own and drops none of it as it does on a first start.
        f.write("PrefsVersion=1.1.1r1\n"
                "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
                "[GUI]\nShowSplashScreen=0\n"
                "[Directories]\nTempDir=%s\n"
                "[Module]\nmod-script-pipe=%d\n"
                "[ModulePath]\nmod-script-pipe=%s\n"
                "[ModuleDateTime]\nmod-script-pipe=%s\n"
                "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"
                % (folders["TMPDIR"], 1 if script_module_on else 0, MODULE, module_date_time()))
    return os.path.join(os.path.dirname(config), "pluginregistry.cfg")


def start_xvfb(scratch):
    """A private X display: the first free number from 90 on, a cookie of our
    own, ready once Xvfb writes its number to the pipe."""
    auth = os.path.join(scratch, "Xauthority")
    cookie = secrets.token_hex(16)
    open(auth, "w").close()
    for number in range(90, 190):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        subprocess.run(["xauth", "-q", "-f", auth, "add", ":%d" % number, ".", cookie], check=True)
        ready_read, ready_write = os.pipe()
        xvfb = subprocess.Popen(
            # -noreset: Audacity is started more than once, and a server that
            # resets when its last client leaves writes its number again,
            # failing for good once nobody reads it.
            ["Xvfb", ":%d" % number, "-auth", auth, "-nolisten", "tcp", "-noreset", "-screen",
             "0", "1280x800x24", "-displayfd", str(ready_write)],
            pass_fds=(ready_write,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(scratch, "xvfb.log"), "w"))
        os.close(ready_write)
        # Xvfb writes the number and the newline in two writes and dies if
        # the pipe is closed between them: read up to the newline.
        answer = b""
        deadline = time.monotonic() + 20
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([ready_read], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(ready_read, 64) if ready else b""
            if not chunk:
                break
            answer += chunk
        os.close(ready_read)
        if answer.strip() == str(number).encode():
            return xvfb, ":%d" % number, auth
        stop(xvfb)
    raise Failure("no X display could be started")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Audacity:
    def __init__(self, env, cwd, log_path):
        self.process = subprocess.Popen(
            ["audacity"], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=open(log_path, "a"), stderr=subprocess.STDOUT, start_new_session=True)
        self.to_pipe = None
        self.from_pipe = None
        self.pending = b""

    def alive(self):
        return self.process.poll() is None

    def check_alive(self, what):
        if not self.alive():
            raise Failure("Audacity ended (status %s) %s" % (self.process.returncode, what))

    def connect(self, temporary_folder):
        """Opens the scripting pipes once Audacity is ready for commands. Its
        pipe exists long before: a command sent that early is never answered.
        Its first project's unsaved file in the temporary folder comes when
        the main window is made, just before the application's loop starts."""
        deadline = time.monotonic() + TIMEOUT
        while not glob.glob(os.path.join(glob.escape(temporary_folder), "*.aup3unsaved")):
            self.check_alive("before it made its first project")
            if time.monotonic() > deadline:
                raise Failure("Audacity made no project in %g s" % TIMEOUT)
            time.sleep(0.05)
        time.sleep(0.5)
        while True:
            self.check_alive("before its scripting pipe opened")
            try:
                self.to_pipe = os.open(PIPE_TO, os.O_WRONLY | os.O_NONBLOCK)
                break
            except (FileNotFoundError, OSError):
                if time.monotonic() > deadline:
                    raise Failure("Audacity's scripting pipe did not open in %g s" % TIMEOUT)
                time.sleep(0.2)
        os.set_blocking(self.to_pipe, True)
        self.from_pipe = os.open(PIPE_FROM, os.O_RDONLY | os.O_NONBLOCK)
        self.command("Help: Command=Help")  # answered once commands are taken

    def command(self, text):
        """Sends one scripting command; returns its answer, or fails when
        Audacity reports a failure, ends, or does not answer in time."""
        os.write(self.to_pipe, (text + "\n").encode())
        deadline = time.monotonic() + TIMEOUT
        while b"\n\n" not in self.pending or b"BatchCommand finished:" not in self.pending:
            self.check_alive("during '%s'" % text)
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("no answer to '%s' in %g s" % (text, TIMEOUT))
            ready, _, _ = select.select([self.from_pipe], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self.from_pipe, 65536)
                if chunk:
                    self.pending += chunk
                else:
                    time.sleep(0.05)  # no writer yet
        answer, _, self.pending = self.pending.partition(b"\n\n")
        answer = answer.decode(errors="replace")
        if "BatchCommand finished: OK" not in answer:
            raise Failure("'%s' failed:\n%s" % (text, answer))
        return answer

    def close(self):
        for fd in (self.to_pipe, self.from_pipe):
            if fd is not None:
                os.close(fd)
        self.to_pipe = self.from_pipe = None
        if self.alive():
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        # the validation children it started, if any are left
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def screenshot(env, path):
    """What Audacity showed when it failed, for whoever reads the log."""
    if shutil.which("import"):
        subprocess.run(["import", "-window", "root", path], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        if os.path.exists(path):
            log("the screen then: %s" % path)


def disable_other_editions(registry, key):
    """Another Wirevoice that Audacity found in a system folder (an installed
    edition of the other kind) would take the same scripting command: it is
    switched off in the registry for the run. Returns the paths of those."""
    with open(registry, errors="replace") as f:
        sections = f.read().split("\n[")
    others = []
    for number, section in enumerate(sections):
        if "\nName=Wirevoice\n" in section and ("\nPath=" + key) not in section:
            others.append(section.split("\nPath=", 1)[-1].split("\n", 1)[0])
            sections[number] = section.replace("\nEnabled=1", "\nEnabled=0")
    if others:
        with open(registry, "w") as f:
            f.write("\n[".join(sections))
    return others


def registration(registry, key):
    """What pluginregistry.cfg says of the plug-in, its entries by name, or
    None while it is not there."""
    try:
        text = open(registry, errors="replace").read()
    except FileNotFoundError:
        return None
    for section in text.split("\n["):
        if ("\nPath=" + key) in section:
            return dict(line.split("=", 1) for line in section.splitlines() if "=" in line)
    return None


def run(kind, plugin, scratch, jobs):
    shutil.rmtree(scratch, ignore_errors=True)
    folders = {name: os.path.join(scratch, name.lower())
               for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "XDG_RUNTIME_DIR", "TMPDIR")}
    for folder in folders.values():
        os.makedirs(folder, mode=0o700)
    # Audacity adds a relative lv2/ folder of its working folder to LV2_PATH:
    # it runs in an empty one.
    cwd = os.path.join(scratch, "cwd")
    plugins = os.path.join(scratch, "plugins")
    os.makedirs(cwd)
    os.makedirs(plugins)
    env = {name: os.environ[name] for name in ("PATH", "LANG", "TZ") if name in os.environ}
    env.update(folders)
    env.update(NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
    # One kind per run: both editions are named Wirevoice and would register
    # the same scripting command.
    if kind == "vst2":
        installed = os.path.join(plugins, os.path.basename(plugin))
        os.symlink(os.path.abspath(plugin), installed)
        env["VST_PATH"] = plugins
        key = installed + ";"
    else:
        os.symlink(os.path.abspath(plugin), os.path.join(plugins, os.path.basename(plugin)))
        env["LV2_PATH"] = plugins
        key = LV2_URI
    audacity_log = os.path.join(scratch, "audacity.log")

    xvfb, display, auth = start_xvfb(scratch)
    env.update(DISPLAY=display, XAUTHORITY=auth)
    try:
        # First start, scripting off: Audacity validates new plug-ins in a
        # child process that loads the scripting module too and leaves the
        # main process's pipe dead. Stopped once the plug-in is registered.
        started = time.monotonic()
        registry = write_config(folders, script_module_on=False)
        audacity = Audacity(env, cwd, audacity_log)
        try:
            while not (entry := registration(registry, key)) or entry.get("Valid") != "1":
                if entry:
                    raise Failure("Audacity found %s invalid" % plugin)
                audacity.check_alive("before it registered the plug-in")
                if time.monotonic() - started > TIMEOUT:
                    raise Failure("Audacity did not register %s in %g s" % (plugin, TIMEOUT))
                time.sleep(0.2)
        finally:
            audacity.close()
        log("%s registered in %.1f s" % (kind, time.monotonic() - started))
        # What Audacity shows of it (its menus group other makers' effects by
        # vendor; a plug-in class it shows nowhere).
        log("listed as name '%s', vendor '%s', version '%s', type '%s', with a dialog: %s"
            % (entry.get("Name"), entry.get("Vendor"), entry.get("Version"),
               entry.get("EffectType"), "yes" if entry.get("EffectInteractive") == "1" else "no"))
        for other in disable_other_editions(registry, key):
            log("switched off for this run: another Wirevoice, %s" % other)
        # Its unsaved project would bring up the recovery dialog next time.
        shutil.rmtree(folders["TMPDIR"])
        os.makedirs(folders["TMPDIR"], mode=0o700)

        started = time.monotonic()
        write_config(folders, script_module_on=True)
        audacity = Audacity(env, cwd, audacity_log)
        try:
            audacity.connect(folders["TMPDIR"])
            for number, (source, target) in enumerate(jobs):
                if number:
                    audacity.command("SelectAll:")
                    audacity.command("RemoveTracks:")
                audacity.command('Import2: Filename="%s"' % os.path.abspath(source))
                audacity.command("SelectAll:")
                audacity.command("Wirevoice:")
                if os.path.exists(target):
                    os.unlink(target)
                audacity.command('Export2: Filename="%s" NumChannels=2' % os.path.abspath(target))
                if not os.path.exists(target):
                    raise Failure("Audacity wrote no %s" % target)
        except Failure:
            screenshot(env, os.path.join(scratch, "screen.png"))
            raise
        finally:
            audacity.close()
        log("%s applied to %d files in %.1f s" % (kind, len(jobs), time.monotonic() - started))
    finally:
        stop(xvfb)


def main(argv):
    if len(argv) < 6 or len(argv) % 2 or argv[1] not in ("vst2", "lv2"):
        print(__doc__, file=sys.stderr)
        return 2
    for program in ("audacity", "Xvfb", "xauth"):
        if not shutil.which(program):
            print("SKIP: %s is not installed (Debian: scripts/packages/audacity.txt)" % program)
            return SKIP
    if not os.path.exists(MODULE):
        print("SKIP: Audacity's scripting module %s is missing" % MODULE)
        return SKIP
    kind, plugin, scratch = argv[1], argv[2], os.path.abspath(argv[3])
    jobs = list(zip(argv[4::2], argv[5::2]))

    def too_long(*_):
        raise Failure("the whole run took longer than %g s" % (4 * TIMEOUT))
    signal.signal(signal.SIGALRM, too_long)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # through the clean-up below
    signal.alarm(int(4 * TIMEOUT))
    lock = lock_audacity(os.path.realpath(shutil.which("audacity")))
    try:
        remove_pipes()  # left by a run that was killed
        run(kind, plugin, scratch, jobs)
        return 0
    except Failure as failure:
        log("FAILED: %s" % failure)
        tail = os.path.join(scratch, "audacity.log")
        if os.path.exists(tail):
            lines = open(tail, errors="replace").read().splitlines()
            lines = [l for l in lines if l.strip() and "Gdk-CRITICAL" not in l]
            print("\n".join(lines[-20:]))
        return 1
    finally:
        remove_pipes()
        os.close(lock)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
