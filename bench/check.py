#!/usr/bin/env python3
"""Times `tolvane check` against one `cargo check --all-targets` of the same package.

    python3 bench/check.py --tolvane build/tools/tools/tolvane            # default jobs and -j2
    python3 bench/check.py --tolvane build/tools/tools/tolvane --runs 1 --jobs 2

The package depends on tolvane, as a user gets it: from a registry (a directory source of what
`cargo package --workspace` makes of this tree, so tolvane and its bridge crate tolvane-bridge
come as published), and on regex, regex-syntax, bytes, either, itoa, fnv, cfg-if,
unicode-ident, itertools, hashbrown, unicode-segmentation, unicode-width and bitflags: Debian's
packaged crate sources, taken with `apt-get download` and `dpkg -x` (never installed) into
--work, their dev-dependencies stripped, and used offline as a directory source. None has a
build script (the bench refuses one that has: several of Debian's crates ask the compiler for
its version there, and the project runs no other code of that kind). Its gates make 6 ranges of
compilers (20 for the per-range figure). `--path` makes tolvane a path dependency on this tree
instead, as before: `tolvane check` then builds the bridge again in every range, since it
shares no path dependency between ranges. For each job setting it measures, wall clock:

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
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from cargo_package import packaged, vendored, version_of

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The crates the package uses, and the Debian package of each.
CRATES = [("regex", "librust-regex-dev"), ("regex-syntax", "librust-regex-syntax-dev"),
          ("bytes", "librust-bytes-dev"), ("either", "librust-either-dev"),
          ("itoa", "librust-itoa-dev"), ("fnv", "librust-fnv-dev"),
          ("cfg-if", "librust-cfg-if-dev"), ("unicode-ident", "librust-unicode-ident-dev"),
          ("itertools", "librust-itertools-dev"), ("hashbrown", "librust-hashbrown-dev"),
          ("unicode-segmentation", "librust-unicode-segmentation-dev"),
          ("unicode-width", "librust-unicode-width-dev"), ("bitflags", "librust-bitflags-dev")]


def registry(work):
    """A directory source of CRATES under `work`, each package downloaded once; its path."""
    reg = os.path.join(work, "registry")
    os.makedirs(reg, exist_ok=True)
    for crate, deb in CRATES:
        unpacked = os.path.join(work, "debs", deb)
        held = os.path.join(unpacked, "usr", "share", "cargo", "registry")
        if not os.path.isdir(held):
            download = unpacked + ".download"
            shutil.rmtree(download, ignore_errors=True)
            os.makedirs(download)
            r = subprocess.run(["apt-get", "download", "-q", deb], cwd=download,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            debs = [f for f in os.listdir(download) if f.endswith(".deb")]
            if r.returncode != 0 or len(debs) != 1:
                sys.exit(f"apt-get download {deb} failed (apt-get update first?):\n{r.stdout}")
            shutil.rmtree(unpacked, ignore_errors=True)
            subprocess.run(["dpkg", "-x", os.path.join(download, debs[0]), unpacked], check=True)
            shutil.rmtree(download)
        names = [n for n in os.listdir(held) if n.rsplit("-", 1)[0] == crate]
        if len(names) != 1:
            sys.exit(f"{deb} holds {os.listdir(held)}, not one {crate}")
        source, dest = os.path.join(held, names[0]), os.path.join(reg, names[0])
        if os.path.isdir(dest):
            continue
        shutil.copytree(source, dest + ".tmp", symlinks=True)
        manifest = os.path.join(dest + ".tmp", "Cargo.toml")
        with open(manifest) as f:
            text = f.read()
        if os.path.exists(os.path.join(dest + ".tmp", "build.rs")) or re.search(
                r"^build\s*=", text, re.M):
            sys.exit(f"{crate} has a build script: the bench uses crates without one")
        # The dev-dependencies' tables, which the bench never builds and the source lacks.
        text = re.sub(r"^\[dev-dependencies[^\n]*\n(?:[^\[\n][^\n]*\n|\n)*", "", text, flags=re.M)
        with open(manifest, "w") as f:
            f.write(text)
        os.rename(dest + ".tmp", dest)
    return reg


def published(work, reg):
    """A directory source of the crates in `reg` and of tolvane's packages as
    `cargo package --workspace` ships them; its path and tolvane's version."""
    crates = packaged(Path(ROOT) / "Cargo.toml", Path(work) / "package")
    vendor = Path(work) / "vendor"
    vendored(crates, vendor)
    for name in os.listdir(reg):
        shutil.copytree(os.path.join(reg, name), vendor / name, symlinks=True)
    return str(vendor), version_of(crates, "tolvane")


