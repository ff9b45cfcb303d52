#!/usr/bin/env python3
"""Times the real compiler on generated crates, and the cold build of the plug-in.

    python3 bench/compile.py                  # everything, default sizes (a few minutes)
    python3 bench/compile.py --only expand    # one part: expand, check, cold (or cxx)
    python3 bench/compile.py --n 200 --runs 1 --cold-runs 1   # a quick look

Expansion (`rustc +nightly -Zunpretty=expanded`) and `cargo check` are timed on crates of N
functions of about 130 tokens each, one crate per variant: no attribute, `#[cfg(all())]`, the
bench's own identity attribute macro (the floor of any proc macro), the same crate putting
tolvane's `#[allow(clippy::incompatible_msrv)]` in front (the floor of a kept item), and
tolvane's macros. Every
round runs each variant once, in a shuffled order, so the variants share whatever load the
machine has at that moment; ratios are taken within a round, then summarised as the median and
the range over rounds. Times are wall clock and the children's CPU time (user + system), the
latter less disturbed by other work on the machine.

The cold build, first as a user gets it: a clean `cargo build` of a crate with an empty lib
that depends on tolvane from a registry (a directory source of the packages as `cargo package`
ships them), against the same of an empty proc-macro crate and of one whose build script
compiles one C++ file; in shuffled order, each with a fresh CARGO_TARGET_DIR, with cargo's
default jobs and then with CARGO_BUILD_JOBS=2 (`--cold-jobs`). Beside it, for continuity, the
clean `cargo build` of tolvane's own checkout as the root package (the dev profile's debug
information and incremental compilation), with the floors of the way tolvane is built: an empty
crate with a build script that does nothing, and one whose build script compiles a single C++17
file using <string>, <vector>, <variant>, <memory>, <optional>.

The profile part (only with `--only profile`, needs perf) samples one expansion of each variant
and splits the CPU time between the compiler, the kernel and the macro's library, Rust and C++.

The callgrind part (only with `--only callgrind`, needs valgrind) counts the instructions of one
expansion of each variant instead: exact on a loaded machine, so it shows small differences.

The gated part (only with `--only gated`, needs nightly) expands and checks one function of
about 100,000 tokens under `#[tolvane::gated]`: with no gates, and with a gate every 100 tokens
or so, against the same function under the identity macro (with `#[cfg(all())]` where the
gates stand, the floor of what rustc itself does with a rewritten gate).

The gated-shapes part (only with `--only gated-shapes`, needs nightly) expands and checks the
two shapes that once cost `gated` the square of their size, each at two sizes: gates stacked on
one struct field, and brace-macro statements each under a gate; against the identity macro given
what `gated` writes, so the ratios show what `gated` adds and the doubling shows its growth.

The cxx part (only with `--only cxx`) times the C++ core alone: per-file translation units
compiled in parallel, one unity translation unit, two halves, and the standard headers alone,
at each optimisation level.

Everything is generated under --work (default build/compile-bench, which git ignores).
"""

import argparse
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from cargo_package import packaged, vendored, version_of

ROOT = Path(__file__).resolve().parent.parent

# About 130 tokens, valid as a `const fn` so that `attr(..., const)` compiles too.
FUNCTION = """\
pub fn f{i}(a: u32, b: u32) -> u32 {{
    let mut x = a.wrapping_mul(31).wrapping_add(b);
    let mut i = 0;
    while i < 8 {{
        x = (x ^ (x >> 3)).wrapping_mul(0x9e37_79b9);
        if x % 7 == 3 {{ x = x.rotate_left(5); }} else {{ x = x.wrapping_sub(i); }}
        i += 1;
    }}
    let y = if a > b {{ a - b }} else {{ b - a }};
    let z = [x, y, a, b];
    z[(x % 4) as usize] ^ z[(y % 4) as usize].wrapping_add(0x55)
}}
"""

# Twenty terms, each true on any compiler from 1.34 on, so the item is kept.
ALL20 = ("all(since(1.0), since(1.10), since(1.20), since(1.30), not(before(1.5)), "
         "not(before(1.15)), not(before(1.25)), any(stable, beta, nightly), not(before(1.31)), "
         "since(1.31), since(1.32), since(1.33), since(1.34), not(before(1.34)), since(1.2.3), "
         "since(1.12.1), not(before(1.1)), any(since(1.0), beta), since(1.7), since(1.3))")

# Twenty releases, the first true on any compiler from 1.99 on, the last from 1.80 on.
ANY20 = "any(" + ", ".join("since(1.%d)" % m for m in range(99, 79, -1)) + ")"

# name, attribute, needs tolvane. `allow_prefix` is the floor of a kept item: the identity crate
# emitting the same lint-allowing attribute that tolvane puts in front, made token by token;
# `allow_parsed` makes it from its text; `allow_source` has it written in the source.
# `inline_source` and `const_source` are the floors of the two `attr` variants: their output
# written in the source (the latter as `pub const fn`), behind the identity macro.
VARIANTS = [
    ("none", "", False),
    ("cfg_all", "#[cfg(all())]", False),
    ("identity", "#[identity::identity]", False),
    ("allow_prefix", "#[identity::allow_prefix]", False),
    ("allow_parsed", "#[identity::allow_parsed]", False),
    ("allow_source", "#[allow(clippy::incompatible_msrv)]\n#[identity::identity]", False),
    ("inline_source",
     "#[allow(clippy::incompatible_msrv)]\n#[cfg_attr(all(), inline)]\n#[identity::identity]",
     False),
    ("const_source", "#[allow(clippy::incompatible_msrv)]\n#[identity::identity]", False),
    ("since", "#[tolvane::since(1.34)]", True),
    ("before", "#[tolvane::before(1.34)]", True),
    ("attr_inline", "#[tolvane::attr(since(1.34), inline)]", True),
    ("attr_const", "#[tolvane::attr(since(1.34), const)]", True),
    ("all20", "#[tolvane::" + ALL20 + "]", True),
    ("any20", "#[tolvane::" + ANY20 + "]", True),
]
BASELINE = "identity"
# Variants whose function is written `const fn` in the source.
CONST_SOURCE = {"const_source"}


