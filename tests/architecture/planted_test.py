"""Plants includes that break the floors into a copy of the sources and checks that the
include check fails on each, naming the file, and passes on the untouched copy."""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

root = Path(sys.argv[1])
check = root / "scripts" / "check_includes"
plants = [
    ("src/machine/screen.h", '#include "flow/program.h"', "src/machine/screen.h"),
    ("src/tray/tray.h", '#include "flow/game_flow.h"', "src/tray/tray.h"),
    ("src/honor/honor.h", '#include "play/turn.h"', "src/honor/honor.h"),
    ("src/game/section.h", '#include "tray/tray.h"', "a cycle of folders"),
    ("src/machine/tones.cpp", "#include <chrono>", "gives the machine real time"),
    ("src/app/main.cpp", '#include "hosts/window/frame.h"', "src/app/main.cpp"),
    ("src/flow/program.cpp", "#include <SDL.h>", "outside the window host"),
]
failures = 0
for file, line, expected in [(None, None, None)] + plants:
    with tempfile.TemporaryDirectory() as scratch:
        copy = Path(scratch)
        shutil.copytree(root / "src", copy / "src")
        shutil.copytree(root / "testkit", copy / "testkit")
        if file:
            target = copy / file
            target.write_text(line + "\n" + target.read_text())
        result = subprocess.run([sys.executable, str(check), str(copy)], capture_output=True,
                                text=True)
        if file is None:
            if result.returncode != 0:
                print("the untouched sources fail:\n" + result.stdout)
                failures += 1
        elif result.returncode == 0 or expected not in result.stdout:
            print(f"not caught: {line} in {file}\n{result.stdout}")
            failures += 1
print(f"{len(plants)} planted includes, {failures} not caught")
sys.exit(1 if failures else 0)
