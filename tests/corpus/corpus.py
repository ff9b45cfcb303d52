#!/usr/bin/env python3
"""Real crates through the plug-in: Debian's packaged sources, gated everywhere.

For every crate of CRATES this takes the sources of Debian's `librust-<name>-dev` package
(`apt-get download` and `dpkg -x` into the cache folder, never installed), appends a module that
calls the crate's macros (uses/<crate>.rs) and writes one package per variant into a workspace:

  plain       the sources as they are, without the plug-in;
  since       every item, inside macro transcribers too, behind `#[tolvane::since(1.0)]`;
  inline      every fn with a body behind `#[tolvane::attr(since(1.0), inline)]`;
  inline-ref  the same fns with a plain `#[inline]`, without the plug-in;
  const       every fn that is not const already behind `#[tolvane::attr(all(), const)]`;
  const-ref   the same fns made `const` in the text, without the plug-in;
  const-anon  every `const _` item, which is no fn and which nothing names, behind
              `#[tolvane::attr(all(), const)]`; const-anon-off the same behind `attr(any(), const)`
              (only for crates that have such items).

Each toolchain builds the whole workspace with its cargo, offline, in a target folder of its own,
and then for every crate:
  - plain, since, inline and inline-ref build; since reports exactly the diagnostics of plain,
    and inline exactly those of inline-ref (level, code, message, file and line);
  - const fails, if at all, only with rustc's own const-checking errors (CONST_ERRORS), and with
    the same set of them as const-ref; no diagnostic of its is a parse error or mentions tolvane;
  - const-anon and const-anon-off fail with "only allowed on a fn item", at the `const` of the
    attribute and nowhere else, whatever the selector, and with no other error.

Usage: corpus.py --work DIR --toolchain NAME=CARGO[,RUSTC] ... [--jobs N] [--filter CRATE]
                 [--plugin DIR]   (another tolvane tree than this one)
       corpus.py --packages       (the Debian packages it takes, for tests/setup)
  e.g. --toolchain stable=cargo --toolchain 'nightly=cargo +nightly'
       --toolchain debian=/usr/bin/cargo,/usr/bin/rustc
Only the Python standard library is used.
"""

import argparse
import collections
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
import rewrite  # noqa: E402

# (crate, version, Debian package, whether its macros expand to items): small crates without
# dependencies, build scripts or compiler probes. Most write `$crate::` in what their macros
# expand to; uses/<crate>.rs calls the macros, written for this version of the crate.
CRATES = [
    ("bitflags", "1.3.2", "librust-bitflags-dev", True),
    ("byteorder", "1.4.3", "librust-byteorder-dev", True),
    ("cfg-if", "1.0.0", "librust-cfg-if-dev", False),
    ("downcast-rs", "1.2.0", "librust-downcast-rs-dev", True),
    ("either", "1.6.1", "librust-either-dev", True),
    ("fnv", "1.0.7", "librust-fnv-dev", False),
    ("itoa", "1.0.1", "librust-itoa-dev", True),
    ("lazy_static", "1.4.0", "librust-lazy-static-dev", True),
    ("maplit", "1.0.2", "librust-maplit-dev", False),
    ("matches", "0.1.8", "librust-matches-dev", False),
    ("quick-error", "2.0.1", "librust-quick-error-dev", True),
    ("scopeguard", "1.1.0", "librust-scopeguard-dev", False),
    ("static_assertions", "1.1.0", "librust-static-assertions-dev", True),
    ("void", "1.0.2", "librust-void-dev", False),
]

VARIANTS = ["plain", "since", "inline", "inline-ref", "const", "const-ref", "const-anon",
            "const-anon-off"]
WITH_PLUGIN = {"since", "inline", "const", "const-anon", "const-anon-off"}
# Variants written only where the rewrite finds something to change.
WHERE_FOUND = {"const-anon", "const-anon-off"}
NOT_A_FN = "only allowed on a fn item"

# rustc's own errors for a function made const that cannot be: calls of non-const functions
# (E0015), unstable const features such as trait bounds, `&mut` or loops on older compilers
# (E0658), destructors (E0493), allocations (E0010), statics (E0013), interior mutability
# (E0492), evaluation (E0080), mutable references in the final value (E0764), const fns in
# traits and impls of traits (E0379), the older forms of these checks (E0723, E0744), and the
# lint older compilers deny for a constant whose evaluation failed (const_err).
CONST_ERRORS = {"E0010", "E0013", "E0015", "E0080", "E0379", "E0492", "E0493", "E0658", "E0723",
                "E0744", "E0764", "const_err"}

