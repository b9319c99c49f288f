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
from rows import (LOADS, Target, at_most, fmt, median, missing, over_limit,  # noqa: E402
                  row, under, within_percent)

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
    fill = ns["floor_fill_of_a_pocket"]
    # Each primitive beside the same memory work done bare (machine_bench's floors), with a
    # margin from the game's fastest pace, a step of 1 ms: a step's work (two puts and a
    # read) stays under 1% of it, start-up's drawing under one step more than the bare
    # work, and a flight's 330 steps under 1% of a fast flight.
    return [
        row("in process: put_image of the ball", ns["put_image_of_the_ball"] / 1e3, "us",
            over_limit(5, "us", "half of 1% of a fast step"), xor / 1e3),
        row("in process: read_pixel", ns["read_pixel"] / 1e3, "us",
            over_limit(10, "us", "1% of a fast step"), read / 1e3),
        row("in process: flood_fill of a pocket", ns["flood_fill_of_a_pocket"] / 1e3, "us",
            over_limit(100, "us", "a tenth of a fast step"), fill / 1e3),
        row("in process: compose_images", ns["compose_images"] / 1e6, "ms",
            over_limit(1, "ms", "a fast step"), 6 * clear / 1e6),
        row("in process: draw_board", ns["draw_board"] / 1e6, "ms",
            over_limit(1, "ms", "a fast step"), 82 * xor / 1e6),
        # A flight is up to 330 steps of two puts and a read, and 22 more puts at the pins.
        row("in process: flight on the virtual clock", ns["flight_on_the_virtual_clock"] / 1e6,
            "ms", over_limit(3.3, "ms", "1% of a fast flight"), (682 * xor + 330 * read) / 1e6),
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
        # Beside the same program printing its version and ending.
        row("start-up, headless, to the speed prompt", startup * 1e3, "ms",
            over_limit(10, "ms", "a slow step"), median(floor) * 1e3),
        # The game's pages and images are 1 MB; twice that.
        row("peak memory, headless game", memory, "MB", over_limit(2, "MB", "twice the pages"),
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

SOUND_RUNS = 20


def sound_figures(binary, runs):
    """The figures of `runs` runs of audio_bench: name -> values; raises on a failed run."""
    done = subprocess.run([binary, "--runs", str(runs)], capture_output=True, text=True,
                          timeout=60 * runs)
    if done.returncode != 0:
        raise RuntimeError((done.stderr.strip().splitlines() or ["audio_bench failed"])[-1])
    values = {}
    for line in done.stdout.splitlines():
        name, value = line.split()
        values.setdefault(name, []).append(float(value))
    return values


def sound(build):
    """The window host's sound in a PulseAudio server of its own, recorded from its null
    sink, idle and with every core busy: whether the server ever ran dry, the tones' lengths
    and boundaries, and the time from the game's call for a sound to its first sample in the
    server's stream; beside a bare writer of the same block on the same server, in the same
    runs (bench/audio_bench)."""
    binary = os.path.join(build, "bench", "audio_bench")
    if not os.path.exists(binary):
        return [missing("window host's sound", "no window host in this build")]
    rows = []
    for load_name, load in LOADS:
        with under(load):
            try:
                values = sound_figures(binary, SOUND_RUNS)
            except (RuntimeError, subprocess.SubprocessError) as error:
                rows.append(missing(f"window host's sound ({load_name})", str(error)))
                continue
        rows.append(row(f"sound: runs in which the server ran dry, of {SOUND_RUNS} "
                        f"({load_name})", sum(values["stream_dropouts"]), "",
                        at_most(0, "", "every sample handed is played"),
                        sum(values["bare_stream_dropouts"])))
        # In the runs where the server played every sample handed: the speaker's own stream.
        clean = values.get("stream_broken", [])
        if not clean:
            rows.append(missing(f"tone lengths and start ({load_name})",
                                "no run without a dropout"))
            continue
        rows.append(row(f"sound: runs whose tones differ from the generator's, of {len(clean)} "
                        f"without a dropout ({load_name})", sum(clean), "",
                        at_most(0, "", "no peer: the bare writer has no tones to keep")))
        if "stream_pieces" not in values:
            rows.append(missing(f"tone lengths and start ({load_name})",
                                "no run without a dropout whose tones match"))
            continue
        pieces = int(values["stream_pieces"][0])
        # Each run's largest difference from the tone generator's lengths; the limit is what
        # boundaries rounded to whole samples give.
        for name, label in (("length", f"tone lengths in the stream ({pieces} a run)"),
                            ("position", "tone boundaries from their run's start")):
            rows.append(row(f"{label}, worst run ({load_name})",
                            max(values[f"stream_{name}_error"]), "samples",
                            at_most(1, "sample"), max(values[f"stream_{name}_floor"])))
        # The bare writer starts a tone at its next block; the game's speaker places tones
        # on a steady clock a block behind, so that back-to-back tones keep their lengths:
        # one block of the bare writer's device is the margin.
        starts, bare = values["tone_start_ms"], values.get("bare_tone_start_ms")
        if not bare:
            rows.append(missing(f"tone start ({load_name})", "the bare writer ran dry in every run"))
            continue
        block = median(values["bare_block_ms"])
        rows.append(row(f"tone start: the game's call to its first sample in the stream, "
                        f"median of {len(starts)} ({load_name})", median(starts), "ms",
                        Target(f"<= 8 ms and <= limit + {fmt(block)} ms (a block)",
                               lambda m, limit: m <= 8 and m <= limit + block),
                        median(bare)))
        rows.append(row(f"tone start, worst ({load_name})", max(starts), "ms",
                        over_limit(block, "ms", "a block"), max(bare)))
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
