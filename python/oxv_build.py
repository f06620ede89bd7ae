"""The build backend of the package oxv (PEP 517), for pip and build.

The project's CMake builds the module oxv._oxv (option OXV_PYTHON) for the
interpreter that runs this backend, and the wheel is the build tree's
python/oxv/: the module beside the pure-Python parts. The build tree is
python/build/<tag>/ unless pip's --config-settings names one with
build-dir=DIR (one already configured with OXV_PYTHON=ON and this
interpreter's version, which it then reuses).

The sdist is the part of the project the module is built from, with this
directory's pyproject.toml at its top naming this backend in python/.
Every version is the project's own, read from the top CMakeLists.txt.

`python3 oxv_build.py metadata DIR` writes the package's .dist-info into
DIR, for a distribution that installs the module with CMake instead;
`python3 oxv_build.py version` prints the project's version, for the
release's scripts.
"""

import base64
import hashlib
import io
import os
import re
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(HERE)

# What of the project the sdist carries: what CMake builds the module from,
# the sample archive the package's tests read, and the texts.
SDIST_PARTS = ("CMakeLists.txt", "cmake", "include", "src", "tools", "python", "doc", "completion", "examples",
               "README.md", "LICENSE", "CHANGELOG.md")
SDIST_LEFT_OUT = ("build", "__pycache__", ".pytest_cache", ".mypy_cache")

CLASSIFIERS = (
    "Development Status :: 5 - Production/Stable",
    "Intended Audience :: Developers",
    "License :: Free To Use But Restricted",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C++",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: 3 :: Only",
    "Programming Language :: Python :: Implementation :: CPython",
    "Topic :: System :: Archiving :: Compression",
    "Typing :: Typed",
)


# The entry-point group in which fsspec looks up the file systems of other
# packages: the protocol oxv (oxv.fs) is found there.
FSSPEC_FILE_SYSTEMS = "fsspec.sp" "ecs"


def _read(name):
    with open(os.path.join(PROJECT, name), encoding="utf-8") as text:
        return text.read()


def _version():
    return re.search(r"project\(\s*oxvex\s+VERSION\s+([0-9.]+)", _read("CMakeLists.txt")).group(1)


def _description():
    """The README's opening paragraphs and its section on Python."""
    readme = _read("README.md")
    opening = readme.split("\n## ", 1)[0]
    python = re.search(r"^## Python\n.*?(?=^## |\Z)", readme, re.MULTILINE | re.DOTALL).group(0)
    return f"{opening.rstrip()}\n\n{python.rstrip()}\n"


def _metadata(version):
    headers = [("Metadata-Version", "2.1"), ("Name", "oxv"), ("Version", version),
               ("Summary", "Read archives in the OXV format: list, test and extract their entries"),
               ("License", "OXVEX terms of use: free use, copying and distribution without a fee (LICENSE)"), ("Requires-Python", ">=3.9"),
               *(("Classifier", classifier) for classifier in CLASSIFIERS),
               ("Description-Content-Type", "text/markdown")]
    return "".join(f"{name}: {value}\n" for name, value in headers) + "\n" + _description()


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


def _dist_info(version):
    """The .dist-info directory's name and its files but WHEEL and RECORD."""
    dist_info = f"oxv-{version}.dist-info"
    return dist_info, {f"{dist_info}/METADATA": _metadata(version).encode(),
                       f"{dist_info}/LICENSE": _read("LICENSE").encode(),
                       f"{dist_info}/entry_points.txt": f"[{FSSPEC_FILE_SYSTEMS}]\noxv = oxv.fs:OXVFileSystem\n".encode()}


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info, files = _dist_info(_version())
    for name, data in files.items():
        os.makedirs(os.path.join(metadata_directory, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(metadata_directory, name), "wb") as target:
            target.write(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    python, abi, platform = _tag()
    build_dir = (config_settings or {}).get("build-dir") or os.path.join(HERE, "build", f"{python}-{abi}-{platform}")
    package = _build(os.path.abspath(build_dir))
    version = _version()
    files = {}
    for name in sorted(os.listdir(package)):
        if name.endswith((".py", ".pyi", ".so")) or name == "py.typed":
            with open(os.path.join(package, name), "rb") as source:
                files[f"oxv/{name}"] = source.read()
    dist_info, metadata = _dist_info(version)
    files.update(metadata)
    files[f"{dist_info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: oxv_build\nRoot-Is-Purelib: false\n"
                                   f"Tag: {python}-{abi}-{platform}\n").encode()
    record = [_record_line(name, data) for name, data in files.items()] + [f"{dist_info}/RECORD,,"]
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel_name = f"oxv-{version}-{python}-{abi}-{platform}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            wheel.writestr(name, data)
    return wheel_name


def _sdist_files():
    """The project's paths the sdist carries, relative to the project."""
    for part in SDIST_PARTS:
        if os.path.isfile(os.path.join(PROJECT, part)):
            yield part
            continue
        for directory, subdirectories, names in os.walk(os.path.join(PROJECT, part)):
            subdirectories[:] = sorted(d for d in subdirectories if d not in SDIST_LEFT_OUT)
            for name in sorted(names):
                yield os.path.relpath(os.path.join(directory, name), PROJECT)


def _anonymous(member):
    member.uid = member.gid = 0
    member.uname = member.gname = ""
    return member


def _add_bytes(sdist, name, data):
    member = tarfile.TarInfo(name)
    member.size = len(data)
    member.mode = 0o644
    sdist.addfile(member, io.BytesIO(data))


def build_sdist(sdist_directory, config_settings=None):
    version = _version()
    root = f"oxv-{version}"
    # At the sdist's top, the backend stands in python/.
    pyproject = _read("python/pyproject.toml").replace('backend-path = ["."]', 'backend-path = ["python"]')
    sdist_name = f"{root}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for path in _sdist_files():
            sdist.add(os.path.join(PROJECT, path), f"{root}/{path}", recursive=False, filter=_anonymous)
        _add_bytes(sdist, f"{root}/pyproject.toml", pyproject.encode())
        _add_bytes(sdist, f"{root}/PKG-INFO", _metadata(version).encode())
    return sdist_name


if __name__ == "__main__":
    if sys.argv[1:] == ["version"]:
        print(_version())
    elif sys.argv[1:2] == ["metadata"] and len(sys.argv) == 3:
        prepare_metadata_for_build_wheel(sys.argv[2])
    else:
        sys.exit("usage: oxv_build.py version | metadata DIRECTORY")