def function(variant, i):
    text = FUNCTION.format(i=i)
    return text.replace("pub fn", "pub const fn", 1) if variant in CONST_SOURCE else text


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def run(cmd, cwd=None, env=None, quiet=True):
    """Runs `cmd`; returns (wall seconds, child CPU seconds). Fails loudly on error."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE if quiet else None,
                          stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {' '.join(map(str, cmd))}\n{proc.stderr}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def capture(cmd, cwd=None, env=None):
    proc = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True)
    return proc.returncode, proc.stdout, proc.stderr


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def generate(work, variants, n, tolvane):
    """A cargo workspace with one library crate per variant; returns the workspace path."""
    ws = work / "ws"
    members = [f"v_{name}" for name, *_ in variants]
    write_if_changed(ws / "Cargo.toml",
                     "[workspace]\nmembers = [" + ", ".join(f'"{m}"' for m in members) + "]\n")
    for name, attribute, *_ in variants:
        deps = f'identity = {{ path = "{ROOT / "bench" / "identity"}" }}\n'
        if tolvane:
            deps += f'tolvane = {{ path = "{tolvane}" }}\n'
        write_if_changed(ws / f"v_{name}" / "Cargo.toml",
                         f'[package]\nname = "v_{name}"\nversion = "0.0.0"\nedition = "2018"\n'
                         f'publish = false\n\n[lib]\npath = "lib.rs"\n\n[dependencies]\n{deps}')
        prefix = attribute + "\n" if attribute else ""
        body = "".join(prefix + function(name, i) for i in range(n))
        write_if_changed(ws / f"v_{name}" / "lib.rs", "#![allow(unused)]\n" + body)
    return ws


def proc_macro_artifacts(ws, toolchain, target_dir):
    """Builds the workspace's proc macros with `cargo <toolchain> check` and returns
    {crate name: path of its dynamic library}."""
    env = dict(os.environ, CARGO_TARGET_DIR=str(target_dir))
    cmd = ["cargo"] + ([toolchain] if toolchain else []) + [
        "check", "--workspace", "--offline", "--message-format=json"]
    code, out, err = capture(cmd, cwd=ws, env=env)
    if code != 0:
        sys.exit(f"building the bench crates failed:\n{err}")
    libs = {}
    for line in out.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if msg.get("reason") != "compiler-artifact":
            continue
        if "proc-macro" in msg["target"]["kind"]:
            libs[msg["target"]["name"]] = msg["filenames"][0]
    return libs


def summarise(samples):
    med = statistics.median(samples)
    return med, min(samples), max(samples)


def report(title, names, rounds, n):
    """`rounds` is a list of {variant: (wall, cpu)}; prints one table."""
    print(f"\n## {title}: {len(rounds)} rounds, N = {n}")
    header = (f"{'variant':<12} {'wall median':>11} {'wall min-max':>15} {'cpu median':>10} "
              f"{'x ' + BASELINE + ' (wall)':>22} {'x ' + BASELINE + ' (cpu)':>21} "
              f"{'cpu us/item vs none':>20}")
    print(header)
    print("-" * len(header))
    for name in names:
        walls = [r[name][0] for r in rounds]
        cpus = [r[name][1] for r in rounds]
        wmed, wmin, wmax = summarise(walls)
        cmed, _, _ = summarise(cpus)
        cells = [f"{name:<12}", f"{wmed:>10.3f}s", f"{wmin:>7.3f}-{wmax:<7.3f}", f"{cmed:>9.3f}s"]
        for k in (0, 1):
            if BASELINE in names:
                ratios = [r[name][k] / r[BASELINE][k] for r in rounds]
                rmed, rmin, rmax = summarise(ratios)
                cells.append(f"{rmed:>8.3f} ({rmin:.3f}-{rmax:.3f})".rjust(22 - k))
            else:
                cells.append("-".rjust(22 - k))
        if "none" in names:
            extra = statistics.median(r[name][1] - r["none"][1] for r in rounds) / n * 1e6
            cells.append(f"{extra:>20.2f}")
        print(" ".join(cells))
    pairs = [(name[2:], name) for name in names if name.startswith("b_") and name[2:] in names]
    if pairs:
        print(f"\n{'b_ over a (same round)':<24} {'wall':>22} {'cpu':>22}")
        for a, b in pairs:
            cells = [f"{b + ' / ' + a:<24}"]
            for k in (0, 1):
                rmed, rmin, rmax = summarise([r[b][k] / r[a][k] for r in rounds])
                cells.append(f"{rmed:>8.3f} ({rmin:.3f}-{rmax:.3f})".rjust(22))
            print(" ".join(cells))
    sys.stdout.flush()


def bench_rounds(label, names, runs, one, warmup):
    rounds = []
    for k in range(1 - warmup, runs + 1):
        order = list(names)
        random.shuffle(order)
        times = {name: one(name) for name in order}
        if k <= 0:
            continue  # warm-up: caches, page cache, rustup's first look at the toolchain
        rounds.append(times)
        log(f"  {label} round {k}/{runs}: " +
            ", ".join(f"{name} {times[name][0]:.2f}s" for name in names))
    return rounds


def expansion_setup(args, work, variants, tolvane):
    """The proc macros built by nightly and one source per variant: (names, sources, externs),
    or None without a nightly toolchain."""
    code, _, _ = capture(["rustc", "+nightly", "--version"])
    if code != 0:
        log("expansion: skipped, no nightly toolchain (`rustc +nightly`)")
        return None
    ws = generate(work, variants, args.n, tolvane)
    log("expansion: building the proc macros with nightly")
    libs = proc_macro_artifacts(ws, "+nightly", work / f"target-nightly{args.tag}")
    externs = []
    for crate, path in sorted(libs.items()):
        externs += ["--extern", f"{crate}={path}"]
    sources = {name: ws / f"v_{name}" / "lib.rs" for name, *_ in variants}
    names = [name for name, *_ in variants]
    if args.tolvane_b and tolvane:
        # The second copy is loaded beside the first under the name `tolvane_b`, and its
        # variants run in the same rounds, so that the two are compared under the same load.
        ws_b = work / "ws-b"
        write_if_changed(ws_b / "Cargo.toml",
                         '[package]\nname = "probe"\nversion = "0.0.0"\nedition = "2018"\n'
                         'publish = false\n\n[lib]\npath = "lib.rs"\n\n[dependencies]\n'
                         f'tolvane = {{ path = "{Path(args.tolvane_b).resolve()}" }}\n\n'
                         '[workspace]\n')
        write_if_changed(ws_b / "lib.rs", "")
        log("expansion: building the second tolvane with nightly")
        libs_b = proc_macro_artifacts(ws_b, "+nightly", work / f"target-nightly-b{args.tag}")
        externs += ["--extern", f"tolvane_b={libs_b['tolvane']}"]
        for name, attribute, needs in variants:
            if not needs:
                continue
            attribute = attribute.replace("tolvane::", "tolvane_b::")
            body = "".join(attribute + "\n" + function(name, i) for i in range(args.n))
            sources["b_" + name] = work / "expand-b" / f"v_b_{name}.rs"
            write_if_changed(sources["b_" + name], "#![allow(unused)]\n" + body)
            names.append("b_" + name)
    return names, sources, externs


def expand_cmd(name, sources, externs):
    return (["rustc", "+nightly", "-Zunpretty=expanded", "--edition", "2018", "--crate-type",
             "lib", "--crate-name", f"v_{name}", str(sources[name])] + externs)


def bench_expand(args, work, variants, tolvane):
    setup = expansion_setup(args, work, variants, tolvane)
    if setup is None:
        return
    names, sources, externs = setup

    def one(name):
        return run(expand_cmd(name, sources, externs))

    rounds = bench_rounds("expand", names, args.runs, one, args.warmup)
    report("Expansion only (rustc +nightly -Zunpretty=expanded)", names, rounds, args.n)


def is_rust_symbol(mangled):
    # v0 mangling, or the legacy one with its hash suffix; everything else is C or C++.
    return mangled.startswith("_R") or (mangled.startswith("_ZN") and "17h" in mangled and
                                         mangled.endswith("E"))


def bench_profile(args, work, variants, tolvane):
    """Where the expansion's CPU time goes, by sampling the compiler with perf: the compiler
    itself, the kernel, and the proc-macro libraries, the plug-in's split into its Rust side
    (compiled by cargo, unoptimised) and its C++ side (compiled by the build script)."""
    if shutil.which("perf") is None:
        log("profile: skipped, perf is not installed")
        return
    setup = expansion_setup(args, work, variants, tolvane)
    if setup is None:
        return
    names, sources, externs = setup
    freq = 5000
    print(f"\n## Expansion profile (perf, {freq} Hz, one run each), N = {args.n}")
    header = (f"{'variant':<14} {'total ms':>9} {'rustc ms':>9} {'kernel ms':>9} "
              f"{'macro lib ms':>12} {'of it Rust':>10} {'of it C++':>9} {'lib us/call':>11}")
    print(header)
    print("-" * len(header))
    for name in names:
        data = work / f"perf-{name}.data"
        code, _, err = capture(["perf", "record", "-q", "-F", str(freq), "-o", str(data), "--"] +
                               expand_cmd(name, sources, externs))
        if code != 0:
            log(f"profile: perf record failed, skipped:\n{err}")
            return
        _, out, _ = capture(["perf", "report", "-i", str(data), "--no-children", "--sort",
                             "dso,sym", "-n", "--no-demangle", "--stdio"])
        total = rustc = kernel = lib = rust = 0
        for line in out.splitlines():
            fields = line.split()
            if len(fields) < 5 or not fields[0].endswith("%") or not fields[1].isdigit():
                continue
            n, dso, sym = int(fields[1]), fields[2], fields[-1]
            total += n
            if dso.startswith("librustc_driver"):
                rustc += n
            elif dso.startswith("[kernel"):
                kernel += n
            elif dso.startswith(("libtolvane", "libidentity")):
                lib += n
                rust += n if is_rust_symbol(sym) else 0
        ms = 1000.0 / freq
        print(f"{name:<14} {total * ms:>9.0f} {rustc * ms:>9.0f} {kernel * ms:>9.0f} "
              f"{lib * ms:>12.1f} {rust * ms:>10.1f} {(lib - rust) * ms:>9.1f} "
              f"{lib * ms * 1000 / args.n:>11.2f}")
        data.unlink()
    sys.stdout.flush()


def bench_check(args, work, variants, tolvane):
    ws = generate(work, variants, args.n, tolvane)
    target = work / f"target-check{args.tag}"
    log("check: building the proc macros and a first check of every variant")
    proc_macro_artifacts(ws, None, target)
    env = dict(os.environ, CARGO_TARGET_DIR=str(target))

    def one(name):
        os.utime(ws / f"v_{name}" / "lib.rs")
        return run(["cargo", "check", "--offline", "-q", "-p", f"v_{name}"], cwd=ws, env=env)

    names = [name for name, *_ in variants]
    rounds = bench_rounds("check", names, args.runs, one, args.warmup)
    report("cargo check (stable)", names, rounds, args.n)


# The floors of a plug-in with a C++ part, in the order a build pays them: a build script that
# does nothing, one that compiles and archives a C++ function that includes nothing, and one
# whose single C++17 translation unit uses the five standard headers a C++ core would commonly
# need (tolvane's core includes none of them).
BUILD_SCRIPT = "fn main() {}\n"
CXX_BUILD_SCRIPT = """\
use std::env;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    let out = PathBuf::from(env::var("OUT_DIR").unwrap());
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let obj = out.join("floor.o");
    let ok = Command::new(&cxx)
        .args(&["-std=c++17", "-O1", "-g0", "-fPIC", "-c", "floor.cpp", "-o"])
        .arg(&obj)
        .status()
        .unwrap()
        .success();
    assert!(ok, "the C++ compiler failed");
    let lib = out.join("libfloor.a");
    assert!(Command::new("ar").arg("crs").arg(&lib).arg(&obj).status().unwrap().success());
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=floor");
    println!("cargo:rerun-if-changed=floor.cpp");
}
"""
CXX_FLOOR = """\
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

