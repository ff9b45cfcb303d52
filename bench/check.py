#!/usr/bin/env python3
"""Times `tolvane check` against one `cargo check --all-targets` of the same package.

    python3 bench/check.py --tolvane build/tools/tools/tolvane            # default jobs and -j2
    python3 bench/check.py --tolvane build/tools/tools/tolvane --runs 1 --jobs 2

The package depends on tolvane, serde (with derive), serde_json and regex, taken offline from
Debian's packaged crate sources (/usr/share/cargo/registry: apt-get install librust-serde-dev
librust-serde-derive-dev librust-serde-json-dev librust-regex-dev), and its gates make 6 ranges
of compilers (20 for the per-range figure). For each job setting it measures, wall clock:

- one cold `cargo check --all-targets` (a fresh target directory) and one cold `tolvane check`;
- with 20 ranges, the cold `tolvane check` less one cold `cargo check`, over the 19 ranges
  beyond the first;
- a second `tolvane check` with nothing changed;
- after an edit of one file, `tolvane check` against `cargo check` for the same edit;
- the disk of `target/tolvane-check` against one `cargo check`'s target directory (`du`, which
  counts a file linked from two directories once).

Every figure is the median over --runs. Everything is generated under --work (default
build/check-bench, which git ignores).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REGISTRY = "/usr/share/cargo/registry"


def package(work, name, ranges):
    """Writes a package whose gates make `ranges` (6 or 20) ranges; returns its directory."""
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "src"))
    os.makedirs(os.path.join(d, ".cargo"))
    with open(os.path.join(d, ".cargo", "config.toml"), "w") as f:
        f.write('[source.crates-io]\nreplace-with = "debian"\n'
                f'[source.debian]\ndirectory = "{REGISTRY}"\n'
                '[net]\noffline = true\n')
    with open(os.path.join(d, "Cargo.toml"), "w") as f:
        f.write(f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n'
                'rust-version = "1.56"\n[dependencies]\n'
                'serde = { version = "1", features = ["derive"] }\nserde_json = "1"\n'
                f'regex = "1"\ntolvane = {{ path = "{ROOT}" }}\n[workspace]\n')
    # Six ranges: stable split at 1.60 and 1.65, a nightly date, and the development builds
    # split as the stable ones are; each further bound of stable adds a stable and a dev range.
    bounds = [60, 65] + list(range(66, 66 + (ranges - 6) // 2))
    lines = ["use serde::{Deserialize, Serialize};",
             "#[derive(Serialize, Deserialize)]",
             "pub struct Point { pub x: i64, pub y: i64 }",
             "pub fn parse(s: &str) -> Option<Point> { serde_json::from_str(s).ok() }",
             "pub fn digits(s: &str) -> bool { regex::Regex::new(\"^[0-9]+$\").unwrap().is_match(s) }",
             "#[tolvane::all(nightly, since(2024-05-02))]",
             "pub fn flavour() -> &'static str { \"recent nightly\" }",
             "#[tolvane::not(all(nightly, since(2024-05-02)))]",
             "pub fn flavour() -> &'static str { \"other\" }"]
    for b in bounds:
        lines.append(f"#[tolvane::since(1.{b})]\npub fn f{b}() -> u32 {{ {b} }}")
    with open(os.path.join(d, "src", "lib.rs"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return d


def timed(argv, cwd, env=None):
    start = time.monotonic()
    r = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.monotonic() - start
    if r.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed:\n{r.stdout.decode()}\n{r.stderr.decode()}")
    return took, r.stdout.decode()


def disk(path):
    out = subprocess.run(["du", "-sk", path], stdout=subprocess.PIPE, check=True).stdout
    return int(out.split()[0]) / 1024


def edit(pkg, n):
    with open(os.path.join(pkg, "src", "lib.rs"), "a") as f:
        f.write(f"pub fn edited_{n}() {{}}\n")


def measure(tolvane, work, jobs, runs):
    env = dict(os.environ)
    for v in ("CARGO_TARGET_DIR", "TOLVANE_PRETEND_RUSTC_VERSION", "TOLVANE_NO_MSRV_ALLOW"):
        env.pop(v, None)
    j = ["-j", str(jobs)] if jobs else []
    figures = {k: [] for k in ("cargo", "check", "range20", "again", "edit_cargo", "edit_check",
                               "disk_cargo", "disk_check", "ranges")}
    for run in range(runs):
        pkg = package(work, "six", 6)
        took, _ = timed(["cargo", "check", "--all-targets", "--target-dir", "plain"] + j, pkg, env)
        figures["cargo"].append(took)
        figures["disk_cargo"].append(disk(os.path.join(pkg, "plain")))
        took, out = timed([tolvane, "check", "--"] + j, pkg, env)
        figures["check"].append(took)
        figures["ranges"].append(out.strip().splitlines()[-1])
        figures["disk_check"].append(disk(os.path.join(pkg, "target", "tolvane-check")))
        figures["again"].append(timed([tolvane, "check", "--"] + j, pkg, env)[0])
        edit(pkg, 1)
        figures["edit_cargo"].append(
            timed(["cargo", "check", "--all-targets", "--target-dir", "plain"] + j, pkg, env)[0])
        edit(pkg, 2)
        figures["edit_check"].append(timed([tolvane, "check", "--"] + j, pkg, env)[0])
        many = package(work, "twenty", 20)
        cold = timed(["cargo", "check", "--all-targets", "--target-dir", "plain"] + j, many, env)[0]
        took, out = timed([tolvane, "check", "--"] + j, many, env)
        count = int(out.strip().splitlines()[-1].split()[2])
        figures["range20"].append((took - cold) / (count - 1))
    m = {k: statistics.median(v) for k, v in figures.items() if k != "ranges"}
    label = f"-j{jobs}" if jobs else "default jobs"
    print(f"## {label} ({figures['ranges'][0]}), median of {runs}")
    print(f"cold cargo check --all-targets   {m['cargo']:6.2f} s")
    print(f"cold tolvane check               {m['check']:6.2f} s   {m['check'] / m['cargo']:.2f}x")
    print(f"20 ranges: each beyond the first {m['range20']:6.2f} s")
    print(f"second run, nothing changed      {m['again']:6.2f} s")
    print(f"edit: cargo check                {m['edit_cargo']:6.2f} s")
    print(f"edit: tolvane check              {m['edit_check']:6.2f} s   "
          f"{m['edit_check'] / (m['edit_cargo'] * 6):.2f}x cargo's times the ranges")
    print(f"disk: one target directory       {m['disk_cargo']:6.0f} MB")
    print(f"disk: target/tolvane-check       {m['disk_check']:6.0f} MB   "
          f"{m['disk_check'] / m['disk_cargo']:.2f}x")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tolvane", required=True, help="the tolvane program")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "check-bench"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--jobs", type=int, action="append",
                    help="cargo's -j (repeatable; 0 for cargo's default); default: 0 and 2")
    args = ap.parse_args()
    if not any(n.startswith("serde_json-") for n in os.listdir(REGISTRY)):
        sys.exit(f"{REGISTRY} lacks the crates: apt-get install librust-serde-dev "
                 "librust-serde-derive-dev librust-serde-json-dev librust-regex-dev")
    os.makedirs(args.work, exist_ok=True)
    for jobs in args.jobs or [0, 2]:
        measure(os.path.abspath(args.tolvane), args.work, jobs, args.runs)


if __name__ == "__main__":
    main()
