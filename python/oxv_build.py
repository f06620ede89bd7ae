"""The build backend of the package oxv (PEP 517), for pip.

The project's CMake builds the module oxv._oxv (option OXV_PYTHON) for the
interpreter that runs this backend, and the wheel is the build tree's
python/oxv/: the module beside the pure-Python parts. The build tree is
python/build/<tag>/ unless pip's --config-settings names one with
build-dir=DIR (one already configured with OXV_PYTHON=ON and this
interpreter's version, which it then reuses).
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import sysconfig
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)


def _version():
    with open(os.path.join(PROJECT, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        return re.search(r"project\(\s*oxvex\s+VERSION\s+([0-9.]+)", cmake_lists.read()).group(1)


def _tag():
    """The wheel's (python, abi, platform) tags for this interpreter."""
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = python + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
    abi += "d" if hasattr(sys, "gettotalrefcount") else ""
    return python, abi, sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _build(build_dir):
    """Builds the module; the package's directory in the build tree."""
    subprocess.run(["cmake", "-S", PROJECT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DOXV_PYTHON=ON",
                    "-DOXVEX_TESTS=OFF", f"-DPYTHON_EXECUTABLE={sys.executable}"], check=True,
                   stdout=sys.stderr)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    subprocess.run(["cmake", "--build", build_dir, "--target", "_oxv", "-j", jobs], check=True, stdout=sys.stderr)
    return os.path.join(build_dir, "python", "oxv")


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _metadata(version):
    return (f"Metadata-Version: 2.1\nName: oxv\nVersion: {version}\n"
            "Summary: Read archives in the OXV format: list, test and extract their entries\n"
            "Requires-Python: >=3.9\n")


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    python, abi, platform = _tag()
    build_dir = (config_settings or {}).get("build-dir") or os.path.join(HERE, "build", f"{python}-{abi}-{platform}")
    package = _build(os.path.abspath(build_dir))
    version = _version()
    dist_info = f"oxv-{version}.dist-info"
    files = {}
    for name in sorted(os.listdir(package)):
        if name.endswith((".py", ".pyi", ".so")) or name == "py.typed":
            with open(os.path.join(package, name), "rb") as source:
                files[f"oxv/{name}"] = source.read()
    files[f"{dist_info}/METADATA"] = _metadata(version).encode()
    # fsspec finds the protocol oxv (oxv.fs) through this entry point.
    files[f"{dist_info}/entry_points.txt"] = b"[fsspec.specs]\noxv = oxv.fs:OXVFileSystem\n"
    files[f"{dist_info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: oxv_build\nRoot-Is-Purelib: false\n"
                                   f"Tag: {python}-{abi}-{platform}\n").encode()
    record = [_record_line(name, data) for name, data in files.items()] + [f"{dist_info}/RECORD,,"]
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel_name = f"oxv-{version}-{python}-{abi}-{platform}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            wheel.writestr(name, data)
    return wheel_name
