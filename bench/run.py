#!/usr/bin/env python3
"""Runs every benchmark of Nailfall and prints one table: each figure's median over at least
five runs, its target, the limit it can reach (what the platform does with nothing of ours in
the way) and the ratio of the figure to that limit.

    bench/run.py BUILD_DIR

BUILD_DIR is a build of the "bench" preset. The window figures need Xvfb and xdotool; without
them those rows say so and the others are still measured. The sound figures need the window
host (SDL), whose disk driver stands for the sound card.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, measured, unit, target, limit=None, better="lower"):
        self.rows.append((figure, measured, unit, target, limit, better))

    def note(self, figure, text):
        self.rows.append((figure, None, text, "", None, ""))

    def print(self):
        head = ("figure", "measured", "target", "limit", "ratio")
        lines = []
        for figure, measured, unit, target, limit, _ in self.rows:
            if measured is None:
                lines.append((figure, unit, target, "", ""))
                continue
            ratio = "" if not limit else f"{measured / limit:.2f}"
            lines.append((figure, f"{fmt(measured)} {unit}", target,
                          "" if limit is None else f"{fmt(limit)} {unit}", ratio))
        widths = [max(len(str(r[i])) for r in lines + [head]) for i in range(5)]
        print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
        print("  ".join("-" * w for w in widths))
        for r in lines:
            print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def fmt(value):
    if value == 0:
        return "0"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 1:
        return f"{value:.3g}" if abs(value) < 10 else f"{value:.1f}"
    return f"{value:.3g}"


def median(values):
    return statistics.median(values)


def machine_primitives(build, table):
    out = subprocess.run(
        [os.path.join(build, "bench", "machine_bench"), f"--benchmark_repetitions={RUNS}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            medians[b["run_name"]] = b["real_time"] * scale
    xor = medians["floor_xor_of_a_ball_rectangle"]
    read = medians["floor_read_of_a_byte"]
    clear = medians["floor_clear_of_a_page"]
    table.add("put_image of the ball", medians["put_image_of_the_ball"], "ns", "", xor)
    table.add("read_pixel", medians["read_pixel"], "ns", "", read)
    table.add("flood_fill of a pocket", medians["flood_fill_of_a_pocket"], "ns", "")
    table.add("compose_images", medians["compose_images"] / 1e3, "us", "", 6 * clear / 1e3)
    table.add("draw_board", medians["draw_board"] / 1e3, "us", "", 82 * xor / 1e3)
    # A flight is up to 330 steps of two puts and a read, and 22 more puts at the pins.
    table.add("flight on the virtual clock", medians["flight_on_the_virtual_clock"] / 1e6, "ms",
              "< 0.2 ms", (682 * xor + 330 * read) / 1e6)


def pace(build, table):
    for busy in (False, True):
        args = [os.path.join(build, "bench", "pace_bench"), "--runs", str(RUNS)]
        if busy:
            args.append("--busy")
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        runs = {}
        for line in out.splitlines():
            name, measured, nominal = line.split()
            runs.setdefault(name, []).append((float(measured), float(nominal)))
        load = "all cores busy" if busy else "idle"
        for name, label in (("fall_slow", "full fall, slow"), ("fall_medium", "full fall, medium"),
                            ("fall_fast", "full fall, fast")):
            measured = median(m for m, _ in runs[name])
            nominal = runs[name][0][1]
            table.add(f"{label} ({load})", measured, "s", "within 1% of nominal", nominal)
            # Drift: what each step adds beyond its counts, which would pile up over a fall.
            table.add(f"  drift per step ({load})", (measured - nominal) / 330 * 1e6, "us", "0")
        for name, label in (("deal", "tones of the deal"), ("penalty", "tones of the penalty")):
            measured = median(m for m, _ in runs[name])
            table.add(f"{label} ({load})", measured, "s", "within 1% of the tone rules",
                      runs[name][0][1])


def spawn_until_wait(binary):
    """Seconds from starting the headless program to its first wait for a key."""
    start = time.perf_counter()
    process = subprocess.Popen([binary, "--headless", "--clock", "2026-12-22 12:00:00.00"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    for line in process.stdout:
        if line.endswith(b" wait\n"):
            break
    took = time.perf_counter() - start
    process.stdin.close()
    process.wait()
    return took


def peak_memory(build, args, stdin_bytes=b""):
    """Peak resident memory in MB of one run of a program, measured by a minimal starter (the
    high-water mark of a child counts its starter's memory up to the exec)."""
    with tempfile.TemporaryDirectory() as scratch:
        script = os.path.join(scratch, "keys")
        with open(script, "wb") as f:
            f.write(stdin_bytes)
        out = subprocess.run([os.path.join(build, "bench", "peak_memory"), script] + args,
                             capture_output=True, text=True, cwd=scratch).stdout
    return int(out) / 1024


def headless(build, table):
    binary = os.path.join(build, "src", "nailfall")
    startup = median(spawn_until_wait(binary) for _ in range(max(RUNS, 11)))
    floor = []
    for _ in range(max(RUNS, 11)):
        start = time.perf_counter()
        subprocess.run([binary, "--version"], check=True, stdout=subprocess.DEVNULL)
        floor.append(time.perf_counter() - start)
    table.add("start-up, headless, to the speed prompt", startup * 1e3, "ms", "< 20 ms",
              median(floor) * 1e3)
    game = b"S\n" + b"x" * 300 + b"\nTESTER\nN"
    memory = median(peak_memory(build, [binary, "--headless"], game) for _ in range(RUNS))
    table.add("peak memory, headless game", memory, "MB", "< 8 MB",
              median(peak_memory(build, [binary, "--version"]) for _ in range(RUNS)))


def sound(build, table):
    """The window host's sound on its way to the device (SDL's disk driver)."""
    binary = os.path.join(build, "bench", "audio_bench")
    if not os.path.exists(binary):
        table.note("window host's sound", "no window host in this build")
        return
    out = subprocess.run([binary, "--runs", str(RUNS)], check=True, capture_output=True,
                         text=True).stdout
    values = {}
    for line in out.splitlines():
        name, value = line.split()
        values.setdefault(name, []).append(float(value))
    pieces = int(values["stream_pieces"][0])
    # Each run's largest difference from the tone rules over its deal and penalty; the limit
    # is what boundaries rounded to whole samples would give.
    for name, label in (("length", f"tone lengths in the stream ({pieces} a run)"),
                        ("position", "tone boundaries from their run's start")):
        table.add(f"{label}, largest difference", median(values[f"stream_{name}_error"]),
                  "samples", "<= 1 sample", median(values[f"stream_{name}_floor"]))
        table.add("  worst run", max(values[f"stream_{name}_error"]), "samples",
                  "<= 1 sample", max(values[f"stream_{name}_floor"]))
    # From a tone's start to its first sample leaving in a block handed to the device; the
    # limit is the wait for the next block handed.
    tones = len(values["tone_start_ms"])
    table.add(f"tone start to its first sample, median of {tones}",
              median(values["tone_start_ms"]), "ms", "<= 10.7 ms (one buffer)",
              median(values["tone_start_floor_ms"]))
    table.add("  worst", max(values["tone_start_ms"]), "ms", "<= 10.7 ms (one buffer)",
              max(values["tone_start_floor_ms"]))


def window(build, table):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_host", "run.py")
    if not os.path.exists(script):
        table.note("window host", "no window benchmarks in this build")
        return
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        table.note("window host", "skipped: Xvfb and xdotool are needed")
        return
    out = subprocess.run([sys.executable, script, build, str(RUNS)], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        row = json.loads(line)
        table.add(row["figure"], row["measured"], row["unit"], row["target"], row.get("limit"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    table = Table()
    print(f"Nailfall benchmarks on {os.cpu_count()} cores, medians of {RUNS} runs or more",
          flush=True)
    machine_primitives(build, table)
    headless(build, table)
    pace(build, table)
    sound(build, table)
    window(build, table)
    print()
    table.print()


if __name__ == "__main__":
    main()
