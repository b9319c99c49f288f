"""The rows of Nailfall's benchmark table, shared by bench/run.py and the row providers beside
it. A row is one figure: what was measured, its unit, its target (a text, and the check
behind it), the limit (what the machine reaches with nothing of ours in the way, measured in
the same run) and whether the target is met. A provider prints its rows as JSON lines with
the fields figure, measured, unit, target, limit and pass (and note, for a row that could
not be measured: measured null, pass false).
"""

import json
import os
import statistics
import subprocess
import sys


def fmt(value):
    """A number as the table shows it: four significant digits, whole from 1000 on."""
    if value is None:
        return ""
    if value == 0:
        return "0"
    if abs(value) >= 1000:
        return f"{value:.0f}"
    return f"{value:.4g}"


class Target:
    """A target: its text in the table and its check of (measured, limit)."""

    def __init__(self, text, check):
        self.text = text
        self.check = check


def _why(text, why):
    return f"{text} ({why})" if why else text


def at_most(value, unit, why=""):
    return Target(_why(f"<= {fmt(value)} {unit}".rstrip(), why), lambda m, _: m <= value)


def within_percent(nominal, percent, unit, why=""):
    """Within `percent` of a nominal value, either way."""
    return Target(_why(f"within {percent:g}% of {fmt(nominal)} {unit}", why),
                  lambda m, _: abs(m - nominal) <= nominal * percent / 100)


def over_limit(delta, unit, why=""):
    """At most `delta` more than the limit measured beside it (the peer's figure)."""
    return Target(_why(f"<= limit + {fmt(delta)} {unit}".rstrip(), why),
                  lambda m, limit: limit is not None and m <= limit + delta)


def row(figure, measured, unit, target, limit=None):
    return {"figure": figure, "measured": measured, "unit": unit, "target": target.text,
            "limit": limit, "pass": bool(target.check(measured, limit))}


def missing(figure, why, target=""):
    """A row that could not be measured here: it says why, and it does not pass."""
    text = target.text if isinstance(target, Target) else target
    return {"figure": figure, "measured": None, "unit": "", "target": text, "limit": None,
            "pass": False, "note": why}


def emit(rows):
    """Prints rows as JSON lines, for bench/run.py."""
    for r in rows:
        print(json.dumps(r), flush=True)


def median(values):
    return statistics.median(values)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


# Spins until its parent is gone, so that a bench stopped by a signal leaves no spinner behind.
SPIN = "import os\nparent = os.getppid()\nwhile os.getppid() == parent: pass"


class BusyCores:
    """Every core kept busy while the block runs: one spinning process a core."""

    def __enter__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", SPIN])
                         for _ in range(os.cpu_count() or 1)]
        return self

    def __exit__(self, *_):
        for spinner in self.spinners:
            spinner.kill()
        for spinner in self.spinners:
            spinner.wait()


LOADS = (("idle", None), ("all cores busy", BusyCores))


def under(load):
    """A context for a load of LOADS: nothing, or busy cores."""
    class Nothing:
        def __enter__(self):
            return self

        def __exit__(self, *_):
            pass
    return load() if load else Nothing()
