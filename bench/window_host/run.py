#!/usr/bin/env python3
"""The window host's figures: runs the probe (window_bench) on the game and on a bare SDL
window, the yardstick, each on an X server of its own, and prints the rows (bench/rows.py)
as JSON lines for bench/run.py: figure, measured, unit, target, limit (the bare window's
figure, or for a rate of presents the display's refresh) and pass.

    bench/window_host/run.py BUILD_DIR [RUNS]

The pace of falls is measured at each speed, idle and with every core busy: the ball's row
read from the window's pixels over time, fitted after the first pin. The processor time at
the turn prompt is measured again with and without --record, in alternating runs. The probe
is built into BUILD_DIR/window_bench when the build has none.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from rows import (LOADS, Target, at_most, emit, median, missing,  # noqa: E402
                  over_limit, percentile, row, under, within_percent)

SPEEDS = (("slow", "S", 10.0), ("medium", "M", 5.0), ("fast", "F", 1.0))  # ms a step


def probe_path(build):
    for candidate in (os.path.join(build, "bench", "window_host", "window_bench"),
                      os.path.join(build, "window_bench", "window_bench")):
        if os.path.exists(candidate):
            return candidate
    target = os.path.join(build, "window_bench")
    subprocess.run(["cmake", "-S", HERE, "-B", target, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", target], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(target, "window_bench")


class ProbeFailed(Exception):
    pass


def measure(probe, arguments, runs, failures=None):
    """Every figure of every run: name -> list of values. A run that fails raises
    ProbeFailed with the probe's complaint, or with `failures` (a list) is noted there and
    left out."""
    figures = {}
    for _ in range(runs):
        done = subprocess.run([probe] + arguments, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            why = (done.stderr.strip().splitlines() or [f"status {done.returncode}"])[-1]
            if failures is None:
                raise ProbeFailed(why)
            failures.append(why)
            continue
        for line in done.stdout.splitlines():
            r = json.loads(line)
            figures.setdefault(r["figure"], []).append(r["value"])
    return figures


def responses(probe, game_binary, runs):
    game = measure(probe, [game_binary], runs)
    bare = measure(probe, ["--bare"], runs)
    rows = []

    def add(figure, name, unit, target, pick=statistics.median, limit=None):
        rows.append(row(figure, pick(game[name]), unit, target,
                        pick(bare[name]) if limit is None else limit))

    p99 = lambda values: percentile(values, 0.99)  # noqa: E731
    add("window mapped after start", "mapped_ms", "ms", at_most(50, "ms"))
    add("speed prompt shown after start", "prompt_ms", "ms", at_most(60, "ms"))
    add("key to pixels, median", "key_to_pixels_ms", "ms", over_limit(1, "ms"))
    add("key to pixels, p99", "key_to_pixels_ms", "ms", over_limit(1, "ms"), p99)
    add("CPU at the turn prompt, first 10 s", "turn_prompt_cpu_percent", "%", at_most(0.1, "%"))
    add("CPU at the turn prompt, next 10 s", "turn_prompt_settled_cpu_percent", "%",
        at_most(0.1, "%"))
    add("wake-ups at the turn prompt, next 10 s", "turn_prompt_settled_wakeups_per_s", "/s",
        at_most(0, "/s", "none of its own"))
    # The cursor mark blinks: a few wake-ups of the window and the X server a blink.
    add("CPU at the speed prompt (cursor blinking)", "speed_prompt_cpu_percent", "%",
        at_most(0.5, "%"))
    add("wake-ups at the speed prompt", "speed_prompt_wakeups_per_s", "/s", at_most(10, "/s"))
    add("presents at the turn prompt, 20 s", "turn_prompt_presents_per_s", "/s",
        at_most(0, "/s", "none"))
    # A flight at the slow speed, one a run: from Space to the turn prompt shown again. The
    # yardstick moves a ball-sized block for a slow fall's steps, presenting once a refresh.
    add("CPU during a flight, slow speed", "flight_cpu_percent", "%", at_most(15, "%"))
    add("CPU during a flight, slow speed, worst", "flight_cpu_percent", "%", at_most(15, "%"),
        max)
    # The limit of a rate of presents is the display's refresh, as the program takes it.
    refresh = statistics.median(game["refresh_hz"])
    once = at_most(refresh, "/s", "1 a refresh")
    add("presents during a flight", "flight_presents_per_s", "/s", once, limit=refresh)
    add("presents during a flight, worst", "flight_presents_per_s", "/s", once, max,
        limit=refresh)
    add("peak memory, window at 2x", "peak_memory_mb", "MB", at_most(20, "MB"))
    add("threads at the turn prompt", "threads", "", at_most(3, "", "game, window, sound"))
    statuses = set(game.get("exit_status", []))
    if statuses != {0}:
        rows.append(missing("the game's exit after Q", f"status {statuses} instead of 0",
                            "status 0"))
    return rows


def pace(probe, game_binary, runs):
    """Milliseconds per page row of falls at each speed, idle and with every core busy:
    the game's median over its falls beside the bare window's."""
    rows = []
    for load_name, load in LOADS:
        with under(load):
            for name, key, step in SPEEDS:
                figure = f"window, {name}: a page row of a fall ({load_name})"
                failures = []
                game = measure(probe, ["--pace", key, "2", game_binary], runs,
                               failures).get("row_ms", [])
                bare = measure(probe, ["--pace", key, "1", "--bare"], runs,
                               failures).get("row_ms", [])
                target = within_percent(step, 1, "ms")
                if failures:
                    print(f"window pace, {name}: {len(failures)} runs failed: {failures[0]}",
                          file=sys.stderr)
                if not game:
                    why = failures[0] if failures else "no fall long enough after the first pin"
                    rows.append(missing(figure, why, target))
                    continue
                rows.append(row(figure, median(game), "ms", target,
                                median(bare) if bare else None))
    return rows


def recording(probe, game_binary, runs):
    """The share of a core at the turn prompt without --record and with it, in alternating
    runs: the recorder must cost nothing measurable while the game waits for a key. The
    window keeps its session in memory either way (F12 saves it); --record also writes it
    at the end. The figure without is the limit of the one with."""
    without, recorded, failures = [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        for run in range(runs):
            without += measure(probe, ["--turn-prompt", game_binary], 1,
                               failures).get("turn_prompt_cpu_percent", [])
            session = os.path.join(scratch, f"{run}.session")
            recorded += measure(probe, ["--turn-prompt", game_binary, "--record", session], 1,
                                failures).get("turn_prompt_cpu_percent", [])
            if recorded and not os.path.exists(session):
                failures.append("no session written")
    if failures:
        print(f"turn prompt with --record: {len(failures)} runs failed: {failures[0]}",
              file=sys.stderr)
    figure = "CPU at the turn prompt, {} --record"
    if not without or not recorded or "no session written" in failures:
        why = failures[0] if failures else "no figure"
        return [missing(figure.format("with"), why, "<= 0.1 % and <= limit + 0.05 %")]
    plain = median(without)
    return [
        row(figure.format("without"), plain, "%", at_most(0.1, "%")),
        row(figure.format("with"), median(recorded), "%",
            Target("<= 0.1 % and <= limit + 0.05 %",
                   lambda m, limit: m <= 0.1 and m <= limit + 0.05), plain),
    ]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    if not shutil.which("Xvfb"):
        emit([missing("window host", "Xvfb is not installed")])
        return
    probe = probe_path(build)
    game_binary = os.path.join(build, "src", "nailfall")
    try:
        emit(responses(probe, game_binary, runs))
    except ProbeFailed as failure:
        emit([missing("window host's responses", f"the probe failed: {failure}")])
    emit(pace(probe, game_binary, max(3, runs // 2)))
    emit(recording(probe, game_binary, max(3, runs // 2)))


if __name__ == "__main__":
    main()