# The same checks where rustc gives them without a code of their own, as (code, message): methods
# of traits that are not const yet, functions that are not const-stable, a constant whose
# evaluation failed before, and older compilers' `~const` bounds of const-unstable functions.
CONST_MESSAGES = [(None, re.compile(r"^`[^`]+` is not yet stable as a const (trait|fn)$")),
                  (None, re.compile(r"^erroneous constant used$")),
                  ("E0277", re.compile(r"^the trait bound `.*: ~const .*` is not satisfied$"))]

# What malformed output of the plug-in, or a failure inside it, looks like: never part of a
# diagnostic of the const variant.
FORBIDDEN = [re.compile(p) for p in [r"^expected ", r"ambiguous `\+`",
                                      r"an `fn` pointer type cannot be `const`",
                                      r"only allowed on a fn item", r"^unexpected token",
                                      r"^unknown start of token"]]
# Never anywhere in a diagnostic, its notes and helps included, of any variant.
BROKEN = re.compile(r"\btolvane\b|internal compiler error|panicked")


class Failure(Exception):
    pass


def run(cmd, **kw):
    return subprocess.run(cmd, check=False, text=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **kw)


# ---------------------------------------------------------------------------------------------
# Sources.


def fetch(cache, crate, version, package):
    """The folder of the crate's unpacked sources, downloading the package when not cached."""
    unpacked = cache / package
    registry = unpacked / "usr" / "share" / "cargo" / "registry"
    source = registry / ("%s-%s" % (crate, version))
    if (source / "Cargo.toml").is_file():
        return source
    download = cache / (package + ".download")
    shutil.rmtree(download, ignore_errors=True)
    download.mkdir(parents=True)
    r = run(["apt-get", "download", "-q", package], cwd=download)
    debs = list(download.glob("*.deb"))
    if r.returncode != 0 or len(debs) != 1:
        raise Failure("apt-get download %s failed (tests/setup brings the package lists):\n%s"
                      % (package, r.stdout))
    shutil.rmtree(unpacked, ignore_errors=True)
    r = run(["dpkg", "-x", str(debs[0]), str(unpacked)])
    if r.returncode != 0:
        raise Failure("dpkg -x %s failed:\n%s" % (debs[0], r.stdout))
    shutil.rmtree(download)
    if not (source / "Cargo.toml").is_file():
        held = sorted(p.name for p in registry.glob("*")) if registry.is_dir() else []
        raise Failure("%s holds not %s %s but %s: the uses of the crate were written for %s"
                      % (debs[0].name, crate, version, held or "nothing", version))
    return source


def manifest(source):
    with open(source / "Cargo.toml", "rb") as f:
        return tomllib.load(f)


def features(meta):
    """The crate's features that need no dependency (those are left out), and its default."""
    deps = set(meta.get("dependencies", {}))
    table = meta.get("features", {})
    keep = {}
    for name, needs in table.items():
        if not any(n in deps or "/" in n or n.startswith("dep:") for n in needs):
            keep[name] = needs
    # A feature that needs a dropped one is dropped too.
    changed = True
    while changed:
        changed = False
        for name in list(keep):
            if any(n not in keep and n != name for n in keep[name]):
                del keep[name]
                changed = True
    default = [n for n in table.get("default", []) if n in keep]
    keep.pop("default", None)
    return keep, default


def write_if_changed(path, text):
    """Writes only what changed, so that cargo rebuilds only what changed."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def sources(source):
    """The crate's Rust files that its library may read: tests, benches and examples left out."""
    skip = {"tests", "benches", "examples", "debian", "target"}
    for path in sorted(source.rglob("*.rs")):
        rel = path.relative_to(source)
        if rel.parts[0] not in skip and rel.name != "build.rs":
            yield rel


def lib_ident(crate, variant):
    return "corpus_%s_%s" % (crate.replace("-", "_"), variant.replace("-", "_"))


def line_column(text, offset):
    """The 1-based line and column (in characters) of `offset`, as rustc counts them."""
    line_start = text.rfind("\n", 0, offset) + 1
    return text.count("\n", 0, offset) + 1, offset - line_start + 1


