#!/usr/bin/env python3
"""Runs every benchmark of Nailfall and prints one table: each figure against its target, the
limit the machine reaches with nothing of ours in the way (measured in the same run), their
ratio and PASS or FAIL. The table also goes to BUILD_DIR/results.json. Exits with status 1
when a row fails; a row that cannot be measured here says why and counts as failed.

    bench/run.py BUILD_DIR [PROVIDER...]

BUILD_DIR is a build of the "bench" preset. The program is measured as a player runs it:
headless with --real-time, in its window under Xvfb (bench/window_host/run.py), and its
sound through a PulseAudio server of its own. The in-process figures of the machine's
primitives are extra rows.

A provider of rows is a function of the build directory that returns rows (bench/rows.py),
or a script printing them as JSON lines, added to PROVIDERS with one line. Naming providers
(real_time, sound, window_host/run.py, ...) runs only those.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rows import (LOADS, at_most, fmt, median, missing, row, under,  # noqa: E402
                  within_percent)

RUNS = 5
HERE = os.path.dirname(os.path.abspath(__file__))
SPEEDS = (("slow", "S", 100), ("medium", "M", 50), ("fast", "F", 10))
CLOCK = "2026-12-22 12:00:00.00"


def periods_ms(periods):
    """Periods of the sound clock, 2048 / 1193180 s each, in milliseconds."""
    return periods * 2048 / 1193180 * 1000


# ---- The machine's primitives, in process ------------------------------------------------

def machine_primitives(build):
    out = subprocess.run(
        [os.path.join(build, "bench", "machine_bench"), f"--benchmark_repetitions={RUNS}",
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    ns = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ns[b["run_name"]] = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
    xor = ns["floor_xor_of_a_ball_rectangle"]
    read = ns["floor_read_of_a_byte"]
    clear = ns["floor_clear_of_a_page"]
    # A step's work is negligible beside the fastest step (1 ms) when it takes a hundredth of
    # it: two puts and a read. Composing and drawing fit a tenth of start-up's 60 ms.
    return [
        row("in process: put_image of the ball", ns["put_image_of_the_ball"] / 1e3, "us",
            at_most(4, "us", "1% of a fast step, two a step"), xor / 1e3),
        row("in process: read_pixel", ns["read_pixel"] / 1e3, "us",
            at_most(1, "us", "1% of a fast step"), read / 1e3),
        row("in process: flood_fill of a pocket", ns["flood_fill_of_a_pocket"] / 1e3, "us",
            at_most(1000, "us", "a sixth of composing")),
        row("in process: compose_images", ns["compose_images"] / 1e6, "ms",
            at_most(6, "ms", "a tenth of start-up"), 6 * clear / 1e6),
        row("in process: draw_board", ns["draw_board"] / 1e6, "ms",
            at_most(6, "ms", "a tenth of start-up"), 82 * xor / 1e6),
        # A flight is up to 330 steps of two puts and a read, and 22 more puts at the pins.
        row("in process: flight on the virtual clock", ns["flight_on_the_virtual_clock"] / 1e6,
            "ms", at_most(0.2, "ms"), (682 * xor + 330 * read) / 1e6),
    ]


# ---- The headless program ----------------------------------------------------------------

def spawn_until_wait(binary):
    """Seconds from starting the headless program to its first wait for a key."""
    start = time.perf_counter()
    process = subprocess.Popen([binary, "--headless", "--clock", CLOCK],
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


def headless(build):
    binary = os.path.join(build, "src", "nailfall")
    startup = median(spawn_until_wait(binary) for _ in range(max(RUNS, 11)))
    floor = []
    for _ in range(max(RUNS, 11)):
        start = time.perf_counter()
        subprocess.run([binary, "--version"], check=True, stdout=subprocess.DEVNULL)
        floor.append(time.perf_counter() - start)
    game = b"S\n" + b"x" * 300 + b"\nTESTER\nN"
    memory = median(peak_memory(build, [binary, "--headless"], game) for _ in range(RUNS))
    return [
        row("start-up, headless, to the speed prompt", startup * 1e3, "ms", at_most(20, "ms"),
            median(floor) * 1e3),
        row("peak memory, headless game", memory, "MB", at_most(8, "MB"),
            median(peak_memory(build, [binary, "--version"]) for _ in range(RUNS))),
    ]


def runs_of(lines, event):
    """The times (ms) of each run of consecutive transcript lines that are `event`, with no
    other line between them."""
    runs, current = [], []
    for line in lines:
        stamp, _, what = line.partition(" ")
        if what == event:
            current.append(float(stamp) * 1000)
            continue
        if len(current) >= 2:
            runs.append(current)
        current = []
    if len(current) >= 2:
        runs.append(current)
    return runs


def mean_interval(runs):
    """The mean time between neighbours over all runs: their spans over their intervals, so
    the transcript's whole milliseconds average out."""
    intervals = sum(len(r) - 1 for r in runs)
    return sum(r[-1] - r[0] for r in runs) / intervals if intervals else None


