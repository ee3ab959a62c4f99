"""Builds the kestrune package: the Python modules, plus the library the
Kestrune build made and the bundled instruments, copied into the package.

The library comes from the build folder of the clone (../build, or the folder
KESTRUNE_BUILD_DIR names), where scripts/build.sh puts it. The instruments come
from ../instruments with a configuration of the package's own that names them
relative to its folder (see kestrune/_library.py for how they are found).
"""

import glob
import os
import re
import shutil

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)

# The bundled configuration. The package reads it with -c and puts its own
# folder and freepats/ on the search path (-L), so that these relative names
# are found wherever the package is installed (a configuration's own words
# cannot hold an absolute path with blanks in it).
BUNDLED_CONFIG = """\
# The instruments that come with the kestrune Python package: the FreePats
# patches, and behind them the General MIDI SoundFont sf_GMbank.sf2 for every
# program and drum note they lack (see README.md). The names are relative to
# this folder and to freepats/, which the package puts on the search path.
source freepats.cfg
soundfont soundfonts/sf_GMbank.sf2 order=1
"""


def project_version() -> str:
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(\s*kestrune\s+VERSION\s+([0-9.]+)", f.read())
    if not m:
        raise RuntimeError("cannot find the project's version in CMakeLists.txt")
    return m.group(1)


def built_library() -> str:
    build_dir = os.environ.get("KESTRUNE_BUILD_DIR") or os.path.join(TOP, "build")
    candidates = sorted(glob.glob(os.path.join(build_dir, "src", "libkestrune.so*")))
    if not candidates:
        raise RuntimeError(
            f"no libkestrune.so in {build_dir}/src: build the library first (scripts/build.sh), "
            "or name the build folder with KESTRUNE_BUILD_DIR")
    # libkestrune.so and libkestrune.so.2 are links to the versioned file.
    return os.path.realpath(candidates[0])


class BuildWithLibrary(build_py):
    """build_py that also puts the library and the instruments into the package."""

    def run(self) -> None:
        super().run()
        package = os.path.join(self.build_lib, "kestrune")
        lib_dir = os.path.join(package, "lib")
        share = os.path.join(package, "share", "kestrune")
        for d in (lib_dir, share):
            if os.path.isdir(d):
                shutil.rmtree(d)
        os.makedirs(lib_dir)
        library = built_library()
        shutil.copyfile(library, os.path.join(lib_dir, "libkestrune.so"))
        os.chmod(os.path.join(lib_dir, "libkestrune.so"), 0o755)
        instruments = os.path.join(TOP, "instruments")
        shutil.copytree(os.path.join(instruments, "freepats"), os.path.join(share, "freepats"))
        shutil.copytree(os.path.join(instruments, "soundfonts"), os.path.join(share, "soundfonts"))
        shutil.copyfile(os.path.join(instruments, "README.md"), os.path.join(share, "README.md"))
        with open(os.path.join(share, "kestrune.cfg"), "w", encoding="utf-8") as f:
            f.write(BUNDLED_CONFIG)


setup(version=project_version(), cmdclass={"build_py": BuildWithLibrary})