def package(work, name, ranges, reg, tolvane):
    """Writes a package whose gates make `ranges` (6 or 20) ranges and that takes tolvane from
    the directory source `reg` at version `tolvane`, or from this tree if that is None; returns
    its directory."""
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "src"))
    os.makedirs(os.path.join(d, ".cargo"))
    with open(os.path.join(d, ".cargo", "config.toml"), "w") as f:
        f.write('[source.crates-io]\nreplace-with = "debian"\n'
                f'[source.debian]\ndirectory = "{reg}"\n'
                '[net]\noffline = true\n')
    with open(os.path.join(d, "Cargo.toml"), "w") as f:
        f.write(f'[package]\nname = "{name}"\nversion = "0.1.0"\nedition = "2021"\n'
                'rust-version = "1.56"\n[dependencies]\n'
                'regex = { version = "1", default-features = false, features = ["std", "unicode", '
                '"perf-cache", "perf-dfa", "perf-inline"] }\nregex-syntax = "0.6"\n'
                'bytes = "1"\neither = "1"\nitoa = "1"\nfnv = "1"\ncfg-if = "1"\n'
                'unicode-ident = "1"\nitertools = "0.10"\n'
                'hashbrown = { version = "0.12", default-features = false }\n'
                'unicode-segmentation = "1"\nunicode-width = "0.1"\nbitflags = "1"\n'
                + (f'tolvane = {{ path = "{ROOT}" }}\n' if tolvane is None
                   else f'tolvane = "={tolvane}"\n')
                + '[workspace]\n')
    # Six ranges: stable split at 1.60 and 1.65, a nightly date, and the development builds
    # split as the stable ones are; each further bound of stable adds a stable and a dev range.
    bounds = [60, 65] + list(range(66, 66 + (ranges - 6) // 2))
    lines = ["pub fn digits(s: &str) -> bool { regex::Regex::new(\"^[0-9]+$\").unwrap().is_match(s) }",
             "pub fn parts(s: &str) -> usize { regex_syntax::Parser::new().parse(s).map_or(0, |h| h.to_string().len()) }",
             "pub fn shown(n: u64) -> bytes::Bytes { bytes::Bytes::copy_from_slice(itoa::Buffer::new().format(n).as_bytes()) }",
             "pub fn side(n: i32) -> either::Either<i32, u32> { if n < 0 { either::Left(n) } else { either::Right(n as u32) } }",
             "pub fn map() -> fnv::FnvHashMap<u8, u8> { fnv::FnvHashMap::default() }",
             "cfg_if::cfg_if! { if #[cfg(unix)] { pub const UNIX: bool = true; } else { pub const UNIX: bool = false; } }",
             "pub fn ident(c: char) -> bool { unicode_ident::is_xid_start(c) }",
             "pub fn joined(v: &[u8]) -> String { itertools::Itertools::join(&mut v.iter(), \",\") }",
             "pub fn set() -> hashbrown::HashSet<u8, fnv::FnvBuildHasher> { Default::default() }",
             "pub fn words(s: &str) -> usize { unicode_segmentation::UnicodeSegmentation::unicode_words(s).count() }",
             "pub fn width(s: &str) -> usize { unicode_width::UnicodeWidthStr::width(s) }",
             "bitflags::bitflags! { pub struct Flags: u8 { const A = 1; const B = 2; } }",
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


def measure(tolvane, work, jobs, runs, reg, version):
    env = dict(os.environ)
    for v in ("CARGO_TARGET_DIR", "TOLVANE_PRETEND_RUSTC_VERSION", "TOLVANE_NO_MSRV_ALLOW"):
        env.pop(v, None)
    j = ["-j", str(jobs)] if jobs else []
    load = os.getloadavg()[0]
    figures = {k: [] for k in ("cargo", "check", "range20", "again", "edit_cargo", "edit_check",
                               "disk_cargo", "disk_check", "ranges")}
    for run in range(runs):
        pkg = package(work, "six", 6, reg, version)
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
        many = package(work, "twenty", 20, reg, version)
        cold = timed(["cargo", "check", "--all-targets", "--target-dir", "plain"] + j, many, env)[0]
        took, out = timed([tolvane, "check", "--"] + j, many, env)
        count = int(out.strip().splitlines()[-1].split()[2])
        figures["range20"].append((took - cold) / (count - 1))
    m = {k: statistics.median(v) for k, v in figures.items() if k != "ranges"}
    label = f"-j{jobs}" if jobs else "default jobs"
    source = "a path dependency" if version is None else "from a registry"
    print(f"## {label}, tolvane {source} ({figures['ranges'][0]}), median of {runs}, "
          f"load average {load:.1f} before and {os.getloadavg()[0]:.1f} after")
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
    ap.add_argument("--path", action="store_true",
                    help="take tolvane as a path dependency on this tree, not from a registry")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    reg, version = registry(args.work), None
    if not args.path:
        reg, version = published(args.work, reg)
    for jobs in args.jobs or [0, 2]:
        measure(os.path.abspath(args.tolvane), args.work, jobs, args.runs, reg, version)


if __name__ == "__main__":
    main()
