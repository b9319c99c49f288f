#!/usr/bin/env python3
"""The window host's figures: runs the probe (window_bench) on the game and on a bare SDL
window, the yardstick, each on an X server of its own, and prints one JSON object a line
for bench/run.py: figure, measured, unit, target and limit (the bare window's figure, or for a
rate of presents the display's refresh).

    bench/window_host/run.py BUILD_DIR [RUNS]

The probe is built into BUILD_DIR/window_bench when the build has none.
"""

import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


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


def measure(probe, arguments, runs):
    """Every figure of every run: name -> list of values."""
    figures = {}
    for _ in range(runs):
        out = subprocess.run([probe] + arguments, check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            row = json.loads(line)
            figures.setdefault(row["figure"], []).append(row["value"])
    return figures


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    probe = probe_path(build)
    game = measure(probe, [os.path.join(build, "src", "nailfall")], runs)
    bare = measure(probe, ["--bare"], runs)

    def row(figure, name, unit, target, pick=statistics.median, limit=None):
        print(json.dumps({"figure": figure, "measured": pick(game[name]), "unit": unit,
                          "target": target,
                          "limit": pick(bare[name]) if limit is None else limit}))

    row("window mapped after start", "mapped_ms", "ms", "< 50 ms")
    row("speed prompt shown after start", "prompt_ms", "ms", "< 60 ms")
    row("key to pixels, median", "key_to_pixels_ms", "ms", "")
    row("key to pixels, p99", "key_to_pixels_ms", "ms", "< 5 ms",
        lambda values: percentile(values, 0.99))
    row("CPU at the turn prompt, first 10 s", "turn_prompt_cpu_percent", "%", "< 0.1 %")
    row("CPU at the turn prompt, next 10 s", "turn_prompt_settled_cpu_percent", "%", "< 0.1 %")
    row("wake-ups at the turn prompt, first 10 s", "turn_prompt_wakeups_per_s", "/s", "")
    row("wake-ups at the turn prompt, next 10 s", "turn_prompt_settled_wakeups_per_s", "/s",
        "none of its own")
    row("CPU at the speed prompt (cursor blinking)", "speed_prompt_cpu_percent", "%", "")
    row("wake-ups at the speed prompt", "speed_prompt_wakeups_per_s", "/s", "")
    row("presents at the turn prompt, 20 s", "turn_prompt_presents_per_s", "/s", "none")
    # A flight at the slow speed, one a run: from Space to the turn prompt shown again. The
    # yardstick moves a ball-sized block for a slow fall's time, presenting once a refresh.
    row("CPU during a flight, slow speed", "flight_cpu_percent", "%", "<= 15 %")
    row("CPU during a flight, slow speed, worst", "flight_cpu_percent", "%", "<= 15 %", max)
    # The limit of a rate of presents is the display's refresh, as the program takes it.
    refresh = statistics.median(game["refresh_hz"])
    one_a_refresh = f"<= {refresh:g} /s (1 a refresh)"
    row("presents during a flight", "flight_presents_per_s", "/s", one_a_refresh,
        limit=refresh)
    row("presents during a flight, worst", "flight_presents_per_s", "/s", one_a_refresh, max,
        limit=refresh)
    row("shortest gap between presents in a flight", "flight_shortest_present_gap_ms", "ms",
        "", min)
    row("peak memory, window at 2x", "peak_memory_mb", "MB", "< 20 MB")
    row("threads at the turn prompt", "threads", "", "")
    statuses = set(game.get("exit_status", []))
    if statuses != {0}:
        sys.exit(f"the game ended with status {statuses} instead of 0")


if __name__ == "__main__":
    main()