def bare_runs(build, groups, offsets_us):
    out = subprocess.run([os.path.join(build, "bench", "bare_pace"), str(groups)] +
                         [str(round(o)) for o in offsets_us],
                         check=True, capture_output=True, text=True).stdout
    return runs_of(out.splitlines(), "tick")


def real_time(build):
    """The program's pace with --real-time, from its transcript: the times between pin ticks
    one pin row (30 steps) apart, and the deal's tones; beside the same cadence slept by a
    bare program (bench/bare_pace)."""
    binary = os.path.join(build, "src", "nailfall")
    balls = {"S": 2, "M": 3, "F": 4}
    deal_nominal = periods_ms(19 * 33 - 1)  # the last of 20 calls returns a period early
    deal_offsets = [0] + [(periods_ms(33 * k) - periods_ms(1)) * 1000 for k in range(1, 20)]
    rows = []
    for load_name, load in LOADS:
        deals = []
        with under(load):
            for name, key, counts in SPEEDS:
                ticks = []
                for _ in range(3):
                    script = (key + "\n" + " " * balls[key]).encode()
                    out = subprocess.run([binary, "--headless", "--real-time", "--clock", CLOCK],
                                         input=script, capture_output=True, timeout=120,
                                         check=True).stdout.decode().splitlines()
                    ticks += runs_of(out, "tone 8200 0.1")
                    tones = [float(line.split()[0]) * 1000 for line in out
                             if line.split()[1:2] == ["tone"]]
                    if len(tones) >= 20:
                        deals.append(tones[19] - tones[0])
                nominal = 30 * counts * 0.1
                bare = mean_interval(bare_runs(build, 3, [k * nominal * 1000 for k in range(11)]))
                figure = f"--real-time, {name}: between pin rows ({load_name})"
                measured = mean_interval(ticks)
                if measured is None:
                    rows.append(missing(figure, "no two pin ticks in a row"))
                    continue
                rows.append(row(figure, measured, "ms", within_percent(nominal, 1, "ms"), bare))
            bare_deal = [r[-1] - r[0] for r in bare_runs(build, 3, deal_offsets)]
        rows.append(row(f"--real-time, tones of the deal ({load_name})", median(deals), "ms",
                        within_percent(deal_nominal, 1, "ms", "the tone generator's lengths"),
                        median(bare_deal)))
    return rows


# ---- The sound through a sound server ----------------------------------------------------

