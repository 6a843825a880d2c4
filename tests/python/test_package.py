# The Python edition as users get it: the Debian package python3-wirevoice
# (lintian clean, unpacked into a scratch folder and imported from there) and
# `cmake --install --component python`; each must give the build's bits.
import glob
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import PROGRAM, varied

BUILD = os.environ.get("WIREVOICE_BUILD_DIR", "")

pytestmark = pytest.mark.skipif(not BUILD, reason="WIREVOICE_BUILD_DIR names no build tree (run by ctest)")

CHECK = """
import sys, numpy as np, wirevoice
assert wirevoice.__file__.startswith(sys.argv[1]), wirevoice.__file__
x = np.fromfile(sys.argv[2], dtype=np.float32).reshape(-1, 2)
wirevoice.process(x, 44100).tofile(sys.argv[3])
wirevoice.render_file(sys.argv[4], sys.argv[5])
print(wirevoice.__version__)
"""


def check_installed(site, folder, env=None, python=sys.executable):
    """Imports the installed package from site (with python) and compares its bits with the build's."""
    import soundfile
    import wirevoice
    x = varied(20000, 44100, folder)
    raw, out = os.path.join(folder, "x.f32"), os.path.join(folder, "y.f32")
    x.tofile(raw)
    src, rendered, expected = (os.path.join(folder, n) for n in ("in.wav", "installed.wav", "program.wav"))
    soundfile.write(src, x, 44100, subtype="PCM_24")
    subprocess.run([PROGRAM, "render", "--quiet", src, expected], check=True, timeout=60)
    run = subprocess.run([python, "-I", "-c", f"import sys; sys.path.insert(0, {site!r})\n" + CHECK,
                          site, raw, out, src, rendered], capture_output=True, text=True, timeout=60, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == wirevoice.__version__
    assert np.array_equal(np.fromfile(out, dtype=np.uint32), wirevoice.process(x, 44100).view(np.uint32).ravel())
    with open(rendered, "rb") as a, open(expected, "rb") as b:
        assert a.read() == b.read()


def test_the_debian_package_is_clean_and_imports_from_where_it_is_unpacked(tmp_path):
    subprocess.run(["cmake", "--build", BUILD, "--target", "deb"], check=True, timeout=600,
                   stdout=subprocess.DEVNULL)
    debs = glob.glob(os.path.join(BUILD, "python3-wirevoice_*_*.deb"))
    assert len(debs) == 1, debs
    lint = tmp_path / "lintian"
    lint.mkdir()
    report = subprocess.run(["lintian", debs[0]], capture_output=True, text=True, timeout=300,
                            env={**os.environ, "TMPDIR": str(lint)})
    assert not [l for l in report.stdout.splitlines() if l[:3] in ("E: ", "W: ")], report.stdout
    fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Depends", "Recommends"], capture_output=True,
                            text=True, check=True).stdout
    assert "python3-numpy" in fields and "python3 (>= 3." in fields
    assert "Recommends: python3-distributed, python3-soundfile" in fields

    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", debs[0], str(root)], check=True, timeout=60)
    site = str(root / "usr/lib/python3/dist-packages")
    check_installed(site, str(tmp_path))
    corpus = subprocess.run([str(root / "usr/bin/wirevoice-corpus"), "--help"], capture_output=True, text=True,
                            timeout=60, env={**os.environ, "PYTHONPATH": site})
    assert corpus.returncode == 0 and "--scheduler" in corpus.stdout, corpus.stderr


def test_cmake_install_of_the_python_component(tmp_path):
    dest = tmp_path / "dest"
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", "/opt/wv"], check=True,
                   timeout=120, stdout=subprocess.DEVNULL, env={**os.environ, "DESTDIR": str(dest)})
    inits = glob.glob(str(dest / "**/wirevoice/__init__.py"), recursive=True)
    assert len(inits) == 1, inits
    check_installed(os.path.dirname(os.path.dirname(inits[0])), str(tmp_path))
    assert (dest / "opt/wv/bin/wirevoice-corpus").is_file()


def test_pip_builds_it_into_a_venv_offline(tmp_path):
    source = os.environ.get("WIREVOICE_SOURCE_DIR")
    venv = tmp_path / "venv"
    # Debian's numpy, setuptools and pybind11 serve the venv: no index is needed.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    pip = subprocess.run([str(venv / "bin/pip"), "install", "--no-build-isolation", "--no-index", source],
                         capture_output=True, text=True, timeout=900, cwd=tmp_path)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    python = str(venv / "bin/python")
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                          capture_output=True, text=True, check=True).stdout.strip()
    check_installed(site, str(tmp_path), python=python)
    corpus = subprocess.run([str(venv / "bin/wirevoice-corpus"), "--help"], capture_output=True, text=True,
                            timeout=60)
    assert corpus.returncode == 0 and "--scheduler" in corpus.stdout, corpus.stderr
