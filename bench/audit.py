#!/usr/bin/env python3
"""What `tolvane audit` costs on inputs that are large in one dimension each.

Each case generates a package under --work (default build/audit-bench/), runs the given
`tolvane` in it and prints its wall time, its maximum resident set (from the kernel's rusage of
that one process) and, where it matters, the bytes it wrote to stderr:

  fix      one module of N fixable gates, `audit` and `audit --fix --dry-run`: the diff's memory
           against the plain audit's;
  imports  N files, each one gate: reached through `use tolvane::since;`, and written
           `#[tolvane::since(..)]` without any import;
  line     N gates on one line: the findings' memory and what the human output prints.

Usage: audit.py [--tolvane PATH] [--only fix|imports|line] [--sizes fix=2000,8000 ...]
                [--runs N] [--limit KB] [--work DIR]
Only the Python standard library is used.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

SIZES = {"fix": [2000, 8000, 25458], "imports": [5000, 20001], "line": [4000, 8000]}


def package(dir_, files):
    """Writes a package of `files` ({relative path: text}) with rust-version 1.60."""
    if dir_.exists():
        shutil.rmtree(dir_)
    (dir_ / "src").mkdir(parents=True)
    (dir_ / "Cargo.toml").write_text(
        '[package]\nname = "bench"\nversion = "0.1.0"\nedition = "2021"\n'
        'rust-version = "1.60"\n[workspace]\n')
    for rel, text in files.items():
        path = dir_ / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    # `cargo metadata` answered from a file, so that only tolvane is measured.
    meta = subprocess.run(["cargo", "metadata", "--no-deps", "--format-version", "1", "--offline",
                           "--manifest-path", str(dir_ / "Cargo.toml")],
                          check=True, capture_output=True).stdout
    (dir_ / "metadata.json").write_bytes(meta)
    cargo = dir_ / "cargo"
    cargo.write_text(f'#!/bin/sh\ncat "{dir_ / "metadata.json"}"\n')
    cargo.chmod(0o755)


# The address space a run may take, in kB (--limit); none by default.
LIMIT_KB = None


def limit():
    if LIMIT_KB is not None:
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT_KB * 1024, LIMIT_KB * 1024))


def measure(tolvane, dir_, args, runs):
    """The median wall time, the largest maximum resident set (kB) and the stderr and stdout
    sizes (bytes) of `runs` runs of `tolvane audit <args>` in `dir_`."""
    walls, rss, err, out = [], 0, 0, 0
    env = dict(os.environ, CARGO=str(dir_ / "cargo"))
    for _ in range(runs):
        with open(dir_ / "stderr", "wb") as e, open(dir_ / "stdout", "wb") as o:
            start = time.monotonic()
            p = subprocess.Popen([str(tolvane), "audit", *args], cwd=dir_, env=env, stdout=o,
                                 stderr=e, preexec_fn=limit)
            _, status, usage = os.wait4(p.pid, 0)
            walls.append(time.monotonic() - start)
            p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode not in (0, 1):
            sys.exit(f"tolvane audit {' '.join(args)} in {dir_} exited {p.returncode}: "
                     + (dir_ / "stderr").read_text()[-2000:])
        rss = max(rss, usage.ru_maxrss)
        err = (dir_ / "stderr").stat().st_size
        out = (dir_ / "stdout").stat().st_size
    walls.sort()
    return walls[len(walls) // 2], rss, err, out


def row(*cells):
    print("  ".join(f"{c:>14}" if i else f"{c:<34}" for i, c in enumerate(cells)), flush=True)


def fix_case(tolvane, work, sizes, runs):
    print("One module of N fixable gates: plain audit and --fix --dry-run")
    row("case", "wall s", "max RSS kB", "diff bytes", "x audit RSS")
    for n in sizes:
        text = "".join(f"#[tolvane::since(1.0)]\npub fn f{k}() {{}}\n" for k in range(n))
        dir_ = work / f"fix-{n}"
        package(dir_, {"src/lib.rs": text})
        wall, base, _, _ = measure(tolvane, dir_, [], runs)
        row(f"audit, {n} gates ({len(text) // 1000} kB)", f"{wall:.2f}", base, "")
        wall, rss, _, out = measure(tolvane, dir_, ["--fix", "--dry-run"], runs)
        row(f"--fix --dry-run, {n} gates", f"{wall:.2f}", rss, out, f"{rss / base:.2f}")


def imports_case(tolvane, work, sizes, runs):
    print("N files, one gate each: through `use tolvane::since;` and written in full")
    row("case", "wall s", "max RSS kB", "", "x in full")
    for n in sizes:
        results = []
        for imported in (False, True):
            files = {"src/lib.rs": "".join(f"pub mod m{k};\n" for k in range(n))}
            for k in range(n):
                if imported:
                    files[f"src/m{k}.rs"] = "use tolvane::since;\n#[since(1.70)]\npub fn f() {}\n"
                else:
                    files[f"src/m{k}.rs"] = "#[tolvane::since(1.70)]\npub fn f() {}\n"
            dir_ = work / f"imports-{n}-{'use' if imported else 'full'}"
            package(dir_, files)
            results.append(measure(tolvane, dir_, [], runs))
        row(f"{n} files, in full", f"{results[0][0]:.2f}", results[0][1])
        row(f"{n} files, imported", f"{results[1][0]:.2f}", results[1][1], "",
            f"{results[1][0] / results[0][0]:.2f}")


def line_case(tolvane, work, sizes, runs):
    print("N gates on one line: the findings, shown to people")
    row("case", "wall s", "max RSS kB", "stderr bytes", "bytes a finding")
    for n in sizes:
        text = " ".join(f"#[tolvane::since(1.0)] pub fn f{k}() {{}}" for k in range(n)) + "\n"
        dir_ = work / f"line-{n}"
        package(dir_, {"src/lib.rs": text})
        wall, rss, err, _ = measure(tolvane, dir_, [], runs)
        row(f"{n} gates, a {len(text) // 1000} kB line", f"{wall:.2f}", rss, err, err // n)


CASES = {"fix": fix_case, "imports": imports_case, "line": line_case}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tolvane", type=Path, default=ROOT / "build" / "tools" / "tools" / "tolvane")
    ap.add_argument("--only", choices=sorted(CASES), action="append")
    ap.add_argument("--sizes", action="append", default=[],
                    help="CASE=N,N,...: the sizes of one case (defaults: "
                    + "; ".join(f"{k}={','.join(map(str, v))}" for k, v in SIZES.items()) + ")")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=int, metavar="KB",
                    help="the address space of each run, so that a runaway one ends in an error")
    ap.add_argument("--work", type=Path, default=ROOT / "build" / "audit-bench")
    args = ap.parse_args()
    global LIMIT_KB
    LIMIT_KB = args.limit
    sizes = dict(SIZES)
    for s in args.sizes:
        case, _, values = s.partition("=")
        if case not in CASES:
            sys.exit(f"unknown case {case}")
        sizes[case] = [int(v) for v in values.split(",") if v]
    tolvane = args.tolvane.resolve()
    if not tolvane.exists():
        sys.exit(f"{tolvane} not found: build it (cmake -S . -B build/tools "
                 "-DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build/tools --target tolvane)")
    args.work.mkdir(parents=True, exist_ok=True)
    for case in args.only or list(CASES):
        CASES[case](tolvane, args.work.resolve(), sizes[case], args.runs)
        print()


if __name__ == "__main__":
    main()
