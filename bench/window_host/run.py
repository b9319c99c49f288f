#!/usr/bin/env python3
"""The window host's figures: runs the probe (window_bench) on the game and on a bare SDL
window, the yardstick, each on an X server of its own, and prints the rows (bench/rows.py)
as JSON lines for bench/run.py: figure, measured, unit, target, limit (the bare window's
figure, measured in the same run) and pass. Both play their sound through a PulseAudio
server of the bench's own, with a null sink; the sink is recorded during the game's runs,
which must have reached it.

    bench/window_host/run.py BUILD_DIR [RUNS]

The pace of falls is measured at each speed, idle and with every core busy: the ball's row
read from the window's pixels over time, fitted after the first pin. The processor time at
the turn prompt is measured again with and without --record, in alternating runs. The probe
is built into BUILD_DIR/window_bench when the build has none.
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from rows import (LOADS, Target, at_most, emit, median, missing,  # noqa: E402
                  over_limit, percentile, row, under, within_percent)

# A frame at 60 Hz: the margin of what the player sees once, such as the first picture.
FRAME_MS = 1000 / 60


class SoundServer:
    """PulseAudio with one null sink, in a scratch directory of its own; `env` sends the
    sound of a child there. `record()` starts parec on the sink's monitor into a file,
    `heard(file)` tells whether anything but silence came."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="nailfall-window-sound-")
        socket = os.path.join(self.dir, "native")
        base = {k: v for k, v in os.environ.items() if not k.startswith("PULSE_")}
        self.env = dict(base, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                        PULSE_RUNTIME_PATH=self.dir, PULSE_STATE_PATH=self.dir,
                        PULSE_SERVER="unix:" + socket, SDL_AUDIODRIVER="pulseaudio")
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "-L",
             "module-null-sink sink_name=nailfall format=float32le rate=48000 channels=1",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        give_up = time.monotonic() + 5
        while not os.path.exists(socket):
            if self.server.poll() is not None or time.monotonic() > give_up:
                self.__exit__()
                raise ProbeFailed("the sound server did not start")
            time.sleep(0.01)
        return self

    def record(self, path):
        return subprocess.Popen(["parec", "--device=nailfall.monitor", "--raw",
                                 "--format=float32le", "--rate=48000", "--channels=1"],
                                env=self.env, stdout=open(path, "wb"),
                                stderr=subprocess.DEVNULL)

    @staticmethod
    def heard(recorder, path):
        recorder.terminate()
        recorder.wait()
        with open(path, "rb") as f:
            return any(b != 0 for b in f.read())

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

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


SOUND = None  # the SoundServer of this run