def write_package(ws, crate, source, variant, counts, consts, plugin):
    """Writes the package of one variant; returns False where the variant has nothing to change.
    `consts` gets, per variant, the places (file, line, column) of every inserted `const`."""
    meta = manifest(source)
    edition = meta["package"].get("edition", "2015")
    lib_path = meta.get("lib", {}).get("path", "src/lib.rs")
    feats, default = features(meta)
    folder = ws / crate / variant
    uses = (HERE / "uses" / (crate.replace("-", "_") + ".rs")).read_text(encoding="utf-8")
    mode = None if variant == "plain" else variant
    count = 0
    in_macros = 0
    wanted = set()
    files = {}
    places = set()
    for rel in sources(source):
        text = (source / rel).read_text(encoding="utf-8")
        if rel.as_posix() == lib_path:
            text += ("\n#[allow(dead_code, unused)]\nmod corpus_uses {\nuse super::*;\n"
                     + uses + "}\n")
        if mode is not None:
            try:
                pieces = rewrite.insertions(text, mode)
            except rewrite.LexError as e:
                raise Failure("%s/%s: %s" % (crate, rel, e))
            count += len(pieces)
            in_macros += sum(1 for p in pieces if p[2])
            inserted = rewrite.MODES[mode]
            text, starts = rewrite.apply(text, pieces)
            if "const" in inserted:
                for start in starts:
                    where = line_column(text, start + inserted.rindex("const"))
                    places.add((rel.as_posix(),) + where)
        files[rel] = text
    counts[(crate, variant)] = (count, in_macros)
    consts[(crate, variant)] = places
    if variant in WHERE_FOUND and count == 0:
        shutil.rmtree(folder, ignore_errors=True)
        return False
    for rel, text in files.items():
        write_if_changed(folder / rel, text)
        wanted.add(rel)
    for path in folder.rglob("*.rs"):
        if path.relative_to(folder) not in wanted:
            path.unlink()
    lines = [
        "[package]",
        'name = "corpus-%s-%s"' % (crate, variant),
        'version = "0.0.0"',
        'edition = "%s"' % edition,
        "publish = false",
        "autobins = false",
        "autoexamples = false",
        "autotests = false",
        "autobenches = false",
        "",
        "[lib]",
        'name = "%s"' % lib_ident(crate, variant),
        'path = "%s"' % lib_path,
        "",
        "[features]",
        "default = %s" % json.dumps(default),
    ]
    lines += ["%s = %s" % (json.dumps(k), json.dumps(v)) for k, v in sorted(feats.items())]
    lines += ["", "[dependencies]"]
    if variant in WITH_PLUGIN:
        lines.append("tolvane = { path = %s }" % json.dumps(str(plugin)))
    write_if_changed(folder / "Cargo.toml", "\n".join(lines) + "\n")
    return True


# ---------------------------------------------------------------------------------------------
# Building and comparing.


class Toolchain:
    def __init__(self, arg):
        name, sep, rest = arg.partition("=")
        if not sep:
            raise SystemExit("--toolchain takes NAME=CARGO[,RUSTC]: %r" % arg)
        cargo, _, rustc = rest.partition(",")
        self.name = name
        self.cargo = shlex.split(cargo)
        self.env = dict(os.environ)
        if rustc:
            self.env["RUSTC"] = rustc
        self.env.pop("CARGO_TARGET_DIR", None)
        self.env["CARGO_TERM_COLOR"] = "never"
        r = run(self.cargo + ["--version"], env=self.env)
        m = re.match(r"cargo 1\.(\d+)\.", r.stdout)
        if r.returncode != 0 or not m:
            raise Failure("cannot run %s:\n%s" % (shlex.join(self.cargo), r.stdout))
        minor = int(m.group(1))
        self.keep_going = minor >= 74
        self.editions = {"2015", "2018"} | ({"2021"} if minor >= 56 else set()) | (
            {"2024"} if minor >= 85 else set())


def diagnostic_key(message, folder_prefix):
    """What two builds of the same source must agree on: level, code, message, file and line."""
    code = (message.get("code") or {}).get("code")
    primary = [s for s in message.get("spans", []) if s.get("is_primary")]
    where = ("", 0)
    if primary:
        span = primary[0]
        # Inside a macro, the place in the text that the expansion comes from.
        while span.get("expansion") and span["expansion"].get("span"):
            span = span["expansion"]["span"]
        name = span["file_name"]
        if name.startswith(folder_prefix):
            name = name[len(folder_prefix):]
        where = (name, span["line_start"])
    return (message["level"], code, message["message"]) + where


def all_texts(message):
    yield message.get("message", "")
    for child in message.get("children", []):
        yield from all_texts(child)