extern "C" int floor_probe(int n) {
  std::vector<std::variant<int, std::string>> v;
  v.emplace_back(std::string(static_cast<size_t>(n), 'x'));
  auto p = std::make_unique<int>(n);
  std::optional<int> o = *p;
  return static_cast<int>(std::get<std::string>(v[0]).size()) + *o;
}
"""
CXX_EMPTY = """\
extern "C" int floor_probe(int n) { return n + 1; }
"""


def proc_macro_crate(dir, name, build=None, files=()):
    manifest = (f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2018"\n'
                'publish = false\n' + ('build = "build.rs"\n' if build else "") +
                '\n[lib]\npath = "lib.rs"\nproc-macro = true\n\n[workspace]\n')
    write_if_changed(dir / "Cargo.toml", manifest)
    write_if_changed(dir / "lib.rs", "")
    if build:
        write_if_changed(dir / "build.rs", build)
    for file, text in files:
        write_if_changed(dir / file, text)
    return dir / "Cargo.toml"


def bench_cold(args, work, tolvane):
    """The root-package table of each jobs setting, after the dependency table of the same
    setting (the headline): a user's clean build of tolvane, then the one its own checkout
    gets."""
    for jobs in args.cold_jobs.split(","):
        bench_cold_dependency(args, work, tolvane, jobs)
        bench_cold_root(args, work, tolvane, jobs)


def jobs_env(jobs):
    """The environment of a cold build with `jobs` (`default`: cargo's own, one a CPU)."""
    env = dict(os.environ)
    env.pop("CARGO_BUILD_JOBS", None)
    if jobs != "default":
        env["CARGO_BUILD_JOBS"] = jobs
    return env


def jobs_title(jobs):
    return (f"cargo's default jobs ({os.cpu_count()} CPUs)" if jobs == "default"
            else f"CARGO_BUILD_JOBS={jobs}")


def load_note():
    return "load average " + " ".join(f"{x:.2f}" for x in os.getloadavg())


def bench_cold_root(args, work, tolvane, jobs):
    crates = {
        "empty": proc_macro_crate(work / "empty", "empty"),
        "build_script": proc_macro_crate(work / "build-script", "build_script", BUILD_SCRIPT),
        "cxx_empty": proc_macro_crate(work / "cxx-empty", "cxx_empty", CXX_BUILD_SCRIPT,
                                      [("floor.cpp", CXX_EMPTY)]),
        "cxx_floor": proc_macro_crate(work / "cxx-floor", "cxx_floor", CXX_BUILD_SCRIPT,
                                      [("floor.cpp", CXX_FLOOR)]),
        "identity": ROOT / "bench" / "identity" / "Cargo.toml",
    }
    if tolvane:
        crates["tolvane"] = Path(tolvane) / "Cargo.toml"
    if args.tolvane_b:
        # A second checkout (a change under test), built in the same rounds.
        crates["tolvane_b"] = Path(args.tolvane_b).resolve() / "Cargo.toml"
    env = jobs_env(jobs)

    def one(name):
        target = work / f"target-cold-{name}{args.tag}"
        shutil.rmtree(target, ignore_errors=True)
        return run(["cargo", "build", "--offline", "-q", "--manifest-path", str(crates[name])],
                   env=dict(env, CARGO_TARGET_DIR=str(target)))

    before = load_note()
    rounds = bench_rounds(f"cold root ({jobs} jobs)", list(crates), args.cold_runs, one,
                          args.warmup)
    cold_report(f"Cold build as the root package (clean cargo build of its checkout, fresh "
                f"target dir), {jobs_title(jobs)}", list(crates), rounds, before)


def cold_report(title, names, rounds, before):
    print(f"\n## {title}: {len(rounds)} rounds; {before} before, {load_note()} after")
    header = (f"{'crate':<12} {'wall median':>11} {'wall min-max':>15} {'cpu median':>10} "
              f"{'x empty (wall)':>22} {'x empty (cpu)':>21}")
    print(header)
    print("-" * len(header))
    for name in names:
        wmed, wmin, wmax = summarise([r[name][0] for r in rounds])
        cmed, _, _ = summarise([r[name][1] for r in rounds])
        cells = [f"{name:<12}", f"{wmed:>10.3f}s", f"{wmin:>7.3f}-{wmax:<7.3f}", f"{cmed:>9.3f}s"]
        for k in (0, 1):
            rmed, rmin, rmax = summarise([r[name][k] / r["empty"][k] for r in rounds])
            cells.append(f"{rmed:>8.3f} ({rmin:.3f}-{rmax:.3f})".rjust(22 - k))
        print(" ".join(cells))
    sys.stdout.flush()


def user_of(dir, dependency, version, vendor):
    """A user crate with an empty lib that depends on `dependency` from the registry, which
    `vendor` replaces; gives the cargo command that builds it."""
    write_if_changed(dir / "Cargo.toml",
                     '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2018"\n'
                     f'publish = false\n\n[lib]\npath = "lib.rs"\n\n[dependencies]\n'
                     f'{dependency} = "={version}"\n\n[workspace]\n')
    write_if_changed(dir / "lib.rs", "")
    (dir / "Cargo.lock").unlink(missing_ok=True)
    return ["cargo", "build", "--offline", "-q", "--manifest-path", str(dir / "Cargo.toml"),
            "--config", 'source.crates-io.replace-with="vendored"',
            "--config", f'source.vendored.directory="{vendor}"']


def bench_cold_dependency(args, work, tolvane, jobs):
    """The clean build a user pays: a crate with an empty lib that depends on the plug-in from a
    registry (a directory source of the packages as `cargo package` ships them), so that
    tolvane is built as a dependency is (no incremental, the build-script profile, lints
    capped), against the same of an empty proc-macro crate and of a crate whose build script
    compiles one C++ file."""
    dep = work / "dependency"
    floors = {
        "empty": proc_macro_crate(dep / "src-empty", "empty"),
        "cxx_empty": proc_macro_crate(dep / "src-cxx-empty", "cxx_empty", CXX_BUILD_SCRIPT,
                                      [("floor.cpp", CXX_EMPTY)]),
    }
    for text in floors.values():
        # A registry package has a version and may be published.
        manifest = text.read_text().replace('version = "0.0.0"', 'version = "0.1.0"')
        text.write_text(manifest.replace("publish = false\n", ""))
    packages = dict(floors)
    if tolvane:
        packages["tolvane"] = Path(tolvane) / "Cargo.toml"
    if args.tolvane_b:
        packages["tolvane_b"] = Path(args.tolvane_b).resolve() / "Cargo.toml"
    commands = {}
    for name, manifest in packages.items():
        # Packaged once per run: every jobs setting builds the same files.
        if name not in args.vendored:
            crates = packaged(manifest, dep / f"pkg-{name}")
            vendored(crates, dep / f"vendor-{name}")
            args.vendored[name] = crates
        package = "tolvane" if name.startswith("tolvane") else name
        version = version_of(args.vendored[name], package)
        commands[name] = user_of(dep / f"user-{name}", package, version, dep / f"vendor-{name}")
    env = jobs_env(jobs)

    def one(name):
        target = work / f"target-dep-{name}{args.tag}"
        shutil.rmtree(target, ignore_errors=True)
        return run(commands[name], env=dict(env, CARGO_TARGET_DIR=str(target)))

    names = list(packages)
    before = load_note()
    rounds = bench_rounds(f"cold dependency ({jobs} jobs)", names, args.cold_runs, one,
                          args.warmup)
    cold_report(f"Cold build as a dependency (a user crate with an empty lib, the package from a "
                f"vendored registry, fresh target dir), {jobs_title(jobs)}", names, rounds, before)


def version_header(version):
    """The header that src/version.cpp includes, from the template the build script and CMake
    fill in too (a plain version text needs none of the build script's escapes)."""
    template = (ROOT / "src" / "tolvane_host_version.inc.in").read_text()
    return (template.replace("@TOLVANE_RUSTC_VERSION@", version)
            .replace("@TOLVANE_NIGHTLY_DATE@", ""))


def bench_costs(args, work):
    """What each source of sources.txt costs GCC to compile beyond the core's headers, in
    millions of instructions (callgrind, `cc1plus` and `as`, the build script's flags for GCC):
    the numbers sources.txt gives the build script's unity split, printed as its lines."""
    if shutil.which("valgrind") is None:
        log("costs: skipped, valgrind is not installed")
        return
    gen = work / "costs"
    _, version, _ = capture(["rustc", "--version"])
    write_if_changed(gen / "tolvane_host_version.inc", version_header(version.strip()))
    write_if_changed(gen / "headers.cpp", '#include "src/version.h"\n')
    lines = (ROOT / "sources.txt").read_text().splitlines()
    sources = [line.split()[0] for line in lines if line.strip() and not line.startswith("#")]
    cxx = os.environ.get("CXX", "c++")
    flags = ["-std=c++17", "-Og", "-g0", "-fvisibility=hidden", "-fno-exceptions", "-fno-rtti",
             "-pipe", "-fno-forward-propagate", "-fno-tree-ccp", "-fPIC", f"-I{ROOT}", f"-I{gen}"]

    def cmd(name, src):
        return ["valgrind", "--tool=callgrind", "--trace-children=yes",
                f"--callgrind-out-file={gen / name}.%p.out", cxx] + flags + [
                "-c", str(src), "-o", str(gen / f"{name}.o")]

    names = {src: src.replace("/", "_") for src in sources}
    cmds = [cmd(names[src], ROOT / src) for src in sources] + [cmd("headers", gen / "headers.cpp")]
    run_parallel(cmds, args.jobs)

    def total(name):
        """The instructions of every process of one compile (the driver, cc1plus, as)."""
        count = 0
        for out in gen.glob(f"{name}.*.out"):
            for line in out.read_text(errors="replace").splitlines():
                if line.startswith("summary:"):
                    count += int(line.split()[1])
            out.unlink()
        return count

    headers = total("headers")
    print(f"\n## What each source costs beyond the headers ({headers / 1e6:.0f} M), M instructions")
    for src in sources:
        print(f"{src:<26} {max(0, round((total(names[src]) - headers) / 1e6))}")
    sys.stdout.flush()


def run_parallel(cmds, jobs):
    """Runs `cmds` with at most `jobs` at once; returns (wall seconds, child CPU seconds)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    pending, running = list(cmds), []
    while pending or running:
        while pending and len(running) < jobs:
            cmd = pending.pop(0)
            running.append((cmd, subprocess.Popen(cmd, stderr=subprocess.PIPE, text=True)))
        cmd, proc = running.pop(0)
        _, err = proc.communicate()
        if proc.returncode != 0:
            sys.exit(f"command failed: {' '.join(cmd)}\n{err}")
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def callgrind_costs(path):
    """Self instruction counts of a callgrind profile: {object file name: Ir}, and the
    Rust and C/C++ shares of the proc-macro libraries."""
    objects, functions = {}, {}
    per_object, split = {}, {"rust": 0, "c++": 0}
    ob = fn = None
    skip = False

    def name(table, key, line):
        rest = line[len(key) + 1:]
        if not rest.startswith("("):
            return rest
        ident, _, text = rest[1:].partition(")")
        if text:
            table[ident] = text.strip()
        return table.get(ident)

    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(("ob=", "cob=")):
                value = name(objects, line.split("=")[0], line)
                if line.startswith("ob="):
                    ob = value
            elif line.startswith(("fn=", "cfn=")):
                value = name(functions, line.split("=")[0], line)
                if line.startswith("fn="):
                    fn = value
            elif line.startswith("calls="):
                skip = True  # the next cost line is the call's inclusive cost
            elif line[:1].isdigit() or line[:1] in ("+", "-", "*"):
                if skip:
                    skip = False
                    continue
                fields = line.split()
                if len(fields) < 2:
                    continue
                cost = int(fields[1])
                obj = (ob or "?").rsplit("/", 1)[-1]
                per_object[obj] = per_object.get(obj, 0) + cost
                if obj.startswith(("libtolvane", "libidentity")):
                    split["rust" if is_rust_symbol(fn or "") else "c++"] += cost
    return per_object, split


def callgrind_run(args, work, variants, tolvane, n):
    """One callgrind run of every variant at `n` functions: {name: (total, rustc, split)}."""
    saved, args.n = args.n, n
    setup = expansion_setup(args, work / "callgrind", variants, tolvane)
    args.n = saved
    if setup is None:
        return None
    names, sources, externs = setup
    _, sysroot, _ = capture(["rustc", "+nightly", "--print", "sysroot"])
    sysroot = Path(sysroot.strip())
    env = dict(os.environ, LD_LIBRARY_PATH=str(sysroot / "lib"))
    cmds = {}
    for name in names:
        # The compiler itself, not rustup's proxy, so that only the compilation is counted.
        cmd = expand_cmd(name, sources, externs)[2:]
        if args.callgrind_mode == "check":
            # What `cargo check` has rustc do: everything up to the crate's metadata.
            cmd = [c for c in cmd if c != "-Zunpretty=expanded"] + [
                "--emit=metadata", "-o", str(work / f"callgrind-{name}.rmeta")]
        cmds[name] = (["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file="
                       + str(work / f"callgrind-{name}.out"), str(sysroot / "bin" / "rustc")] +
                      cmd)
    pending, running = list(names), []
    while pending or running:
        while pending and len(running) < args.jobs:
            name = pending.pop(0)
            running.append(subprocess.Popen(cmds[name], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
        running.pop(0).wait()
    rows = {}
    for name in names:
        out = work / f"callgrind-{name}.out"
        if not out.exists():
            log(f"callgrind: no profile for {name}")
            continue
        per_object, split = callgrind_costs(out)
        out.unlink()
        (work / f"callgrind-{name}.rmeta").unlink(missing_ok=True)
        rustc = sum(c for o, c in per_object.items() if o.startswith("librustc_driver"))
        rows[name] = (sum(per_object.values()), rustc, split)
    return rows


def bench_callgrind(args, work, variants, tolvane):
    """Instructions instead of time: one compile of each variant under callgrind, which counts
    the same on a loaded machine as on an idle one. For small differences (a change to the
    plug-in, with --tolvane-b) where timings drown in noise.

    Callgrind is slow, so it runs at --callgrind-n functions, and once more at a tenth of that:
    the two give each variant's fixed and per-function cost, and so its ratio at N = --n, the
    size of the timed benchmarks (the compile's fixed cost would otherwise weigh more than it
    does there)."""
    if shutil.which("valgrind") is None:
        log("callgrind: skipped, valgrind is not installed")
        return
    n1 = args.callgrind_n
    n0 = max(1, n1 // 10)
    rows = callgrind_run(args, work, variants, tolvane, n1)
    small = callgrind_run(args, work, variants, tolvane, n0) if rows is not None else None
    if rows is None or small is None:
        return
    big_n = args.n

    def at_big_n(name):
        per_function = (rows[name][0] - small[name][0]) / (n1 - n0)
        return rows[name][0] + (big_n - n1) * per_function

    what = ("rustc --emit=metadata, as cargo check" if args.callgrind_mode == "check"
            else "rustc -Zunpretty=expanded")
    print(f"\n## Instructions of {what} (nightly, callgrind), N = {n1} and {n0}")
    header = (f"{'variant':<14} {'total Mi':>9} {'x ' + BASELINE:>11} "
              f"{'x ' + BASELINE + f' at {big_n}':>17} {'rustc Mi':>9} "
              f"{'macro lib i/call':>16} {'of it Rust':>10} {'of it C++':>9}")
    print(header)
    print("-" * len(header))
    for name, (total, rustc, split) in rows.items():
        lib = split["rust"] + split["c++"]
        ratio = extrapolated = "-"
        if BASELINE in rows:
            ratio = f"{total / rows[BASELINE][0]:.3f}"
            if name in small and BASELINE in small:
                extrapolated = f"{at_big_n(name) / at_big_n(BASELINE):.3f}"
        print(f"{name:<14} {total / 1e6:>9.1f} {ratio:>11} {extrapolated:>17} {rustc / 1e6:>9.1f} "
              f"{lib / n1:>16.0f} {split['rust'] / n1:>10.0f} {split['c++'] / n1:>9.0f}")
    sys.stdout.flush()


def bench_cxx(args, work):
    """The C++ share of the cold build, by strategy and optimisation level: every core source
    in its own translation unit (`jobs` at a time), all of them in one unity translation unit,
    two unity halves side by side, the core's own headers alone, and, for comparison, five
    standard headers alone."""
    cxx = os.environ.get("CXX", "c++")
    sources = [ROOT / line.split()[0] for line in (ROOT / "sources.txt").read_text().splitlines()
               if line.strip() and not line.strip().startswith("#")]
    gen = work / "cxx"
    _, version, _ = capture(["rustc", "--version"])
    write_if_changed(gen / "tolvane_host_version.inc", version_header(version.strip()))
    def unity(name, files):
        write_if_changed(gen / name, "".join(f'#include "{f}"\n' for f in files))
        return gen / name
    half = (len(sources) + 1) // 2
    whole = unity("unity.cpp", sources)
    halves = [unity("unity_a.cpp", sources[:half]), unity("unity_b.cpp", sources[half:])]

    def split(k):
        """k unity files of about equal size, the largest source first into the lightest file,
        as the build script splits them."""
        loads, parts = [0] * k, [[] for _ in range(k)]
        for src in sorted(sources, key=lambda f: -f.stat().st_size):
            i = loads.index(min(loads))
            loads[i] += src.stat().st_size
            parts[i].append(src)
        return [unity(f"unity_{k}_{i}.cpp", part) for i, part in enumerate(parts)]
    splits = {k: split(k) for k in range(2, args.jobs + 1) if k <= 8}
    headers = gen / "headers.cpp"
    write_if_changed(headers, "".join(f"#include <{h}>\n" for h in
                                      ("string", "vector", "variant", "memory", "optional")))
    own_headers = gen / "core_headers.cpp"
    write_if_changed(own_headers, "".join(
        f'#include "{h.relative_to(ROOT)}"\n' for h in sorted((ROOT / "src").glob("*.h"))
        if h.name != "test_util.h") + '#include "capi/abi.h"\n#include "base/utf8.h"\n')
    jobs = args.jobs

    def compile_cmd(opt, src):
        # The build script's language flags (rust/build/plan.rs), at the level under test.
        return [cxx, "-std=c++17", opt, "-fno-exceptions", "-fno-rtti", "-fPIC", f"-I{ROOT}",
                f"-I{gen}", "-c", str(src), "-o", os.devnull]

    strategies = {
        f"{len(sources)} TUs, {jobs} jobs": lambda opt: [compile_cmd(opt, s) for s in sources],
        "1 unity TU": lambda opt: [compile_cmd(opt, whole)],
        f"2 unity TUs, {min(jobs, 2)} jobs": lambda opt: [compile_cmd(opt, h) for h in halves],
        **{f"{k} sized unity TUs, {k} jobs": (lambda k: lambda opt: [compile_cmd(opt, f)
                                                                  for f in splits[k]])(k)
           for k in splits},
        "core headers alone": lambda opt: [compile_cmd(opt, own_headers)],
        "5 std headers alone": lambda opt: [compile_cmd(opt, headers)],
    }
    names = [f"{opt} {strategy}" for opt in args.cxx_opt.split(",") for strategy in strategies]

    def one(name):
        opt, strategy = name.split(" ", 1)
        cmds = strategies[strategy](opt)
        if strategy.startswith("2 unity"):
            return run_parallel(cmds, min(jobs, 2))
        return run_parallel(cmds, len(cmds) if "sized unity" in strategy else jobs)

    rounds = bench_rounds("cxx", names, args.cxx_runs, one, args.warmup)
    print(f"\n## C++ core compile ({cxx}), {len(rounds)} rounds")
    header = f"{'opt and strategy':<32} {'wall median':>11} {'wall min-max':>15} {'cpu median':>10}"
    print(header)
    print("-" * len(header))
    for name in names:
        wmed, wmin, wmax = summarise([r[name][0] for r in rounds])
        cmed, _, _ = summarise([r[name][1] for r in rounds])
        print(f"{name:<32} {wmed:>10.3f}s {wmin:>7.3f}-{wmax:<7.3f} {cmed:>9.3f}s")
    sys.stdout.flush()


# About 12 tokens; a gated one is behind another 10 (`#[tolvane::since(1.0)]`).
GATED_STATEMENT = "    let x = x.wrapping_mul({k}) ^ {k};\n"
GATED_VARIANTS = [
    ("none", None, False),
    ("identity", "#[identity::identity]", False),
    ("cfg_every_100", "#[identity::identity]", "#[cfg(all())]"),
    ("gated", "#[tolvane::gated]", False),
    ("gated_every_100", "#[tolvane::gated]", "#[tolvane::since(1.0)]"),
]


def gated_source(attribute, gate, statements):
    lines = ["#![allow(unused)]\n"]
    if attribute:
        lines.append(attribute + "\n")
    lines.append("pub fn f(a: u32) -> u32 {\n    let x = a;\n")
    for k in range(statements):
        if gate and k % 8 == 0:
            lines.append("    " + gate + "\n")
        lines.append(GATED_STATEMENT.format(k=k % 1000))
    lines.append("    x\n}\n")
    return "".join(lines)


def nightly_externs(args, work, tolvane, part):
    """The `--extern` arguments of tolvane and the identity macro built with nightly, for the
    gated parts; None (said in the log as `part`'s) when tolvane does not build or there is no
    nightly."""
    if tolvane is None:
        log(f"{part}: skipped, tolvane does not build")
        return None
    code, _, _ = capture(["rustc", "+nightly", "--version"])
    if code != 0:
        log(f"{part}: skipped, no nightly toolchain (`rustc +nightly`)")
        return None
    ws = generate(work / "gated", [("identity", "", False)], 1, tolvane)
    log(f"{part}: building the proc macros with nightly")
    libs = proc_macro_artifacts(ws, "+nightly", work / f"target-nightly{args.tag}")
    externs = []
    for crate, path in sorted(libs.items()):
        externs += ["--extern", f"{crate}={path}"]
    return externs


def bench_gated(args, work, tolvane):
    externs = nightly_externs(args, work, tolvane, "gated")
    if externs is None:
        return
    statements = args.gated_tokens // 12
    sources = {}
    for name, attribute, gate in GATED_VARIANTS:
        sources[name] = work / "gated" / f"{name}.rs"
        write_if_changed(sources[name], gated_source(attribute, gate, statements))
    names = [name for name, *_ in GATED_VARIANTS]
    out = work / "gated" / "out"
    out.mkdir(parents=True, exist_ok=True)

    def expand(name):
        return run(expand_cmd(name, sources, externs))

    def check(name):
        return run(["rustc", "+nightly", "--edition", "2018", "--crate-type", "lib",
                    "--crate-name", f"v_{name}", "--emit=metadata", "-o",
                    str(out / f"lib{name}.rmeta"), str(sources[name])] + externs)

    rounds = bench_rounds("gated expand", names, args.runs, expand, args.warmup)
    report(f"gated, one fn of {args.gated_tokens} tokens: expansion only "
           "(rustc +nightly -Zunpretty=expanded)", names, rounds, 1)
    rounds = bench_rounds("gated check", names, args.runs, check, args.warmup)
    report(f"gated, one fn of {args.gated_tokens} tokens: rustc +nightly --emit=metadata",
           names, rounds, 1)


# The two shapes whose cost once grew with the square of their size: gates stacked on one field,
# and brace-macro statements each under a gate. Each has two sizes, the second twice the first,
# and three variants of the same compiled output: as `gated` writes it with no macro (`none`),
# behind the identity macro (the floor of any proc macro given that output), and the gated source.
# A true gate on a field becomes the kept item's lint attribute; on a macro call, nothing.
SHAPES = {
    "stacked": ("pub struct S {\n", "    #[tolvane::since(1.0)]\n",
                "    #[allow(clippy::incompatible_msrv)]\n", "    pub a: u8,\n}\n"),
    "brace_macros": ("pub fn f() {\n", "    #[tolvane::since(1.0)] m! { x }\n",
                     "    m! { x }\n", "}\n"),
}
SHAPE_PRELUDE = "#![allow(unused)]\nmacro_rules! m { ($($t:tt)*) => {}; }\n"
SHAPE_VARIANTS = [("none", ""), ("identity", "#[identity::identity]\n"),
                  ("gated", "#[tolvane::gated]\n")]


def shape_sizes(args):
    """{shape: (size, twice the size)}: stacked gates from --shape-n, statements from half of it."""
    return {"stacked": (args.shape_n, 2 * args.shape_n),
            "brace_macros": (args.shape_n // 2, args.shape_n)}


def shape_source(shape, variant, n):
    head, gate, written, tail = SHAPES[shape]
    attribute = dict(SHAPE_VARIANTS)[variant]
    return SHAPE_PRELUDE + attribute + head + (gate if variant == "gated" else written) * n + tail


def bench_gated_shapes(args, work, tolvane):
    externs = nightly_externs(args, work, tolvane, "gated-shapes")
    if externs is None:
        return
    sizes = shape_sizes(args)
    sources = {}
    for shape, ns in sizes.items():
        for n in ns:
            for variant, _ in SHAPE_VARIANTS:
                name = f"{shape}_{n}_{variant}"
                sources[name] = work / "gated-shapes" / f"{name}.rs"
                write_if_changed(sources[name], shape_source(shape, variant, n))
    names = list(sources)
    out = work / "gated-shapes" / "out"
    out.mkdir(parents=True, exist_ok=True)
    # The floor is only a floor if it compiles what `gated` writes: the expansions must agree but
    # for the spacing of the tokens `gated` made, which print apart (`clippy :: incompatible_msrv`).
    for shape, ns in sizes.items():
        texts = []
        for variant in ("identity", "gated"):
            code, text, err = capture(expand_cmd(f"{shape}_{ns[0]}_{variant}", sources, externs))
            if code != 0:
                sys.exit(f"gated-shapes: {shape} does not expand:\n{err}")
            texts.append("".join(text.split()))
        if texts[0] != texts[1]:
            sys.exit(f"gated-shapes: {shape}: gated's output is not the identity variant's source")

    def expand(name):
        return run(expand_cmd(name, sources, externs))

    def check(name):
        return run(["rustc", "+nightly", "--edition", "2018", "--crate-type", "lib",
                    "--crate-name", f"v_{name}", "--emit=metadata", "-o",
                    str(out / f"lib{name}.rmeta"), str(sources[name])] + externs)

    for label, one, what in (("expand", expand, "expansion only (rustc +nightly -Zunpretty=expanded)"),
                             ("check", check, "rustc +nightly --emit=metadata")):
        rounds = bench_rounds(f"gated-shapes {label}", names, args.runs, one, args.warmup)
        report_shapes(f"gated shapes, {what}", sizes, rounds)


def report_shapes(title, sizes, rounds):
    """Each shape's variants at each size (median and range, ratio to identity within a round),
    then what doubling the size does to each variant (the ratio within a round)."""
    def cell(samples):
        med, low, high = summarise(samples)
        return f"{med:>8.3f} ({low:.3f}-{high:.3f})"

    print(f"\n## {title}: {len(rounds)} rounds")
    header = (f"{'shape':<13} {'N':>6} {'variant':<9} {'wall median':>11} {'wall min-max':>15} "
              f"{'cpu median':>10} {'x identity (wall)':>22} {'x identity (cpu)':>22}")
    print(header)
    print("-" * len(header))
    for shape, ns in sizes.items():
        for n in ns:
            base = f"{shape}_{n}_identity"
            for variant, _ in SHAPE_VARIANTS:
                name = f"{shape}_{n}_{variant}"
                wmed, wmin, wmax = summarise([r[name][0] for r in rounds])
                cmed, _, _ = summarise([r[name][1] for r in rounds])
                print(f"{shape:<13} {n:>6} {variant:<9} {wmed:>10.3f}s {wmin:>7.3f}-{wmax:<7.3f} "
                      f"{cmed:>9.3f}s " +
                      " ".join(cell([r[name][k] / r[base][k] for r in rounds]).rjust(22)
                               for k in (0, 1)))
    print(f"\n{'doubled':<13} {'N':>13} {'variant':<9} {'x smaller (wall)':>22} "
          f"{'x smaller (cpu)':>22}")
    for shape, (small, big) in sizes.items():
        for variant, _ in SHAPE_VARIANTS:
            a, b = f"{shape}_{small}_{variant}", f"{shape}_{big}_{variant}"
            print(f"{shape:<13} {f'{small}->{big}':>13} {variant:<9} " +
                  " ".join(cell([r[b][k] / r[a][k] for r in rounds]).rjust(22) for k in (0, 1)))
    sys.stdout.flush()


def tolvane_builds(path, target_dir):
    if not (Path(path) / "Cargo.toml").exists():
        return False
    code, _, err = capture(["cargo", "build", "--offline", "-q", "--manifest-path",
                            str(Path(path) / "Cargo.toml")],
                           env=dict(os.environ, CARGO_TARGET_DIR=str(target_dir)))
    if code != 0:
        log(f"tolvane does not build, its variants are skipped:\n{err}")
    return code == 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--n", type=int, default=5000, help="functions per crate (default 5000)")
    p.add_argument("--runs", type=int, default=5, help="timed rounds per mode (default 5)")
    p.add_argument("--cold-runs", type=int, default=5, help="cold build rounds (default 5)")
    p.add_argument("--cold-jobs", default="default,2",
                   help="the cold part's jobs settings, comma-separated: `default` (cargo's "
                        "own) or a number, given as CARGO_BUILD_JOBS (default: default,2)")
    p.add_argument("--only",
                   choices=["expand", "check", "cold", "cxx", "costs", "profile", "callgrind",
                            "gated", "gated-shapes"],
                   action="append",
                   help="run only these parts (repeatable); cxx, costs, profile, callgrind, gated "
                        "and gated-shapes run only when named")
    p.add_argument("--callgrind-mode", choices=["expand", "check"], default="expand",
                   help="what the callgrind part runs: expansion only, or the compile up to "
                        "metadata that cargo check does (default expand)")
    p.add_argument("--callgrind-n", type=int, default=500,
                   help="functions per crate in the callgrind part (default 500)")
    p.add_argument("--gated-tokens", type=int, default=100000,
                   help="tokens of the gated part's function (default 100000)")
    p.add_argument("--shape-n", type=int, default=16000,
                   help="gates stacked on one field in the gated-shapes part, which runs them at this "
                        "count and twice it, and gated statements at half of each (default 16000)")
    p.add_argument("--cxx-runs", type=int, default=3, help="rounds of the cxx part (default 3)")
    p.add_argument("--cxx-opt", default="-O0,-Og,-O1",
                   help="optimisation levels of the cxx part (default -O0,-Og,-O1; the build "
                        "script uses -Og)")
    p.add_argument("--jobs", type=int, default=2,
                   help="parallel compiles of the cxx part (default 2, cargo's NUM_JOBS here)")
    p.add_argument("--variants", help="comma-separated subset of: " +
                   ", ".join(name for name, *_ in VARIANTS))
    p.add_argument("--tolvane", default=str(ROOT),
                   help="the tolvane package to measure (default: this checkout)")
    p.add_argument("--tolvane-b", metavar="PATH",
                   help="a second tolvane package (another checkout, a change under test) whose "
                        "variants are expanded, and which is built cold, in the same rounds "
                        "(b_<variant>, tolvane_b)")
    p.add_argument("--work", default=str(ROOT / "build" / "compile-bench"),
                   help="where the generated crates and target dirs go")
    p.add_argument("--cxxflags",
                   help="CXXFLAGS for building tolvane (its build script appends them to its own, "
                        "so `-O1` overrides its optimisation level); kept in target dirs of their own")
    p.add_argument("--warmup", type=int, default=1,
                   help="untimed rounds before the timed ones (default 1)")
    p.add_argument("--seed", type=int, default=1, help="seed of the round order")
    args = p.parse_args()
    random.seed(args.seed)
    args.tag = ""
    args.vendored = {}
    if args.cxxflags is not None:
        os.environ["CXXFLAGS"] = args.cxxflags
        args.tag = "-" + ("".join(c if c.isalnum() else "_" for c in args.cxxflags) or "none")

    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    tolvane = str(Path(args.tolvane).resolve())
    if not tolvane_builds(tolvane, work / f"target-probe{args.tag}"):
        tolvane = None
    variants = [v for v in VARIANTS if tolvane or not v[2]]
    if args.variants:
        wanted = set(args.variants.split(","))
        unknown = wanted - {name for name, *_ in VARIANTS}
        if unknown:
            sys.exit(f"unknown variants: {', '.join(sorted(unknown))}")
        variants = [v for v in variants if v[0] in wanted or v[0] in (BASELINE, "none")]

    print("# tolvane compiler benchmarks")
    for cmd in (["rustc", "--version"], ["rustc", "+nightly", "--version"], ["cargo", "--version"]):
        code, out, _ = capture(cmd)
        print(f"- `{' '.join(cmd)}`: {out.strip() if code == 0 else 'unavailable'}")
    print(f"- CXXFLAGS: {os.environ.get('CXXFLAGS', '(unset)')}")
    print(f"- tolvane: {tolvane or 'not built, skipped'}; nproc {os.cpu_count()}; "
          f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    parts = args.only or ["expand", "check", "cold"]
    if "expand" in parts:
        bench_expand(args, work, variants, tolvane)
    if "check" in parts:
        bench_check(args, work, variants, tolvane)
    if "cold" in parts:
        bench_cold(args, work, tolvane)
    if "cxx" in parts:
        bench_cxx(args, work)
    if "costs" in parts:
        bench_costs(args, work)
    if "profile" in parts:
        bench_profile(args, work, variants, tolvane)
    if "callgrind" in parts:
        bench_callgrind(args, work, variants, tolvane)
    if "gated" in parts:
        bench_gated(args, work, tolvane)
    if "gated-shapes" in parts:
        bench_gated_shapes(args, work, tolvane)


if __name__ == "__main__":
    main()