def measure(probe, arguments, runs, failures=None, heard=None):
    """Every figure of every run: name -> list of values. A run that fails raises
    ProbeFailed with the probe's complaint, or with `failures` (a list) is noted there and
    left out. With `heard` (a list), whether each run's sound reached the server."""
    figures = {}
    for run in range(runs):
        recording = os.path.join(SOUND.dir, f"run{run}.raw")
        recorder = SOUND.record(recording) if heard is not None else None
        done = subprocess.run([probe] + arguments, capture_output=True, text=True, timeout=300,
                              env=SOUND.env)
        if recorder is not None:
            heard.append(SOUND.heard(recorder, recording))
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
    """The rows of the full probe, and the bare window's share of a core at the turn prompt
    (the limit of the --record rows)."""
    heard = []
    game = measure(probe, [game_binary], runs, heard=heard)
    bare = measure(probe, ["--bare"], runs)
    rows = []

    def add(figure, name, unit, target, pick=statistics.median):
        rows.append(row(figure, pick(game[name]), unit, target, pick(bare[name])))

    p99 = lambda values: percentile(values, 0.99)  # noqa: E731
    frame = over_limit(FRAME_MS, "ms", "a frame at 60 Hz")
    add("window mapped after start", "mapped_ms", "ms", frame)
    add("speed prompt shown after start", "prompt_ms", "ms", frame)
    add("key to pixels, median", "key_to_pixels_ms", "ms", over_limit(1, "ms"))
    add("key to pixels, p99", "key_to_pixels_ms", "ms", over_limit(1, "ms"), p99)
    # While the game waits for a key it should cost no more than a window that blocks: a
    # tenth of a percent of a core over ten seconds is 10 ms of work.
    idle = over_limit(0.1, "%", "10 ms in 10 s")
    add("CPU at the turn prompt, first 10 s", "turn_prompt_cpu_percent", "%", idle)
    add("CPU at the turn prompt, next 10 s", "turn_prompt_settled_cpu_percent", "%", idle)
    add("wake-ups at the turn prompt, next 10 s", "turn_prompt_settled_wakeups_per_s", "/s",
        over_limit(1, "/s"))
    # The cursor mark blinks: the bare window blinks a cell at the same rate.
    add("CPU at the speed prompt (cursor blinking)", "speed_prompt_cpu_percent", "%", idle)
    add("wake-ups at the speed prompt", "speed_prompt_wakeups_per_s", "/s", over_limit(2, "/s"))
    add("presents at the turn prompt, 20 s", "turn_prompt_presents_per_s", "/s",
        over_limit(0.1, "/s", "2 in 20 s"))
    # A flight at the slow speed, one a run: from Space to the turn prompt shown again. The
    # bare window moves a ball-sized block for a slow fall's steps, presenting once a
    # refresh, and clicks at the pins; the game scales the whole picture to 2x.
    flight = over_limit(5, "%", "a twentieth of a core")
    add("CPU during a flight, slow speed", "flight_cpu_percent", "%", flight)
    add("CPU during a flight, slow speed, worst", "flight_cpu_percent", "%", flight, max)
    presents = over_limit(1, "/s")
    add("presents during a flight", "flight_presents_per_s", "/s", presents)
    add("presents during a flight, worst", "flight_presents_per_s", "/s", presents, max)
    # The game's pages, the 2x picture and its copies: 1280 x 960 x 4 bytes is 4.9 MB.
    add("peak memory, window at 2x", "peak_memory_mb", "MB", over_limit(10, "MB", "two 2x pictures"))
    add("threads at the turn prompt", "threads", "", over_limit(2, "", "the game's, the sound's"))
    rows.append(row(f"window's sound reached the sound server (runs of {len(heard)})",
                    sum(heard), "", Target(f"all {len(heard)} (no peer: the game's own tones)",
                                           lambda m, _: m == len(heard) > 0)))
    statuses = set(game.get("exit_status", []))
    if statuses != {0}:
        rows.append(missing("the game's exit after Q", f"status {statuses} instead of 0",
                            "status 0"))
    return rows, median(bare["turn_prompt_cpu_percent"])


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


def recording(probe, game_binary, runs, bare_cpu):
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
        return [missing(figure.format("with"), why, "<= limit + 0.05 %")]
    plain = median(without)
    return [
        row(figure.format("without"), plain, "%", over_limit(0.1, "%", "10 ms in 10 s"),
            bare_cpu),
        row(figure.format("with"), median(recorded), "%", over_limit(0.05, "%"), plain),
    ]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    if not shutil.which("Xvfb"):
        emit([missing("window host", "Xvfb is not installed")])
        return
    for program in ("pulseaudio", "parec"):
        if not shutil.which(program):
            emit([missing("window host", f"{program} is not installed (pulseaudio, "
                          "pulseaudio-utils)")])
            return
    probe = probe_path(build)
    game_binary = os.path.join(build, "src", "nailfall")
    # Ended from outside, the sound server still goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    global SOUND
    try:
        with SoundServer() as SOUND:
            bare_cpu = None
            try:
                rows, bare_cpu = responses(probe, game_binary, runs)
                emit(rows)
            except ProbeFailed as failure:
                emit([missing("window host's responses", f"the probe failed: {failure}")])
            emit(pace(probe, game_binary, max(3, runs // 2)))
            emit(recording(probe, game_binary, max(3, runs // 2), bare_cpu))
    except ProbeFailed as failure:
        emit([missing("window host", str(failure))])


if __name__ == "__main__":
    main()