def build(tc, ws, target, packages, jobs, log):
    """Builds `packages`; returns {lib name: (built, [diagnostic messages])}."""
    results = {}

    def cargo(pkgs, extra):
        cmd = tc.cargo + ["build", "--offline", "--message-format=json",
                          "--target-dir", str(target), "-j", str(jobs)] + extra
        for p in pkgs:
            cmd += ["-p", p]
        r = subprocess.run(cmd, cwd=ws, env=tc.env, text=True, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
        log.write("$ %s\n%s\n" % (shlex.join(cmd), r.stderr))
        for line in r.stdout.splitlines():
            try:
                m = json.loads(line)
            except ValueError:
                continue
            target_name = m.get("target", {}).get("name", "")
            if not target_name.startswith("corpus_"):
                if m.get("reason") == "compiler-message":
                    log.write("outside the corpus: %s\n" % m["message"].get("rendered"))
                continue
            built, messages = results.setdefault(target_name, [False, []])
            if m.get("reason") == "compiler-message":
                messages.append(m["message"])
            elif m.get("reason") == "compiler-artifact":
                results[target_name][0] = True
        return r

    if tc.keep_going:
        r = cargo(packages, ["--keep-going"])
        if not results:
            raise Failure("cargo built nothing:\n%s" % r.stderr[-3000:])
    else:
        # Without --keep-going cargo stops at the first failed package: then one at a time.
        r = cargo(packages, [])
        if r.returncode != 0:
            for p in packages:
                if not results.get(lib_ident(*split_package(p)), [False])[0]:
                    results.pop(lib_ident(*split_package(p)), None)
                    cargo([p], [])
    return results


def split_package(package):
    """corpus-<crate>-<variant> back into (crate, variant)."""
    body = package[len("corpus-"):]
    for variant in sorted(VARIANTS, key=len, reverse=True):
        if body.endswith("-" + variant):
            return body[: -len(variant) - 1], variant
    raise ValueError(package)


def errors(messages):
    """The errors among `messages`, without the closing count."""
    return [m for m in messages
            if m["level"] == "error" and not m["message"].startswith("aborting due to")]


def describe(messages, limit=6):
    """The first few messages, each as its header, place and the source line under it."""
    out = []
    for m in messages[:limit]:
        out.append("\n".join((m.get("rendered") or m["message"]).rstrip().splitlines()[:5]))
    if len(messages) > limit:
        out.append("... and %d more" % (len(messages) - limit))
    return "\n".join(out)


def innermost_places(message):
    """The places of the message's primary spans and of the macro calls they come from."""
    for span in message.get("spans", []):
        if not span.get("is_primary"):
            continue
        while span:
            yield span["file_name"], span["line_start"], span["column_start"]
            span = (span.get("expansion") or {}).get("span")


def check_crate(crate, variants, results, consts):
    """The failures of one crate's variants under one toolchain, as strings."""
    problems = []

    def prefix(variant):
        return "%s/%s/" % (crate, variant)

    def get(variant):
        return results.get(lib_ident(crate, variant), (False, []))

    def keys(variant):
        return collections.Counter(diagnostic_key(m, prefix(variant)) for m in get(variant)[1])

    for variant in WITH_PLUGIN:
        broken = [m for m in get(variant)[1] if any(BROKEN.search(t) for t in all_texts(m))]
        if broken:
            problems.append("%s reports a failure of the plug-in or of rustc:\n%s"
                            % (variant, describe(broken)))
    for variant in ["plain", "since", "inline", "inline-ref"]:
        built, messages = get(variant)
        if not built:
            problems.append("%s does not build:\n%s"
                            % (variant, describe(errors(messages) or messages)))
    for variant, reference in [("since", "plain"), ("inline", "inline-ref")]:
        if get(variant)[0] and get(reference)[0] and keys(variant) != keys(reference):
            extra = keys(variant) - keys(reference)
            missing = keys(reference) - keys(variant)
            problems.append("%s reports other diagnostics than %s: %s more %s, %s fewer %s"
                            % (variant, reference, sum(extra.values()), sorted(extra)[:5],
                               sum(missing.values()), sorted(missing)[:5]))
    _, messages = get("const")
    bad = []
    for m in errors(messages):
        code = (m.get("code") or {}).get("code")
        if any(BROKEN.search(t) for t in all_texts(m)):
            continue  # reported above
        if any(f.search(m["message"]) for f in FORBIDDEN):
            bad.append(m)
        elif code not in CONST_ERRORS and not any(
            code == c and p.search(m["message"]) for c, p in CONST_MESSAGES
        ):
            bad.append(m)
    if bad:
        problems.append("const gives errors other than rustc's const checks:\n%s" % describe(bad))
    codes = {(m.get("code") or {}).get("code") for m in errors(messages)
             if not any(BROKEN.search(t) for t in all_texts(m))}
    ref_codes = {(m.get("code") or {}).get("code") for m in errors(get("const-ref")[1])}
    if not bad and codes != ref_codes:
        problems.append("const gives the errors %s, the same fns made const by hand %s"
                        % (sorted(c or "-" for c in codes), sorted(c or "-" for c in ref_codes)))
    if lib_ident(crate, "const") not in results:
        problems.append("const was not compiled")
    for variant in WHERE_FOUND & set(variants):
        places = {(prefix(variant) + f, line, col) for f, line, col in consts[(crate, variant)]}
        built, messages = get(variant)
        bad = [m for m in errors(messages)
               if m["message"] != NOT_A_FN or not places & set(innermost_places(m))]
        if bad:
            problems.append("%s gives errors other than %r at the inserted const:\n%s"
                            % (variant, NOT_A_FN, describe(bad)))
        elif built or not errors(messages):
            problems.append("%s compiles: no %r for a const _ item" % (variant, NOT_A_FN))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", type=Path)
    ap.add_argument("--toolchain", action="append", default=[])
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--filter", default="")
    ap.add_argument("--plugin", type=Path, default=ROOT, help="the tolvane package (this tree)")
    ap.add_argument("--packages", action="store_true", help="print the Debian packages and stop")
    args = ap.parse_args()
    if args.packages:
        print("\n".join(p for _, _, p, _ in CRATES))
        return 0
    if args.work is None or not args.toolchain:
        ap.error("--work and at least one --toolchain are needed")
    work = args.work.resolve()
    cache, ws = work / "cache", work / "ws"
    crates = [c for c in CRATES if args.filter in c[0]]
    counts = {}
    consts = {}
    editions = {}
    written = collections.defaultdict(list)
    members = []
    try:
        for crate, version, package, _ in crates:
            source = fetch(cache, crate, version, package)
            editions[crate] = manifest(source)["package"].get("edition", "2015")
            for variant in VARIANTS:
                if write_package(ws, crate, source, variant, counts, consts, args.plugin.resolve()):
                    written[crate].append(variant)
                    members.append("%s/%s" % (crate, variant))
    except Failure as e:
        print("FAIL %s" % e, file=sys.stderr)
        return 1
    write_if_changed(ws / "Cargo.toml",
                     "[workspace]\nmembers = %s\n" % json.dumps(members, indent=1))
    failures = 0
    for crate, _, _, macro_items in crates:
        for mode in ["since", "inline", "const"]:
            count, in_macros = counts[(crate, mode)]
            if count == 0:
                print("FAIL %s: the %s rewrite found nothing to gate" % (crate, mode),
                      file=sys.stderr)
                failures += 1
        if macro_items and counts[(crate, "since")][1] == 0:
            print("FAIL %s: the rewrite found no item in its macros" % crate, file=sys.stderr)
            failures += 1
    passed = 0
    for arg in args.toolchain:
        try:
            tc = Toolchain(arg)
        except Failure as e:
            print("FAIL [%s] %s" % (arg, e), file=sys.stderr)
            failures += 1
            continue
        # Cargo.lock's format differs between cargo versions; the lock holds only path packages.
        (ws / "Cargo.lock").unlink(missing_ok=True)
        eligible = [c for c, _, _, _ in crates if editions[c] in tc.editions]
        packages = ["corpus-%s-%s" % (c, v) for c in eligible for v in written[c]]
        target = work / "target" / tc.name
        with open(work / ("%s.log" % tc.name), "w") as log:
            try:
                results = build(tc, ws, target, packages, args.jobs, log)
            except Failure as e:
                print("FAIL [%s] %s" % (tc.name, e), file=sys.stderr)
                failures += 1
                continue
        for crate in eligible:
            problems = check_crate(crate, written[crate], results, consts)
            label = "[%s] %s" % (tc.name, crate)
            if problems:
                problems.append("cargo's own output: %s" % (work / ("%s.log" % tc.name)))
                failures += 1
                lines = [line for p in problems for line in p.splitlines()]
                print("FAIL %s\n  %s" % (label, "\n  ".join(lines)), file=sys.stderr)
            else:
                passed += 1
                const_errors = errors(results[lib_ident(crate, "const")][1])
                seen = collections.Counter((m.get("code") or {}).get("code") or "-"
                                           for m in const_errors)
                gated = ", ".join("%s %d (%d in macros)" % ((m,) + counts[(crate, m)])
                                  for m in ["since", "inline", "const", "const-anon"]
                                  if counts[(crate, m)][0])
                print("ok   %s: gated %s; const errors: %s" % (
                    label, gated, " ".join("%s x%d" % kv for kv in sorted(seen.items())) or "none"))
        for crate, _, _, _ in crates:
            if crate not in eligible:
                print("---- [%s] %s: edition %s is newer than this compiler"
                      % (tc.name, crate, editions[crate]))
    print("corpus: %d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
