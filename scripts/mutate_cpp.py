#!/usr/bin/env python3
"""Mutation testing of chosen C++ files (scripts/mutate --cpp).

Each mutant is one small change to one file: a comparison flipped or
loosened, `&&` and `||` swapped, an integer constant moved by one, an `if`
condition forced true or false, or a statement deleted. For each, the unit
tests that cover the file (the table below) are rebuilt and run; a mutant
that they all still pass is a survivor, a fault the tests would not see.

The build is a tree of its own, build/mutate (Debug, no sanitizers), so the
dev build is left alone; only the covering test targets are built. The file
is written back however the run ends (Ctrl-C included), and a copy kept in
build/mutate/originals puts it back at the next start if the process was
killed outright.

Run by hand, not by the suite.
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "mutate"
ORIGINALS = BUILD / "originals"

# What is mutated, and the unit tests (binaries of tests/unit) that cover it.
# `regions`: (first line's pattern, last line's pattern) pairs; only code
# between them is mutated. None: the whole file.
TABLE = [
    {
        "file": "src/health/health.cpp",
        "tests": ["health_restarts_test", "web_health_document_test"],
        "regions": None,
    },
    {
        # The problem rules: their thresholds and keys, and the problems.
        "file": "src/health/problem_rules.h",
        "tests": ["health_problems_test", "web_health_document_test"],
        "regions": [(r"^inline constexpr ProblemRule problemRules\[", r"^constexpr std::string_view problemKeyText")],
    },
    {
        "file": "src/health/problems.cpp",
        "tests": ["health_problems_test", "web_health_document_test"],
        "regions": None,
    },
    {
        # The shown name and the compared MAC, which the problems group by.
        "file": "src/health/names.cpp",
        "tests": ["health_names_test", "registry_known_mac_test", "health_problems_test"],
        "regions": None,
    },
    {
        # The Host and Origin rule, and the head it reads them from.
        "file": "src/http/respond.cpp",
        "tests": ["app_routing_test", "fuzz_corpus_replay_test"],
        "regions": [(r"^bool senderAllowed\(", r"^}"), (r"^RequestHead headOf\(", r"^}")],
    },
    {
        # The lenient health fields of the info reply: their bounds, their
        # members, where their keys lead and how a value is taken.
        "file": "src/info/info_reply.cpp",
        "tests": ["info_reply_test", "control_identify_frames_test", "fuzz_corpus_replay_test"],
        "regions": [
            (r"^constexpr std::size_t longestBSSID", r"^constexpr std::int64_t int64Most"),
            (r"^  NumberMember numbers_\[", r"^  };"),
            (r"^ReplyReader::Target ReplyReader::numberTarget\(", r"^}"),
            (r"^ReplyReader::Target ReplyReader::wifiTarget\(", r"^}"),
            (r"^void ReplyReader::readWifi\(", r"^}"),
            (r"^    case Member::number: \{", r"^    }"),
            (r"^    case Member::bssid: \{", r"^    }"),
        ],
    },
    {
        "file": "src/discovery/sweep_targets.cpp",
        "tests": ["discovery_sweep_targets_test"],
        "regions": None,
    },
]

# A test binary that runs longer than this many times its time on the
# unchanged code (or than the floor) is a mutant that loops: killed.
TIMEOUT_FACTOR = 10
TIMEOUT_FLOOR_S = 10
# A rebuild normally takes seconds; one that hangs is stopped.
BUILD_TIMEOUT_S = 600


@dataclass
class Mutant:
    file: str
    line: int  # 1-based
    kind: str
    start: int  # offsets in the file's text
    end: int
    replacement: str

    def apply(self, text):
        return text[: self.start] + self.replacement + text[self.end :]

    def describe(self, text):
        lines = text.splitlines()
        before = lines[self.line - 1].strip()
        after = self.apply(text).splitlines()[self.line - 1].strip()
        return f"{self.file}:{self.line}: {self.kind}: `{before}` -> `{after}`"


# --- finding the places to mutate -------------------------------------------


def masked(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked (same length, line ends kept), so that only code matches."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and text[i:].lstrip(" \t").startswith("#"):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        at_line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            j = n if j < 0 else j + len(close)
            blank(i, j)
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            blank(i, j + 1)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def region_spans(text, regions):
    """Offsets [start, end) of the regions (whole lines), or the whole text."""
    if regions is None:
        return [(0, len(text))]
    lines = text.splitlines(keepends=True)
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line))
    spans = []
    for first, last in regions:
        for i, line in enumerate(lines):
            if re.search(first, line):
                for j in range(i, len(lines)):
                    if (j > i or first == last) and re.search(last, lines[j]):
                        spans.append((offsets[i], offsets[j + 1]))
                        break
                break
        else:
            sys.exit(f"mutate: no region starting with {first!r}: update the table")
    return spans


COMPARISONS = {
    "<": ["<=", ">="],
    "<=": ["<", ">"],
    ">": [">=", "<="],
    ">=": [">", "<"],
    "==": ["!="],
    "!=": ["=="],
}
STATEMENT = re.compile(
    r"(?:\+\+|--)?[A-Za-z_][\w:]*(?:<[^;=]*?>)?(?:\(|\.|->|\[|\s*(?:[-+*/|&^%]|<<|>>)?=(?!=)|\+\+|--)"
)
NOT_STATEMENTS = ("return", "case", "default", "break", "continue", "goto", "throw")


def matching_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def mutants_of(path, text):
    spec = next(s for s in TABLE if s["file"] == path)
    code = masked(text)
    spans = region_spans(text, spec["regions"])
    inside = lambda k: any(a <= k < b for a, b in spans)
    line_of = lambda k: text.count("\n", 0, k) + 1
    found = []

    def add(kind, start, end, replacement):
        if inside(start):
            found.append(Mutant(path, line_of(start), kind, start, end, replacement))

    # A comparison flipped or loosened; && and || swapped (clang-format
    # puts spaces around binary operators, never inside template brackets).
    for m in re.finditer(r"(?<= )(<=|>=|==|!=|<|>|&&|\|\|)(?= )", code):
        op = m.group(1)
        if op in ("&&", "||"):
            add("logic swapped", m.start(), m.end(), "||" if op == "&&" else "&&")
        else:
            for other in COMPARISONS[op]:
                add(f"comparison {op} -> {other}", m.start(), m.end(), other)

    # An integer constant moved by one (digit separators and suffixes kept).
    for m in re.finditer(r"(?<![\w.'])(\d[\d']*)(?![\d.'xXbB])", code):
        value = int(m.group(1).replace("'", ""))
        add(f"constant {value} -> {value + 1}", m.start(), m.end(), str(value + 1))
        if value > 0:
            add(f"constant {value} -> {value - 1}", m.start(), m.end(), str(value - 1))

    # An if's condition forced true or false (after its init-statement).
    for m in re.finditer(r"\bif \(", code):
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        cond_start = open_at + 1
        depth = 0
        for k in range(open_at + 1, close):
            if code[k] in "([{":
                depth += 1
            elif code[k] in ")]}":
                depth -= 1
            elif code[k] == ";" and depth == 0:
                cond_start = k + 1
        while code[cond_start] == " ":
            cond_start += 1
        for forced in ("true", "false"):
            add(f"condition forced {forced}", cond_start, close, forced)

    # A statement deleted: an expression statement on a line of its own
    # (a call, an assignment, an increment) becomes an empty one.
    offset = 0
    previous = ";"
    for line in code.splitlines(keepends=True):
        stripped = line.strip()
        lead = len(line) - len(line.lstrip())
        if (
            stripped.endswith(";")
            and previous[-1:] in (";", "{", "}", ":")
            and STATEMENT.match(stripped)
            and stripped.split("(")[0].split()[0] not in NOT_STATEMENTS
            and stripped.count("(") == stripped.count(")")
        ):
            start = offset + lead
            add("statement deleted", start, start + len(stripped), ";")
        if stripped:
            previous = stripped
        offset += len(line)
    found.sort(key=lambda mu: (mu.start, mu.kind))
    return found


# --- building and running ----------------------------------------------------


def run(cmd, timeout, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout, **kw)


def configure(jobs):
    if (BUILD / "build.ninja").exists():
        return
    print("mutate: configuring build/mutate (Debug, no sanitizers)", flush=True)
    r = run(
        ["cmake", "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
         "-DCORVALITE_WERROR=OFF", "-DCORVALITE_SANITIZE="],
        BUILD_TIMEOUT_S,
    )
    if r.returncode != 0:
        sys.exit("mutate: cmake failed\n" + r.stdout[-4000:])


def build(targets, jobs):
    try:
        r = run(["cmake", "--build", str(BUILD), "-j", str(jobs), "--target", *targets], BUILD_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return False, "build timed out"
    return r.returncode == 0, r.stdout


def run_tests(tests, limits):
    """'survived', or 'killed' / 'timed out' with the test that saw it."""
    for t in tests:
        binary = BUILD / "tests" / t
        try:
            r = run([str(binary)], limits[t], cwd=str(BUILD / "tests"))
        except subprocess.TimeoutExpired:
            return "timed out", t
        if r.returncode != 0:
            return "killed", t
    return "survived", None


class Restorer:
    """Keeps the original text of the file being mutated, on disk too, and
    writes it back whatever happens."""

    def __init__(self):
        self.path = None
        self.text = None

    def hold(self, path, text):
        backup = ORIGINALS / path
        backup.parent.mkdir(parents=True, exist_ok=True)
        backup.write_text(text)
        self.path, self.text = path, text

    def restore(self):
        if self.path is None:
            return
        (ROOT / self.path).write_text(self.text)
        (ORIGINALS / self.path).unlink(missing_ok=True)
        self.path = self.text = None

    @staticmethod
    def leftovers():
        """Files a killed run left mutated: written back from their copies."""
        if not ORIGINALS.exists():
            return
        for backup in sorted(p for p in ORIGINALS.rglob("*") if p.is_file()):
            rel = backup.relative_to(ORIGINALS)
            print(f"mutate: restoring {rel}, left mutated by an earlier run", flush=True)
            (ROOT / rel).write_text(backup.read_text())
            backup.unlink()


def on_signal(signum, frame):
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(prog="scripts/mutate --cpp", description=__doc__.split("\n\n")[0])
    parser.add_argument("--file", action="append", help="only this file of the table (repeatable)")
    parser.add_argument("--budget", type=int, default=0,
                        help="at most this many mutants per file, a fixed sample (0: all)")
    parser.add_argument("--seed", type=int, default=1, help="the sample's seed")
    parser.add_argument("-j", "--jobs", type=int, default=4, help="build jobs (default 4)")
    parser.add_argument("--list", action="store_true", help="print the mutants, run nothing")
    args = parser.parse_args()

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, on_signal)
    Restorer.leftovers()
    specs = [s for s in TABLE if not args.file or s["file"] in args.file]
    if args.file and len(specs) != len(args.file):
        sys.exit("mutate: files in the table: " + ", ".join(s["file"] for s in TABLE))

    if args.list:
        # Listing only: a reader that stops early (head) ends it quietly.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    plans = []
    for spec in specs:
        text = (ROOT / spec["file"]).read_text()
        all_mutants = mutants_of(spec["file"], text)
        chosen = all_mutants
        if args.budget and len(all_mutants) > args.budget:
            chosen = sorted(random.Random(args.seed).sample(all_mutants, args.budget), key=lambda mu: mu.start)
        plans.append((spec, text, chosen, len(all_mutants)))
        if args.list:
            print(f"== {spec['file']}: {len(chosen)} of {len(all_mutants)} mutants")
            for mu in chosen:
                print("  " + mu.describe(text))
    if args.list:
        return 0

    configure(args.jobs)
    restorer = Restorer()
    results = []
    started = time.monotonic()
    try:
        for spec, text, chosen, total in plans:
            tests = spec["tests"]
            ok, log = build(tests, args.jobs)
            if not ok:
                sys.exit(f"mutate: the unchanged tree does not build\n{log[-4000:]}")
            limits = {}
            for t in tests:
                t0 = time.monotonic()
                r = run([str(BUILD / "tests" / t)], None, cwd=str(BUILD / "tests"))
                if r.returncode != 0:
                    sys.exit(f"mutate: {t} fails on the unchanged code\n{r.stdout[-4000:]}")
                limits[t] = max(TIMEOUT_FLOOR_S, TIMEOUT_FACTOR * (time.monotonic() - t0))
            print(f"== {spec['file']}: {len(chosen)} of {total} mutants, tests {' '.join(tests)}", flush=True)
            counts = {"killed": 0, "timed out": 0, "survived": 0, "not built": 0}
            survivors = []
            restorer.hold(spec["file"], text)
            for i, mu in enumerate(chosen, 1):
                (ROOT / spec["file"]).write_text(mu.apply(text))
                ok, _ = build(tests, args.jobs)
                if not ok:
                    outcome, by = "not built", None
                else:
                    outcome, by = run_tests(tests, limits)
                counts[outcome] += 1
                if outcome == "survived":
                    survivors.append(mu)
                    print(f"  [{i}/{len(chosen)}] SURVIVED {mu.describe(text)}", flush=True)
                else:
                    print(f"  [{i}/{len(chosen)}] {outcome}{' by ' + by if by else ''}", flush=True)
            restorer.restore()
            results.append((spec["file"], counts, survivors, text))
    except KeyboardInterrupt:
        print("\nmutate: stopped", flush=True)
    finally:
        restorer.restore()

    print(f"\nSurvivors ({time.monotonic() - started:.0f} s):")
    for path, counts, survivors, text in results:
        for mu in survivors:
            print("  " + mu.describe(text))
    print(f"\n{'file':40} {'score':>8} {'killed':>7} {'timeout':>8} {'survived':>9} {'not built':>10}")
    all_killed = all_scored = 0
    for path, c, _, _ in results:
        scored = c["killed"] + c["timed out"] + c["survived"]
        killed = c["killed"] + c["timed out"]
        all_killed += killed
        all_scored += scored
        score = f"{100 * killed / scored:.2f}" if scored else "-"
        print(f"{path:40} {score:>8} {c['killed']:>7} {c['timed out']:>8} {c['survived']:>9} {c['not built']:>10}")
    if all_scored:
        print(f"{'all':40} {100 * all_killed / all_scored:>8.2f}")
    # The dev build notices the restored files by their times and rebuilds
    # them; the mutate tree does too at its next start.
    return 0


if __name__ == "__main__":
    sys.exit(main())
