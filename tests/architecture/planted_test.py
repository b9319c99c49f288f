"""Plants includes that break the floors into a copy of the sources and checks that the
include check fails on each, naming the file, and passes on the untouched copy."""

import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

root = Path(sys.argv[1])
check = root / "scripts" / "check_includes"
# (file, line put first in it, or the whole of a new file; what the check must say)
plants = [
    ("src/machine/screen.h", '#include "flow/program.h"', "src/machine/screen.h"),
    ("src/tray/tray.h", '#include "flow/game_flow.h"', "src/tray/tray.h"),
    ("src/honor/honor.h", '#include "play/turn.h"', "src/honor/honor.h"),
    ("src/game/section.h", '#include "tray/tray.h"', "a cycle of folders"),
    ("src/machine/tones.cpp", "#include <chrono>", "gives the machine real time"),
    ("src/app/main.cpp", '#include "hosts/window/frame.h"', "src/app/main.cpp"),
    ("src/flow/program.cpp", "#include <SDL.h>", "outside the window host"),
    # Angle brackets around a folder of src/ are the same include.
    ("src/machine/tones.cpp", "#include <flow/program.h>", "src/machine/tones.cpp"),
    ("src/hosts/common/icon.cpp", "#include <hosts/window/frame.h>", "src/hosts/common/icon.cpp"),
    # Ways around the reading of the includes.
    ("src/board/board.cpp", '/* a note */ #  include "play/turn.h"', "src/board/board.cpp"),
    ("src/board/board.cpp", '#define UP "flow/program.h"\n#include UP', "names no header"),
    ("src/board/board.cpp", '#include "../flow/program.h"', "climbs out of its folder"),
    ("src/board/board.cpp", '#include_next "flow/program.h"', "src/board/board.cpp"),
    ("src/board/board.cpp", 'const char* s = "/*";\n#include "flow/program.h" // */',
     "src/board/board.cpp"),
    # Every C and C++ suffix is read, and no source lies outside a floor.
    ("src/tray/extra.cc", '#include "flow/program.h"', "src/tray/extra.cc"),
    ("src/tray/extra.hpp", '#include "flow/program.h"', "src/tray/extra.hpp"),
    ("src/tray/extra.ipp", '#include "flow/program.h"', "src/tray/extra.ipp"),
    ("src/tray/extra.h.in", '#include "flow/program.h"', "src/tray/extra.h.in"),
    ("src/loose.cpp", "int loose;", "belongs to no floor"),
    ("src/loose.h", "#pragma once", "belongs to no floor"),
    # Platform headers only on the hosts' side: SDL the window's, emscripten the page's.
    ("src/honor/honor.cpp", "#include <emscripten.h>", "outside the web host"),
    ("src/hosts/window/frame.cpp", "#include <emscripten/emscripten.h>", "outside the web host"),
    ("src/hosts/common/icon.cpp", "#include <SDL_video.h>", "outside the window host"),
    ("src/machine/screen.cpp", "#include <sys/stat.h>", "a platform header"),
    ("src/honor/honor.cpp", "#include <unistd.h>", "a platform header"),
    ("src/flow/program.cpp", "#include <fcntl.h>", "a platform header"),
    ("src/play/turn.cpp", "#include <poll.h>", "a platform header"),
    ("src/game/section.cpp", "#include <signal.h>", "a platform header"),
    ("src/board/sprites.cpp", "#include <pthread.h>", "a platform header"),
    ("src/tray/tray.cpp", '#include "sys/file.h"', "a platform header"),
]


def caught(case):
    """None when the check answers the case as it must, else what went wrong."""
    file, line, expected = case
    with tempfile.TemporaryDirectory() as scratch:
        copy = Path(scratch)
        shutil.copytree(root / "src", copy / "src", symlinks=True)
        shutil.copytree(root / "testkit", copy / "testkit", symlinks=True)
        if file == "link":
            # A header that is a link to another floor's.
            (copy / "src/machine/program.h").symlink_to("../flow/program.h")
            line = "src/machine/program.h -> ../flow/program.h"
        elif file:
            target = copy / file
            target.write_text(line + "\n" + (target.read_text() if target.exists() else ""))
        result = subprocess.run([sys.executable, str(check), str(copy)], capture_output=True,
                                text=True)
    if file is None:
        return None if result.returncode == 0 else "the untouched sources fail:\n" + result.stdout
    if result.returncode == 0 or expected not in result.stdout:
        return f"not caught: {line} in {file}\n{result.stdout}"
    return None


cases = [(None, None, None), ("link", None, "a link")] + plants
with ThreadPoolExecutor(max_workers=4) as pool:
    faults = [fault for fault in pool.map(caught, cases) if fault]
for fault in faults:
    print(fault)
print(f"{len(plants) + 1} planted includes, {len(faults)} not caught")
sys.exit(1 if faults else 0)
