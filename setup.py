# pip's way into the project's CMake build: the module and the plug-in it runs
# are built by CMake (the same flags as every build) and copied into the wheel.
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(Wirevoice VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython3_EXECUTABLE={sys.executable}", "-DWIREVOICE_PYTHON=ON",
                     "-DWIREVOICE_TESTS=OFF", "-DWIREVOICE_BENCH=OFF", "-DWIREVOICE_LV2=OFF"]
        try:  # pybind11 from pip, when the build has it; else the system's CMake package
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", build, "--target", "wirevoice_python_package", "--parallel", jobs],
                       check=True)
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        built = os.path.join(build, "python", "wirevoice")
        for name in os.listdir(built):
            if name.endswith(".so"):
                shutil.copy2(os.path.join(built, name), target)


setup(
    version=project_version(),
    packages=["wirevoice"],
    package_dir={"": "python"},
    package_data={"wirevoice": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("wirevoice._wirevoice", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of the CMake build trees (build*/ is theirs, and ignored).
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