def sound(build):
    binary = os.path.join(build, "bench", "audio_bench")
    if not os.path.exists(binary):
        return [missing("window host's sound", "no window host in this build")]
    done = subprocess.run([binary, "--runs", str(RUNS)], capture_output=True, text=True)
    if done.returncode != 0:
        why = (done.stderr.strip().splitlines() or ["audio_bench failed"])[-1]
        return [missing("window host's sound", why)]
    values = {}
    for line in done.stdout.splitlines():
        name, value = line.split()
        values.setdefault(name, []).append(float(value))
    rows = [row(f"sound runs whose recording breaks off inside a tone (of {RUNS})",
                sum(values["stream_dropouts"]), "", at_most(0, "", "no underrun of the server"),
                0)]
    if "stream_pieces" not in values:
        return rows + [missing("tone lengths and start", "no run without a dropout")]
    pieces = int(values["stream_pieces"][0])
    buffer_ms = median(values["buffer_ms"])
    one_buffer = at_most(buffer_ms, "ms", "one buffer of the device")
    # Each run's largest difference from the tone generator's lengths over its deal and
    # penalty; the limit is what boundaries rounded to whole samples would give.
    for name, label in (("length", f"tone lengths in the stream ({pieces} a run)"),
                        ("position", "tone boundaries from their run's start")):
        rows.append(row(f"{label}, worst run", max(values[f"stream_{name}_error"]), "samples",
                        at_most(1, "sample"), max(values[f"stream_{name}_floor"])))
    clean = [lost for lost, broken in zip(values["stream_lost_samples"], values["stream_dropouts"])
             if not broken]
    rows.append(row("samples handed to the server and not in its output", max(clean),
                    "samples", at_most(0, "samples"), 0))
    # From a tone's start to its first sample leaving in a block handed to the server; the
    # limit is the wait for the next block handed.
    starts = values["tone_start_ms"]
    rows.append(row(f"tone start to its first sample, median of {len(starts)} (deals)",
                    median(starts), "ms", one_buffer, median(values["tone_start_floor_ms"])))
    rows.append(row("tone start to its first sample, worst of a deal", max(starts), "ms",
                    one_buffer, max(values["tone_start_floor_ms"])))
    return rows


# ---- Providers elsewhere -----------------------------------------------------------------

def script(path):
    """Rows printed as JSON lines by a script, run as SCRIPT BUILD_DIR RUNS."""
    def provider(build):
        full = os.path.join(HERE, path)
        if not os.path.exists(full):
            return [missing(path, "not in this tree")]
        command = ([sys.executable] if full.endswith(".py") else []) + [full, build, str(RUNS)]
        done = subprocess.run(command, capture_output=True, text=True)
        rows = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        # A script that printed a failed row has said why it failed.
        if done.returncode != 0 and all(r.get("pass") for r in rows):
            why = (done.stderr.strip().splitlines() or [f"status {done.returncode}"])[-1]
            rows.append(missing(path, f"ended early: {why}"))
        return rows
    provider.__name__ = path
    return provider


PROVIDERS = [
    machine_primitives,
    headless,
    real_time,
    sound,
    script("window_host/run.py"),
    script("web/run"),
    script("server/run.py"),
]


# ---- The table ---------------------------------------------------------------------------

def print_table(rows):
    head = ("figure", "measured", "target", "limit", "ratio", "result")
    lines = []
    for r in rows:
        result = "PASS" if r["pass"] else "FAIL"
        if r["measured"] is None:
            lines.append((r["figure"], "not measured: " + str(r.get("note", "")), r["target"],
                          "", "", result))
            continue
        unit = f" {r['unit']}" if r["unit"] else ""
        limit = r.get("limit")
        ratio = f"{r['measured'] / limit:.3f}" if limit else ""
        lines.append((r["figure"], f"{fmt(r['measured'])}{unit}", r["target"],
                      "" if limit is None else f"{fmt(limit)}{unit}", ratio, result))
    widths = [max(len(str(line[i])) for line in lines + [head]) for i in range(len(head))]
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
    print("  ".join("-" * w for w in widths))
    for line in lines:
        print("  ".join(str(c).ljust(w) for c, w in zip(line, widths)).rstrip())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    chosen = [p for p in PROVIDERS if len(sys.argv) == 2 or p.__name__ in sys.argv[2:]]
    load = os.getloadavg()[0]
    print(f"Nailfall benchmarks on {os.cpu_count()} cores (load average {load:.2f} at the "
          f"start), medians of {RUNS} runs or more", flush=True)
    rows = []
    for provider in chosen:
        print(f"  {provider.__name__} ...", flush=True)
        try:
            rows += provider(build)
        except (subprocess.SubprocessError, OSError, ValueError, KeyError) as error:
            rows.append(missing(provider.__name__, f"failed: {error}"))
    print()
    print_table(rows)
    with open(os.path.join(build, "results.json"), "w") as f:
        json.dump({"cores": os.cpu_count(), "load_average_at_start": load, "rows": rows}, f,
                  indent=1)
    failed = [r for r in rows if not r["pass"]]
    print(f"\n{len(rows) - len(failed)} of {len(rows)} rows pass; the table is in "
          f"{os.path.relpath(os.path.join(build, 'results.json'))}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
